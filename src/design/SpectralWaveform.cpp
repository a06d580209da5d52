/*
 * Draws the level meter: level() scales the fixed profile by one clamped level, barHeight() maps
 * each band onto minHeight…maxHeight, and body() masks a palette gradient with fourteen capsules
 * that animate when the bands change.
 */
#include "design/SpectralWaveform.h"

#include "design/AuroraPalette.h"
#include "ui/Views.h"

#include <QString>

#include <algorithm>
#include <cstring>

namespace lq {

using ui::View;

SpectralWaveform SpectralWaveform::level(float level)
{
    const float clamped = std::clamp(level, 0.0f, 1.0f);
    SpectralWaveform w;
    w.bands.reserve(barCount);
    // A level of 0.5 gives the first bar 0.42 × 0.5 = 0.21.
    for (float weight : levelProfile) w.bands.push_back(weight * clamped);
    return w;
}

double SpectralWaveform::barHeight(int index) const
{
    // Missing bands read as 0, so their bar stays at minHeight; a band of 0.5 gives 4 + 0.5 × 14 =
    // 11 points.
    const double v = index >= 0 && std::size_t(index) < bands.size() ? std::clamp(double(bands[std::size_t(index)]), 0.0, 1.0) : 0.0;
    return minHeight + v * (maxHeight - minHeight);
}

View SpectralWaveform::body(ui::ViewContext& ctx) const
{
    // Bars animate on any change of the list (a cheap hash of its bits serves as the key).
    std::uint64_t key = 1469598103934665603ULL;
    for (float b : bands) {
        std::uint32_t bits;
        std::memcpy(&bits, &b, sizeof bits);
        key = (key ^ bits) * 1099511628211ULL;
    }
    // With Reduce Motion there is no curve, so the bars jump to their new heights.
    const auto curve = ctx.reduceMotion() ? std::nullopt : std::optional(ui::Animation::easeOut(0.1));
    std::vector<View> bars;
    bars.reserve(barCount);
    for (int i = 0; i < barCount; ++i)
        bars.push_back(ui::Capsule()
                           .fill(ui::Color::black())
                           .frame(barWidth, barHeight(i))
                           .animation(curve, key)
                           .accessibilityIdentifier(QStringLiteral("waveformBar%1").arg(i)));
    const ui::LinearGradient fill{ui::Gradient{auroraGradientStops(ctx.colorScheme())}, ui::UnitPoint::leading(),
                                  ui::UnitPoint::trailing()};
    // The capsules only shape the mask; the gradient shows where they lie.
    return View(ui::Rectangle().fill(fill).opacity(0.9))
        .mask(ui::HStack(barSpacing, ui::VerticalAlignment::center(), bars))
        .frame(width, maxHeight)
        .accessibilityHidden();
}

} // namespace lq
