/*
 * Answers the two motion questions from two sources: a GSettings object on the GNOME interface
 * schema, opened only when that schema and its "enable-animations" key exist, and the power
 * profile read from whichever power-profiles service answers on the system bus. The constructor
 * does all of the setup. reduceMotion reads GSettings on every call, while lowPowerMode compares
 * the cached profile string, which propertiesChanged replaces before notifying
 * powerStateDidChange.
 */
#include "platform/linux/freedesktop/LinuxMotionPreferences.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>

#undef signals // GLib's headers use the name
#include <gio/gio.h>

namespace lq {

namespace {

// The daemon's current name, and the one older releases used.
struct ProfilesService {
    const char* service;
    const char* path;
};
// Order matters: the current name is tried first, and the loop stops at the first service that
// answers.
constexpr ProfilesService kProfileServices[] = {
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"},
};

} // namespace

// Keeps the GLib type out of the header, which only forward-declares Settings; it owns one
// reference, released on destruction.
struct LinuxMotionPreferences::Settings {
    GSettings* interface = nullptr;
    ~Settings()
    {
        if (interface) g_object_unref(interface);
    }
};

LinuxMotionPreferences::LinuxMotionPreferences() : settings_(std::make_unique<Settings>())
{
    // g_settings_new aborts on a schema that is not installed: look it up first.
    if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
        if (GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)) {
            if (g_settings_schema_has_key(schema, "enable-animations"))
                settings_->interface = g_settings_new("org.gnome.desktop.interface");
            // The lookup's reference is released whether or not the key was found.
            g_settings_schema_unref(schema);
        }
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    // Without a system bus profile_ stays empty, so lowPowerMode reads false.
    if (!bus.isConnected()) return;
    for (const ProfilesService& s : kProfileServices) {
        QDBusInterface properties(QString::fromLatin1(s.service), QString::fromLatin1(s.path),
                                  QStringLiteral("org.freedesktop.DBus.Properties"), bus);
        const QDBusReply<QDBusVariant> reply =
            properties.call(QStringLiteral("Get"), QString::fromLatin1(s.service), QStringLiteral("ActiveProfile"));
        // A service that isn't running gives an invalid reply, and the next name is tried.
        if (!reply.isValid()) continue;
        profile_ = reply.value().variant().toString();
        // Subscribes to the very service and path that answered, so later changes reach the slot.
        bus.connect(QString::fromLatin1(s.service), QString::fromLatin1(s.path),
                    QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), this,
                    SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        break;
    }
}

LinuxMotionPreferences::~LinuxMotionPreferences() = default;

bool LinuxMotionPreferences::reduceMotion() const
{
    // With no schema the pointer is null and animations count as on.
    return settings_->interface && !g_settings_get_boolean(settings_->interface, "enable-animations");
}

bool LinuxMotionPreferences::lowPowerMode() const { return isPowerSaver(profile_); }

void LinuxMotionPreferences::propertiesChanged(const QString&, const QVariantMap& changed, const QStringList&)
{
    const auto it = changed.find(QStringLiteral("ActiveProfile"));
    // Changes to other properties are ignored and notify no one.
    if (it == changed.end()) return;
    profile_ = it->toString();
    // profile_ is updated first, so listeners already read the new value from lowPowerMode.
    powerStateDidChange.notify();
}

} // namespace lq
