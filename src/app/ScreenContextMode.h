/*
 * Names the three levels of capture and converts each to and from the string kept in the user
 * defaults; rawValue and screenContextModeFromRaw round-trip every mode.
 */
#pragma once
// How much of other windows a capture may read.

#include <QString>

#include <array>
#include <optional>

namespace lq {

enum class ScreenContextMode { off, titlesOnly, full };

inline constexpr std::array<ScreenContextMode, 3> kAllScreenContextModes = {
    ScreenContextMode::off, ScreenContextMode::titlesOnly, ScreenContextMode::full};

inline QString rawValue(ScreenContextMode mode)
{
    switch (mode) {
    case ScreenContextMode::off: return QStringLiteral("off");
    case ScreenContextMode::titlesOnly: return QStringLiteral("titlesOnly");
    case ScreenContextMode::full: return QStringLiteral("full");
    }
    return QStringLiteral("full");
}

inline std::optional<ScreenContextMode> screenContextModeFromRaw(const QString& raw)
{
    for (auto mode : kAllScreenContextModes)
        if (rawValue(mode) == raw) return mode;
    // Any other string, including a different letter case, yields none, and the caller picks its
    // own fallback.
    return std::nullopt;
}

} // namespace lq
