#pragma once

#include <cstdint>

namespace lq {

/// Which edge of an answer card stays put: `down` hangs from the top edge and grows downward,
/// `up` stands on the bottom edge and grows upward. Placement chooses it.
enum class PanelGrowthDirection : std::uint8_t { down, up };

} // namespace lq
