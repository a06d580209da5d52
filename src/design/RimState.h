#pragma once
// What the card's light rim shows. The card model computes it; the rim and the busy lamp read it.

#include <cstdint>

namespace lq {

enum class RimState : std::uint8_t { idle, thinking, streaming, done, error, recording };

/// `thinking`, `streaming` and `recording`: the rim runs and the panel counts as busy.
constexpr bool isActive(RimState s)
{
    return s == RimState::thinking || s == RimState::streaming || s == RimState::recording;
}

} // namespace lq
