// The answer card and the keyboard on KDE Plasma's compositor (LQ_WAYLAND_COMPOSITOR=kwin
// .ci/wayland-session), with a native Qt editor in front as a user has KWrite: a press on the
// card's follow-up field gives the card the keyboard at once, so a follow-up typed right after it
// reaches the backend and not a key of it reaches the editor; Escape with the pointer resting on
// the card closes it while the editor keeps the keyboard.

#include "DesktopSupport.h"
#include "DesktopUserSession.h"
#include "platform/AccessibilityNames.h"
#include "platform/linux/atspi/AtspiAccessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <cstring>

namespace lq {
namespace {

using desktoptest::pollUntil;
using desktoptest::UserSession;
using desktoptest::XWindows;

const QString kDocument = QStringLiteral(
    "Tides rise and fall twice a day as the moon pulls on the oceans.\n"
    "The sun adds its own smaller pull, and spring tides follow.\n"
    "A closing line of the note the user keeps.\n");

class KdeCardKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE")) << "runs inside LQ_WAYLAND_COMPOSITOR=kwin .ci/wayland-session";
    }

    /// One command for the session's keyboard and mouse ("key super+2", "move 10 20", "click").
    static bool input(const QString& command)
    {
        QProcess tool;
        tool.start(qEnvironmentVariable("LQ_WAYLAND_INPUT_TOOL"), command.split(QLatin1Char(' ')));
        return tool.waitForFinished(10000) && tool.exitCode() == 0;
    }

    /// The session's services on the desktop's bus, the Qt editor as a native Wayland client
    /// covering the screen with its first line selected, and Lumenquill as a returning user.
    void openEditorAndLaunch()
    {
        session.joinBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
        const QString failure = session.startServices();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        QProcessEnvironment env;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("LQ_TEST_EDITOR_MAXIMIZED"), QStringLiteral("1"));
        editorPid = session.start(QStringLiteral("editor"), QStringLiteral(LQ_TEST_EDITOR), {QStringLiteral("note.txt"), kDocument}, env)
                        .processId();
        session.useAccessibilityBus();
        ax = std::make_unique<AtspiAccessibility>();
        ASSERT_TRUE(pollUntil([&] {
            view = desktoptest::findElement(*ax, ax->applicationElement(std::int32_t(editorPid)), [&](const AXElement& e) {
                return ax->attribute(e, AXAttribute::role).string() == AXRole::textArea;
            });
            return view.has_value();
        }, 30, 200)) << "the editor's text area\n" << session.log(QStringLiteral("editor")).toStdString();
        const QString line = kDocument.section(QLatin1Char('\n'), 0, 0);
        ASSERT_TRUE(pollUntil([&] {
            input(QStringLiteral("key ctrl+Home shift+End"));
            return ax->attribute(*view, AXAttribute::selectedText).string().value_or(QString()) == line;
        }, 20, 300)) << "the first line selected";
        const QString launched = session.launchLumenquill(QStringLiteral(LQ_LUMENQUILL));
        ASSERT_TRUE(launched.isEmpty()) << launched.toStdString();
    }

    QString editorText() { return ax->attribute(*view, AXAttribute::value).string().value_or(QString()); }

    /// The mapped panel's window and its card on the screen (the part of it that takes the pointer).
    std::optional<std::pair<unsigned long, QRect>> shownCard()
    {
        for (unsigned long panel : windows.windowsOf(session.lumenquillPid(), true)) {
            const QRect card = windows.inputBounds(panel);
            if (card.isEmpty()) continue;
            const QRect frame = windows.geometry(panel);
            return std::pair{panel, card.translated(frame.topLeft())};
        }
        return std::nullopt;
    }

    /// The answers the backend has finished sending.
    int answersSent()
    {
        int sent = 0;
        for (const auto& request : session.backend().requests())
            if (request.path.startsWith("/api/explain") && request.replyComplete) ++sent;
        return sent;
    }

    /// The card once `answers` answers have arrived and it stopped growing.
    std::optional<std::pair<unsigned long, QRect>> settledCard(int answers)
    {
        if (!pollUntil([&] { return answersSent() >= answers; }, 30)) return std::nullopt;
        std::optional<std::pair<unsigned long, QRect>> card;
        int unchanged = 0;
        const bool settled = pollUntil([&] {
            const auto now = shownCard();
            unchanged = now && now == card ? unchanged + 1 : 0;
            card = now;
            return unchanged >= 8;
        }, 30, 100);
        return settled ? card : std::nullopt;
    }

    /// Super+2 explains the selection; the card of its answer, settled.
    std::optional<std::pair<unsigned long, QRect>> explainSelection()
    {
        if (!input(QStringLiteral("key super+2"))) return std::nullopt;
        return settledCard(1);
    }

    /// The actions kglobalaccel holds for our component now (empty when it answers nothing).
    static QStringList ourActions()
    {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/component/lumenquill"),
                                           QStringLiteral("org.kde.kglobalaccel.Component"), QStringLiteral("shortcutNames")),
            QDBus::Block, 2000);
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toStringList() : QStringList();
    }

    UserSession session;
    XWindows windows;
    std::unique_ptr<AtspiAccessibility> ax;
    qint64 editorPid = 0;
    std::optional<AXElement> view;
};

