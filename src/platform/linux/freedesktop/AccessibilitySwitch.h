#pragma once
// Whether accessibility is switched on for the session (org.a11y.Status IsEnabled, kept by the
// AT-SPI bus launcher). Asked once, then kept from the launcher's PropertiesChanged signal and
// asked again only when the launcher changes hands or drops the value, or while it answers "off"
// (which a launcher that did not answer in time also reads): the permission check reads it every
// 2 s, and asking the bus each time woke an idle program several times a second for a switch that
// rarely moves. Signals arrive on the thread that owns the object (the main thread).

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>

namespace lq {

class AccessibilitySwitch final : public QObject {
    Q_OBJECT
public:
    /// Follows the launcher on `bus`; `ask` reads the switch from the bus (blocking, bounded) when
    /// nothing is known. A bus that is not connected leaves every read to `ask`.
    AccessibilitySwitch(QDBusConnection bus, std::function<bool()> ask);

    /// Any thread.
    bool isOn();

private Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void launcherChanged();

private:
    enum Known : int { unknown, off, on };

    std::function<bool()> ask_;
    bool following_ = false;
    std::atomic<int> known_{unknown};
};

} // namespace lq
