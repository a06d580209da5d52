#pragma once
// The light rim's two six-stop palettes, shared by the rim, its degraded stroke, the waveform and
// the sweep. The first and the last colour are equal so the palette runs round without a seam.

#include "ui/Color.h"
#include "ui/ShapeStyle.h"

#include <vector>

namespace lq {

const std::vector<ui::GradientStop>& auroraDarkGradientStops();
const std::vector<ui::GradientStop>& auroraLightGradientStops();
/// The palette of `scheme`.
const std::vector<ui::GradientStop>& auroraGradientStops(ui::ColorScheme scheme);

/// The scheme's palette swept once round the shape's centre, clockwise on screen, starting at
/// `startAngle` radians (−π/2: the top centre).
ui::AngularGradient rimAngularGradient(double startAngle, ui::ColorScheme scheme);

} // namespace lq
