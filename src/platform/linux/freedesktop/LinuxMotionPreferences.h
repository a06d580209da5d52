#pragma once
// Motion settings of a Linux desktop. Reduce Motion is the desktop's own switch for animations
// (GSettings org.gnome.desktop.interface "enable-animations" off); Low Power is the power-saver
// profile of power-profiles-daemon ("ActiveProfile" on the system bus). GSettings reads its
// current value at every call; the profile is kept current by the daemon's change signals, so a
// call never waits on the bus. Without the schema or the daemon the setting reads as off.

#include "platform/MotionPreferences.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace lq {

class LinuxMotionPreferences final : public QObject, public MotionPreferences {
    Q_OBJECT
public:
    LinuxMotionPreferences();
    ~LinuxMotionPreferences() override;

    bool reduceMotion() const override;
    bool lowPowerMode() const override;

    /// Whether a power profile name is the power saver's.
    static bool isPowerSaver(const QString& profile) { return profile == QStringLiteral("power-saver"); }

private slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    struct Settings;
    std::unique_ptr<Settings> settings_;
    QString profile_;
};

} // namespace lq
