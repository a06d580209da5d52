#pragma once
// Type sizes of every window, by name. All are the layer's system font (Inter, or JetBrains Mono
// for the monospaced design).

#include "ui/Font.h"

namespace lq::DSFont {

using ui::Font;
using ui::FontDesign;
using ui::FontWeight;

inline constexpr Font lede = Font::system(16);
inline constexpr Font body = Font::system(14);
inline constexpr Font eyebrow = Font::system(11, FontWeight::semibold);
inline constexpr Font callout = Font::system(13);
inline constexpr Font footnote = Font::system(12);
inline constexpr Font button = Font::system(11, FontWeight::medium);
inline constexpr Font caption = Font::system(11);
inline constexpr Font codeBlock = Font::system(12.5, FontWeight::regular, FontDesign::monospaced);
inline constexpr Font codeInline = Font::system(11.5, FontWeight::regular, FontDesign::monospaced);
inline constexpr Font title = Font::system(18, FontWeight::semibold);

} // namespace lq::DSFont
