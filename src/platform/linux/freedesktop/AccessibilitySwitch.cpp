#include "platform/linux/freedesktop/AccessibilitySwitch.h"

#include <QDBusServiceWatcher>

namespace lq {

namespace {

const QString kLauncher = QStringLiteral("org.a11y.Bus");
const QString kStatus = QStringLiteral("org.a11y.Status");
const QString kIsEnabled = QStringLiteral("IsEnabled");

} // namespace

AccessibilitySwitch::AccessibilitySwitch(QDBusConnection bus, std::function<bool()> ask) : ask_(std::move(ask))
{
    if (!bus.isConnected()) return;
    // Named by the launcher's well-known name, so only its owner's signals count.
    following_ = bus.connect(kLauncher, QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties"),
                             QStringLiteral("PropertiesChanged"), this,
                             SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    if (!following_) return;
    auto* watcher = new QDBusServiceWatcher(kLauncher, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &AccessibilitySwitch::launcherChanged);
}

bool AccessibilitySwitch::isOn()
{
    const int known = known_.load();
    if (known != unknown) return known == on;
    const bool answer = ask_ && ask_();
    // Only "on" is kept: "off" may be a launcher that did not answer in time, and is asked again.
    // A signal that arrived meanwhile is newer than this answer; without signals nothing is kept.
    int expected = unknown;
    if (following_ && answer) known_.compare_exchange_strong(expected, on);
    return answer;
}

void AccessibilitySwitch::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                            const QStringList& invalidated)
{
    if (interface != kStatus) return;
    if (const auto value = changed.constFind(kIsEnabled); value != changed.constEnd())
        known_ = value->toBool() ? on : off;
    else if (invalidated.contains(kIsEnabled))
        known_ = unknown;
}

void AccessibilitySwitch::launcherChanged() { known_ = unknown; }

} // namespace lq
