#pragma once
// Animation curves of every window, by name. Springs have no blend duration.

#include "ui/Animation.h"

namespace lq::DSMotion {

using ui::Animation;

inline constexpr Animation spring = Animation::spring(0.32, 0.86, 0);
inline constexpr Animation springSmooth = Animation::spring(0.35, 1.0, 0);
inline constexpr Animation springSoft = Animation::spring(0.35, 0.85, 0);
inline constexpr Animation hover = Animation::easeOut(0.12);
inline constexpr Animation fade = Animation::easeOut(0.4);
inline constexpr Animation fadeSlow = Animation::easeOut(0.6);

} // namespace lq::DSMotion
