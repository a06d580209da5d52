#pragma once
// The welcome screen's colour band: a 3 × 3 mesh of the accent colours that drifts slowly while
// the wizard window is key and the system asks for neither reduced motion nor low power, and
// otherwise rests. Every drift starts from the rest pose (t = 0), so stopping drops the current
// displacement at once and starting again moves on smoothly from rest. The settings are read when
// the band is made and again on each power-state notification. It redraws at most 20 times a
// second, fades out downwards, takes no pointer events and is hidden from accessibility.

#include "base/Clock.h"
#include "ui/MeshGradient.h"
#include "ui/View.h"

#include <array>

namespace lq {

struct HeroMeshBand {
    /// The drift's redraw interval: 20 frames a second at most.
    static constexpr Duration kFrameInterval{0.05};

    /// The nine points at drift time `t` (seconds), row by row; the displacements are computed in
    /// double precision and stored as 32-bit floats.
    static std::array<ui::MeshPoint, 9> meshPoints(double t);
    /// The mesh drawn at drift time `t`.
    static ui::MeshGradient mesh(double t);

    ui::View body(ui::ViewContext& ctx) const;
};

} // namespace lq
