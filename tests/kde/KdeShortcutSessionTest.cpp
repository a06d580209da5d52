// Global shortcuts on a real KDE Plasma compositor (LQ_WAYLAND_COMPOSITOR=kwin .ci/wayland-session:
// kwin_wayland with kglobalaccel inside it): Lumenquill as a returning user registers its three
// shortcuts as actions of its component with the service KWin runs, and quitting leaves the
// component without any action.

#include "DesktopUserSession.h"

#include <QDBusConnection>
#include <QDBusMessage>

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

    /// The actions kglobalaccel holds for our component; none when it did not answer.
    std::optional<QStringList> ourActions()
    {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/component/lumenquill"),
                                           QStringLiteral("org.kde.kglobalaccel.Component"), QStringLiteral("shortcutNames")),
            QDBus::Block, 2000);
        if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
        return reply.arguments().value(0).toStringList();
    }

    UserSession session;
};

TEST_F(KdeShortcutSessionTest, TheShortcutsAreActionsOfOurComponentInKWinAndQuittingLeavesNone)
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

    ASSERT_TRUE(session.quitLumenquill(20));
    actions = ourActions();
    ASSERT_TRUE(actions.has_value()) << "kglobalaccel answers";
    EXPECT_TRUE(actions->isEmpty()) << "left behind: " << actions->join(u' ').toStdString();
}

} // namespace
} // namespace lq
