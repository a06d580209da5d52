#pragma once
// The recording bar's live level meter: fourteen rounded bars whose heights follow the
// microphone's frequency bands, filled with the rim's palette.

#include "ui/View.h"

#include <array>
#include <vector>

namespace lq {

struct SpectralWaveform {
    static constexpr int barCount = 14;
    static constexpr double barWidth = 3;
    static constexpr double barSpacing = 2;
    static constexpr double width = barCount * barWidth + (barCount - 1) * barSpacing; // 68
    /// The weights that spread one overall level over the bars.
    static constexpr std::array<float, barCount> levelProfile{0.42f, 0.65f, 0.85f, 0.58f, 0.95f, 0.72f, 1.0f,
                                                              0.88f, 0.66f, 0.92f, 0.55f, 0.78f, 0.48f, 0.38f};

    /// One level per bar, expected in 0…1 (clamped when drawn); bars beyond the list stay at
    /// `minHeight`, entries beyond the fourteenth are ignored.
    std::vector<float> bands;
    double minHeight = 4;
    double maxHeight = 18;

    /// The form for one overall level: clamped to 0…1 and spread over the bars by the profile.
    static SpectralWaveform level(float level);

    /// The height of bar `index` (0…13).
    double barHeight(int index) const;

    ui::View body(ui::ViewContext& ctx) const;
};

} // namespace lq
