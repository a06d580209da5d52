#pragma once
// Reads another application's own preferences (its user defaults domain), by application
// identifier and key, read-only and afresh at every call. A desktop without such a store answers
// none for everything. Main thread.

#include <QString>
#include <QVariant>

#include <optional>

namespace lq {

class ApplicationPreferences {
public:
    ApplicationPreferences(const ApplicationPreferences&) = delete;
    ApplicationPreferences& operator=(const ApplicationPreferences&) = delete;
    virtual ~ApplicationPreferences() = default;

    /// The stored value, with its own type; none when the application or the key has none.
    virtual std::optional<QVariant> value(const QString& applicationID, const QString& key) const = 0;

protected:
    ApplicationPreferences() = default;
};

} // namespace lq
