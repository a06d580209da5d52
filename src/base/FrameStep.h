#pragma once
// How often anything animated advances: one display frame at 60 frames a second.

#include "base/Clock.h"

namespace lq {

inline constexpr Duration kFrameStep{1.0 / 60.0};

} // namespace lq
