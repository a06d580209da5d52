// The answer card over a native terminal on KDE Plasma (LQ_WAYLAND_COMPOSITOR=kwin
// .ci/wayland-session), as a user meets it: Konsole as a Wayland client inside KWin's own
// decorations, with its menu bar and toolbar above the terminal (Konsole measures text from the
// terminal's corner, which they push down), a sentence it printed selected with the mouse, Meta+2. On KWin's picture of the
// screen the card stands beside the sentence, covers none of it and lies wholly on the screen.

#include "DesktopUserSession.h"
#include "platform/linux/wayland/KdeScreenShot.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <variant>

#include <unistd.h>

namespace lq {
namespace {

using desktoptest::pollUntil;
using desktoptest::UserSession;
using desktoptest::XWindows;

const QString kSentence = QStringLiteral("The moon pulls the sea toward it, so the tide rises twice a day.");
const QRect kScreen(0, 0, 1920, 1080); // the session's output

/// How far apart two rectangles are (0 when they touch or overlap).
double gap(const QRect& a, const QRect& b)
{
    const int dx = std::max({0, b.left() - a.right(), a.left() - b.right()});
    const int dy = std::max({0, b.top() - a.bottom(), a.top() - b.bottom()});
    return std::hypot(dx, dy);
}

std::string describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) < 24;
}

class KdePlacementTest : public ::testing::Test {
protected:
    /// Whether this process is of the compositor's user. KWin names a client by its program,
    /// which it cannot read of another user's process, and lists its windows (which tell
    /// Lumenquill the application in front) only to a program it can name.
    static bool ofTheCompositorsUser()
    {
        return QFileInfo(qEnvironmentVariable("WAYLAND_DISPLAY")).ownerId() == ::getuid();
    }

    /// Runs this test again as the compositor's user; its output, and whether it passed.
    static std::pair<bool, QString> runAsTheCompositorsUser()
    {
        const QFileInfo display(qEnvironmentVariable("WAYLAND_DISPLAY"));
        const QString user = QString::number(display.ownerId());
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=") + user, QStringLiteral("--regid=") + user, QStringLiteral("--clear-groups"),
                     QStringLiteral("--inh-caps=-all"), QStringLiteral("env"), QStringLiteral("HOME=/nonexistent"),
                     QStringLiteral("XDG_RUNTIME_DIR=") + display.absolutePath(), QCoreApplication::applicationFilePath(),
                     QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()))});
        const bool finished = child.waitForFinished(240000);
        return {finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                QString::fromUtf8(child.readAll())};
    }

    void SetUp() override
    {
        ASSERT_EQ(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE")) << "runs inside LQ_WAYLAND_COMPOSITOR=kwin .ci/wayland-session";
        if (!ofTheCompositorsUser()) return;
        // Lumenquill joins the desktop's bus, where KWin and kglobalaccel are.
        session.joinBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
        const QString failure = session.startServices();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }

    /// Whether the test ran here; else it ran as the compositor's user and its outcome is told.
    bool runsHere()
    {
        if (ofTheCompositorsUser()) return true;
        const auto [passed, output] = runAsTheCompositorsUser();
        EXPECT_TRUE(passed && output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return false;
    }

    bool input(const QString& command)
    {
        QProcess tool;
        tool.start(qEnvironmentVariable("LQ_WAYLAND_INPUT_TOOL"), command.split(QLatin1Char(' ')));
        return tool.waitForFinished(10000) && tool.exitCode() == 0;
    }

    /// Whether the desktop's shortcut service holds our explain key.
    static bool explainKeyRegistered()
    {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/component/lumenquill"),
                                           QStringLiteral("org.kde.kglobalaccel.Component"), QStringLiteral("shortcutNames")),
            QDBus::Block, 2000);
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toStringList().contains(QStringLiteral("Meta+2"));
    }

    /// KWin's picture of the whole screen (null when it gave none).
    QImage screen(const QString& name)
    {
        auto picture = KdeScreenShot::captureArea(kScreen);
        if (const auto* error = std::get_if<ScreenCaptureError>(&picture)) {
            lastScreenError = error->localizedDescription;
            return {};
        }
        QImage image = std::get<QImage>(std::move(picture));
        image.save(session.path(name + QStringLiteral(".png")));
        return image;
    }

    /// Where the terminal's first line of text shows: within the part of the screen that changed
    /// since `before`, the area of the terminal's background colour (that of its bottom edge; the
    /// title bar and toolbar are of another), and in it the first run of rows holding other pixels.
    static QRect firstLineOfText(const QImage& before, const QImage& after)
    {
        QRect changed;
        for (int y = 0; y < after.height(); y += 2)
            for (int x = 0; x < after.width(); x += 2)
                if (!near(after.pixel(x, y), before.pixel(x, y))) changed |= QRect(x, y, 2, 2);
        changed &= after.rect();
        if (changed.width() < 100 || changed.height() < 100) return {};
        const QRgb background = after.pixel(changed.center().x(), changed.bottom() - 4);
        QRect terminal;
        for (int y = changed.top(); y <= changed.bottom(); ++y)
            for (int x = changed.left(); x <= changed.right(); ++x)
                if (after.pixel(x, y) == background) terminal |= QRect(x, y, 1, 1);
        terminal.adjust(2, 2, -2, -2);
        QRect line;
        for (int y = terminal.top(); y <= terminal.bottom(); ++y) {
            QRect row;
            for (int x = terminal.left(); x <= terminal.right(); ++x)
                if (!near(after.pixel(x, y), background)) row |= QRect(x, y, 1, 1);
            if (row.isEmpty() && !line.isEmpty()) break;
            line |= row;
        }
        return line;
    }

    /// The card of our mapped panel, in screen coordinates: the part of its window that takes the
    /// pointer.
    std::optional<QRect> shownCard()
    {
        for (unsigned long panel : windows.windowsOf(session.lumenquillPid(), true)) {
            const QRect card = windows.inputBounds(panel);
            if (card.isEmpty()) continue;
            return card.translated(windows.geometry(panel).topLeft());
        }
        return std::nullopt;
    }

    /// The card once it has stopped moving and growing (the answer arrived).
    std::optional<QRect> settledCard()
    {
        std::optional<QRect> card;
        int unchanged = 0;
        const bool settled = pollUntil([&] {
            const std::optional<QRect> now = shownCard();
            unchanged = now && now == card ? unchanged + 1 : 0;
            card = now;
            return unchanged >= 8;
        }, 30, 100);
        return settled ? card : std::nullopt;
    }

    UserSession session;
    XWindows windows;
    QString lastScreenError;
};

