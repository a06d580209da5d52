// Granting Accessibility on the desktop session: the grant switches accessibility on for the
// session on the AT-SPI bus (org.a11y.Status IsEnabled), and the permission's probe then finds it on.

#include "DesktopSupport.h"

#include "platform/linux/freedesktop/LinuxPermissionGrants.h"
#include "platform/linux/freedesktop/LinuxPermissions.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace lq {
namespace {

void setAccessibilityEnabled(bool enabled)
{
    QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(enabled));
    ASSERT_EQ(QDBusConnection::sessionBus().call(set, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
}

TEST(AccessibilityGrantDesktopTest, TheGrantSwitchesAccessibilityOnForTheSession)
{
    const bool before = LinuxPermissionGrants::accessibilityEnabled();
    setAccessibilityEnabled(false);
    EXPECT_FALSE(LinuxPermissionGrants::accessibilityEnabled());

    LinuxPermissions permissions([] { return true; });
    const std::optional<PermissionGrant> grant = permissions.grant(PermissionPane::accessibility);
    ASSERT_TRUE(grant.has_value());
    EXPECT_TRUE(grant->acted) << grant->explanation.toStdString();
    EXPECT_TRUE(LinuxPermissionGrants::accessibilityEnabled());
    setAccessibilityEnabled(before); // as the session had it
}

} // namespace
} // namespace lq
