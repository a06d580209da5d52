#pragma once
// The kind of an answer panel, with the names stored data gives its cases.

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace lq {

enum class ViewMode : std::uint8_t { explain, transcribe, ask };

inline constexpr std::array<ViewMode, 3> allViewModes{ViewMode::explain, ViewMode::transcribe, ViewMode::ask};

/// "explain", "transcribe" or "ask".
QString storedName(ViewMode mode);

} // namespace lq
