#pragma once
// The light rim along the answer card's edge: it ignites when work starts, runs its phase while
// the system thinks or records, holds a steadier level and flashes with each streamed chunk, and
// fades when the answer is complete, fails or the card goes idle. The card lays it over itself
// with its model's rim state and chunk counter.
//
// Deferred steps (the ignition one turn later, its settle, the unmount after a fade) run on the
// scheduler of DSSchedulerKey and carry the generation of the state change that scheduled them:
// they do nothing once the state has moved on or the rim has gone.

#include "design/RimState.h"
#include "ui/View.h"

#include <QString>

#include <functional>
#include <vector>

namespace lq {

namespace ui {
class ShaderLibrary;
}

/// The user-defaults switch that keeps every rim of the process on the degraded stroke.
inline constexpr const char* kLegacyAuroraRimDefaultsKey = "lumenquill.legacyAuroraRim";

struct AuroraRim {
    RimState state = RimState::idle;
    int chunkTick = 0;
    double cornerRadius = 22;

    ui::View body(ui::ViewContext& ctx) const;

    /// 1.5 points at a display scale of 2 or more, else 2.0.
    static double rimWidth(double displayScale);

    // Process-wide: every rim of the process shares these.
    /// Set by the first rim that ever becomes active, which starts the shader preflight.
    static bool preflightStarted();
    /// Rims draw the degraded stroke: "lumenquill.legacyAuroraRim" was on when first read, or the
    /// shader failed its preflight.
    static bool legacyRimFlag();
    /// How the flag reads "lumenquill.legacyAuroraRim" (once, at its first use). The application
    /// installs a user-defaults reader at start-up; absent reads as off.
    static void setLegacyRimDefaultReader(std::function<bool()> reader);
    /// Compiles "auroraRim" with the preflight's arguments on the next main-loop turn; a failure
    /// sets the legacy-rim flag and logs one line.
    static void preflightShader();
    /// The library the preflight and the shader layer look the function up in (default: the
    /// application's, with "auroraRim").
    static void setShaderLibrary(ui::ShaderLibrary* library);
    static ui::ShaderLibrary& shaderLibrary();
    /// Forgets the process-wide values, so that each test starts as a new process would.
    static void resetProcessStateForTests();
};

/// The shader pass of a mounted rim: a layer 28 points wider and taller than the card, offset by
/// −14 so the card's outline lies 14 points inside its edges, drawn by "auroraRim". The five
/// levels arrive interpolated frame by frame while they animate.
struct AuroraShaderLayer {
    double intensity = 0;
    double phase = 0;
    double bloomGain = 0;
    double ignition = -1;
    double pulse = 0;
    double cornerRadius = 22;
    double rimWidth = 2;
    bool isLight = true;

    ui::View body() const;
};

/// The rim without the shader: an inside stroke of the palette's angular gradient from the top
/// centre, at opacity `intensity`.
ui::View auroraDegradedStroke(double cornerRadius, double rimWidth, double intensity, ui::ColorScheme scheme);

/// The chunk pulse at `now` from the times of the recorded chunks (seconds on the monotonic
/// clock): min(1, Σ f(age)) over chunks at most 0.45 s old, f rising smoothly to 1 over 0.06 s and
/// then decaying with a time constant of 0.1 s.
double auroraPulse(const std::vector<double>& chunkTimes, double now);

/// Reports whether no part of the card's window is visible: at once when placed, then on every
/// change; the binding is written one main-loop turn after each report.
ui::View WindowOcclusionReader(std::function<void(bool)> isOccludedSetter);

} // namespace lq
