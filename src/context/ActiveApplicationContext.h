#pragma once
// The application the user was working in when a capture ran.

#include "context/OptionalText.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace lq {

struct ActiveApplicationContext {
    std::optional<QString> appName;
    std::optional<QString> bundleIdentifier;
    std::optional<std::int32_t> processIdentifier;

    /// No name, no bundle identifier (absent or empty) and no process id.
    bool isEmpty() const;
    /// "name", "bundleIdentifier" (each when present and not empty), "processIdentifier".
    QJsonObject jsonDictionary() const;

    friend bool operator==(const ActiveApplicationContext&, const ActiveApplicationContext&) = default;
};

} // namespace lq
