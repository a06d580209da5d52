// Global shortcuts on a real KDE Plasma compositor (LQ_WAYLAND_COMPOSITOR=kwin .ci/wayland-session:
// kwin_wayland with kglobalaccel inside it): Lumenquill as a returning user registers its three
// shortcuts as actions of its component with the service KWin runs, Super+2 pressed on the
// session's keyboard runs the explain action, and quitting leaves the component without any action.

#include "DesktopUserSession.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>

#include <gtest/gtest.h>

namespace lq {
namespace {

using desktoptest::pollUntil;
using desktoptest::UserSession;

class KdeShortcutSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE")) << "runs inside LQ_WAYLAND_COMPOSITOR=kwin .ci/wayland-session";
        // Lumenquill joins the desktop's bus, where kglobalaccel is.
        session.joinBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
        const QString failure = session.startServices();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }

    /// The actions kglobalaccel holds for our component (none once it dropped the component);
    /// nothing when it did not answer.
    std::optional<QStringList> ourActions()
    {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/component/lumenquill"),
                                           QStringLiteral("org.kde.kglobalaccel.Component"), QStringLiteral("shortcutNames")),
            QDBus::Block, 2000);
        if (reply.type() == QDBusMessage::ReplyMessage) return reply.arguments().value(0).toStringList();
        if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownObject")) return QStringList();
        std::cerr << "kglobalaccel: " << reply.errorName().toStdString() << " " << reply.errorMessage().toStdString() << "\n";
        return std::nullopt;
    }

    UserSession session;
};

TEST_F(KdeShortcutSessionTest, TheShortcutsAreKWinsSuperTwoExplainsAndQuittingLeavesNoActionBehind)
{
    const QString failure = session.launchLumenquill(QStringLiteral(LQ_LUMENQUILL));
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QStringList expected{QStringLiteral("Meta+1"), QStringLiteral("Meta+2"), QStringLiteral("Meta+3")};
    std::optional<QStringList> actions;
    ASSERT_TRUE(pollUntil([&] {
        actions = ourActions();
        return actions && std::all_of(expected.begin(), expected.end(), [&](const QString& a) { return actions->contains(a); });
    }, 20)) << actions.value_or(QStringList()).join(u' ').toStdString() << "\n"
            << session.log(QStringLiteral("lumenquill")).toStdString();

    // Super+2 on the session's keyboard (KWin's fake input): KWin keeps the keys and kglobalaccel
    // tells us, and the explain action opens its panel (with nothing selected anywhere).
    desktoptest::XWindows windows;
    ASSERT_TRUE(windows.windowsOf(session.lumenquillPid(), true).empty()) << "nothing shown before the press";
    QProcess tool;
    tool.start(qEnvironmentVariable("LQ_WAYLAND_INPUT_TOOL"), {QStringLiteral("key"), QStringLiteral("super+2")});
    ASSERT_TRUE(tool.waitForFinished(10000) && tool.exitCode() == 0) << tool.readAllStandardError().toStdString();
    EXPECT_TRUE(pollUntil([&] { return !windows.windowsOf(session.lumenquillPid(), true).empty(); }, 20))
        << session.log(QStringLiteral("lumenquill")).toStdString();

    ASSERT_TRUE(session.quitLumenquill(20));
    actions = ourActions();
    ASSERT_TRUE(actions.has_value()) << "kglobalaccel answers";
    EXPECT_TRUE(actions->isEmpty()) << "left behind: " << actions->join(u' ').toStdString();
}

} // namespace
} // namespace lq