TEST_F(KdePlacementTest, TheCardStandsBesideASentenceSelectedInKonsoleAndCoversNoneOfIt)
{
    if (!runsHere()) return;
    QImage desktop;
    ASSERT_TRUE(pollUntil([&] { return !(desktop = screen(QStringLiteral("desktop"))).isNull(); }, 10, 200))
        << "KWin's screenshot service: " << lastScreenError.toStdString();

    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    session.start(QStringLiteral("konsole"), QStringLiteral("konsole"),
                  {QStringLiteral("--separate"), QStringLiteral("-e"),
                   QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("printf '%s\\n' '%1'; exec sleep 600").arg(kSentence)},
                  env);
    QRect sentence;
    ASSERT_TRUE(pollUntil([&] {
        const QImage shown = screen(QStringLiteral("konsole"));
        sentence = shown.isNull() ? QRect() : firstLineOfText(desktop, shown);
        return sentence.width() > 300;
    }, 30, 200)) << "Konsole shows the sentence; last found " << describe(sentence) << "\n" << session.log(QStringLiteral("konsole")).toStdString();

    const QString failure = session.launchLumenquill(QStringLiteral(LQ_LUMENQUILL));
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_TRUE(pollUntil([&] { return explainKeyRegistered(); }, 20)) << "kglobalaccel holds Meta+2 for us\n"
                                                                        << session.log(QStringLiteral("lumenquill")).toStdString();

    const auto differing = [&](const QImage& a, const QImage& b) {
        int count = 0;
        for (int yy = sentence.top(); yy <= sentence.bottom(); ++yy)
            for (int x = sentence.left(); x <= sentence.right(); ++x)
                if (!near(a.pixel(x, yy), b.pixel(x, yy))) ++count;
        return count;
    };
    QImage unselected;
    ASSERT_TRUE(pollUntil([&] { return !(unselected = screen(QStringLiteral("unselected"))).isNull(); }, 10, 200)) << lastScreenError.toStdString();

    // The user drags over the sentence.
    const int y = sentence.center().y();
    ASSERT_TRUE(input(QStringLiteral("move %1 %2").arg(sentence.left() + 1).arg(y)));
    ASSERT_TRUE(input(QStringLiteral("press left")));
    ASSERT_TRUE(input(QStringLiteral("move %1 %2").arg((sentence.left() + sentence.right()) / 2).arg(y)));
    ASSERT_TRUE(input(QStringLiteral("move %1 %2").arg(sentence.right() + 2).arg(y)));
    ASSERT_TRUE(input(QStringLiteral("release left")));
    // The selection as Konsole draws it: changed from before the drag, and the same twice running
    // (the first picture after the release may come before Konsole has painted the highlight).
    QImage selected;
    ASSERT_TRUE(pollUntil([&] {
        const QImage now = screen(QStringLiteral("selected"));
        const bool settled = !now.isNull() && !selected.isNull() && differing(now, unselected) > 0
                          && differing(now, selected) == 0;
        selected = now;
        return settled;
    }, 10, 200)) << lastScreenError.toStdString();

    ASSERT_TRUE(input(QStringLiteral("key super+2")));
    ASSERT_TRUE(pollUntil([&] { return !session.explainRequests().isEmpty(); }, 20)) << session.log(QStringLiteral("lumenquill")).toStdString();
    EXPECT_EQ(session.explainRequests().front().value(QStringLiteral("selection")).toString().trimmed().toStdString(), kSentence.toStdString());

    const std::optional<QRect> card = settledCard();
    ASSERT_TRUE(card.has_value()) << session.log(QStringLiteral("lumenquill")).toStdString();
    // What the user sees: the sentence still there on KWin's picture, the card beside it.
    QImage withCard;
    pollUntil([&] { return !(withCard = screen(QStringLiteral("card"))).isNull(); }, 10, 200);
    const std::string where = "card " + describe(*card) + ", sentence " + describe(sentence) + " (pictures in "
                              + session.path(QString()).toStdString() + ")\n" + session.log(QStringLiteral("lumenquill")).toStdString();
    EXPECT_FALSE(card->intersects(sentence)) << where;
    EXPECT_LE(gap(*card, sentence), 60.0) << where;
    EXPECT_TRUE(kScreen.contains(*card)) << where;
    // The sentence shows on KWin's picture as it did before the press: nothing of ours over it.
    ASSERT_FALSE(withCard.isNull()) << lastScreenError.toStdString();
    EXPECT_LE(differing(withCard, selected), sentence.width() * sentence.height() / 50) << where;
}

} // namespace
} // namespace lq
