#pragma once
// The rim's colour effect "auroraRim", computed on the CPU. It draws a band of the palette along
// the card's rounded outline, the colours running round with the phase, a glow outside the edge
// that grows with the bloom gain, a flash with the chunk pulse and, while the rim ignites, a
// bright head travelling once round the outline. Only the band along the outline is covered: every
// other pixel of the layer is left as it is and costs nothing.
//
// Arguments, in order: size (float2: layer width and height), inset (distance from the layer's
// edge to the card), corner radius, rim width, phase, intensity, pulse, ignition (−1: none),
// bloom gain, light flag (1 in the light scheme).

#include "ui/Shader.h"

namespace lq {

inline constexpr const char* kAuroraRimShaderName = "auroraRim";

/// How far the glow reaches beyond the card's edge, in points.
inline constexpr double kAuroraGlowReach = 12;

/// The function as the application's shader library holds it.
ui::ShaderFunction auroraRimShaderFunction();
/// The same colour effect computed over every pixel of the layer (no coverage): the baseline the
/// benchmark compares the banded evaluation with.
ui::ShaderFunction auroraRimWholeLayerFunction();

/// The default library with "auroraRim" added (once per process).
ui::ShaderLibrary& auroraShaderLibrary();

} // namespace lq