// Three times: the user clicks back into the editor, then on the card's follow-up field, and types
// a question at once. Each reaches the backend as a follow-up; the editor's text never changes.
TEST_F(KdeCardKeysTest, AFollowUpTypedRightAfterAPressOnTheCardReachesTheBackendNotTheEditor)
{
    ASSERT_NO_FATAL_FAILURE(openEditorAndLaunch());
    auto card = explainSelection();
    ASSERT_TRUE(card.has_value()) << session.log(QStringLiteral("lumenquill")).toStdString();
    const QString document = editorText();
    ASSERT_EQ(document.trimmed(), kDocument.trimmed());

    constexpr int kTries = 3;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        SCOPED_TRACE(attempt);
        const QRect shown = card->second;
        // The editor covers the screen: below or right of the card's window (its margins
        // included: KWin gives a press in them to the card) is the editor.
        const QRect window = windows.geometry(card->first);
        const QPoint inEditor = window.bottom() < 1000 ? QPoint(shown.center().x(), window.bottom() + 40)
                                                       : QPoint(std::max(20, window.left() - 40), shown.center().y());
        ASSERT_TRUE(input(QStringLiteral("move %1 %2").arg(inEditor.x()).arg(inEditor.y())));
        ASSERT_TRUE(input(QStringLiteral("click")));
        ASSERT_TRUE(pollUntil([&] { return windows.activeWindow() != card->first; }, 10)) << "the editor has the keyboard again";

        // The field sits in the card's bottom bar, right of the context chip; the press comes
        // once the panel has seen the pointer arrive, as a hand's does.
        ASSERT_TRUE(input(QStringLiteral("move %1 %2").arg(shown.left() + shown.width() * 3 / 5).arg(shown.bottom() - 24)));
        ASSERT_TRUE(pollUntil([&] { return windows.acceptsFocus(card->first); }, 10)) << "the panel sees the pointer arrive";
        const QString question = QStringLiteral("why tides %1").arg(attempt);
        ASSERT_TRUE(input(QStringLiteral("click")));
        ASSERT_TRUE(input(QStringLiteral("type ") + question));
        ASSERT_TRUE(input(QStringLiteral("key Return")));
        EXPECT_TRUE(pollUntil([&] {
            for (const QJsonObject& body : session.explainRequests())
                if (body.value(QStringLiteral("question")).toString() == question) return true;
            return false;
        }, 20)) << session.log(QStringLiteral("lumenquill")).right(3000).toStdString();
        EXPECT_EQ(editorText(), document) << "the question was typed into the card, not the editor";
        card = settledCard(attempt + 1);
        ASSERT_TRUE(card.has_value());
    }
}

// Escape pressed with the pointer on the card, the editor holding the keyboard, closes the card:
// the key is KWin's global shortcut of ours while the pointer rests there, and only then.
TEST_F(KdeCardKeysTest, EscapeWithThePointerOnTheCardClosesItAndLeavesTheEditorItsKeys)
{
    ASSERT_NO_FATAL_FAILURE(openEditorAndLaunch());
    constexpr int kTries = 3;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        SCOPED_TRACE(attempt);
        const int before = answersSent();
        ASSERT_TRUE(input(QStringLiteral("key super+2")));
        const auto card = settledCard(before + 1);
        ASSERT_TRUE(card.has_value()) << session.log(QStringLiteral("lumenquill")).toStdString();
        ASSERT_TRUE(input(QStringLiteral("move %1 %2").arg(card->second.center().x()).arg(card->second.center().y())));
        ASSERT_TRUE(pollUntil([&] { return ourActions().contains(QStringLiteral("Esc")); }, 10))
            << ourActions().join(u' ').toStdString();
        ASSERT_TRUE(input(QStringLiteral("key Escape")));
        EXPECT_TRUE(pollUntil([&] { return windows.windowsOf(session.lumenquillPid(), true).empty(); }, 10))
            << session.log(QStringLiteral("lumenquill")).right(3000).toStdString();
        // The pointer back on the editor: Escape is the editor's again.
        ASSERT_TRUE(input(QStringLiteral("move %1 %2").arg(card->second.center().x()).arg(std::min(card->second.bottom() + 80, 1000))));
        ASSERT_TRUE(pollUntil([&] { return !ourActions().contains(QStringLiteral("Esc")); }, 10));
    }
    // The editor kept the keyboard throughout: it types.
    ASSERT_TRUE(input(QStringLiteral("key End")));
    ASSERT_TRUE(input(QStringLiteral("type xq42")));
    EXPECT_TRUE(pollUntil([&] { return editorText().contains(QStringLiteral("xq42")); }, 10)) << "the editor has the keyboard";
}

} // namespace
} // namespace lq
