#pragma once
// Colours of every window, by name, with their light and dark values. The semantic colours are
// the platform's (see ui::Color); the application ships no asset catalogue, so the asset-named
// colours (accent, accentHover, surface, surfaceHover) are their fallbacks.

#include "ui/Color.h"

namespace lq::DSColor {

using ui::Color;

inline constexpr Color shadow = Color::black().opacity(0.22);
inline constexpr Color accent = Color::sRGB(0.357, 0.294, 0.91);
inline constexpr Color accentHover = Color::sRGB(0.42, 0.357, 0.949);
inline constexpr Color textPrimary = Color::primary();
inline constexpr Color textSecondary = Color::secondary();
inline constexpr Color textTertiary = Color::tertiaryLabel();
inline constexpr Color fillSubtle = Color::primary().opacity(0.05);
/// White at 0.06 drawn in a dark appearance, black at 0.06 otherwise; resolved where it is drawn.
inline constexpr Color hairline = Color::dynamic({0, 0, 0, 0.06f}, {1, 1, 1, 0.06f});
inline constexpr Color surface = Color::primary().opacity(0.04);
inline constexpr Color surfaceHover = Color::primary().opacity(0.07);
inline constexpr Color windowBackground = Color::windowBackground();
inline constexpr Color separator = Color::separator();
inline constexpr Color divider = Color::separator().opacity(0.7);
inline constexpr Color success = Color::green();
inline constexpr Color warning = Color::orange();

} // namespace lq::DSColor
