#include "design/AuroraRim.h"

#include "base/ComponentLog.h"
#include "base/Lifetime.h"
#include "base/Log.h"
#include "base/Main.h"
#include "design/AuroraPalette.h"
#include "design/AuroraShader.h"
#include "design/DSLegacyMaterial.h"
#include "design/DSMotion.h"
#include "design/DSScheduler.h"
#include "ui/Animated.h"
#include "ui/GeometryReader.h"
#include "ui/Shader.h"
#include "ui/TimelineView.h"
#include "ui/Views.h"

#include <QDateTime>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace lq {

using ui::Animation;
using ui::Color;
using ui::View;

namespace {

constexpr double kInset = 14;
constexpr double kCycle = 2.8;
constexpr Duration kClockInterval{1.0 / 30};
constexpr double kPhaseNudge = 1.0 / 30;
constexpr double kIgnitionEnd = 1.18;
constexpr double kChunkSpacing = 0.1;
constexpr Duration kPulseWindow{0.45};
// 2001-01-01 00:00:00 UTC, the reference date of the phase clock, in ms since the Unix epoch.
constexpr qint64 kReferenceDateMs = 978307200000LL;

struct ProcessState {
    bool preflightStarted = false;
    std::optional<bool> legacyRimFlag; // read from the reader at first use
    std::function<bool()> legacyReader;
    ui::ShaderLibrary* library = nullptr;
};

ProcessState& process()
{
    static ProcessState p;
    return p;
}

bool& legacyFlag()
{
    ProcessState& p = process();
    if (!p.legacyRimFlag) p.legacyRimFlag = p.legacyReader && p.legacyReader();
    return *p.legacyRimFlag;
}

constexpr auto rimLog = &componentLog<"AuroraRim">;

bool isThinkingOrRecording(RimState s) { return s == RimState::thinking || s == RimState::recording; }

/// The contribution of one chunk of age `a` seconds to the pulse: a smooth rise over 0.06 s,
/// then a decay with time constant 0.1 s.
double pulseShape(double a)
{
    if (a < 0) return 0;
    if (a < 0.06) {
        const double x = a / 0.06;
        return x * x * (3 - 2 * x);
    }
    return std::exp(-(a - 0.06) / 0.1);
}

double pulseAt(const std::vector<double>& chunkTimes, double t) { return auroraPulse(chunkTimes, t); }

bool anyChunkLeft(const std::vector<double>& chunkTimes, double t)
{
    for (double c : chunkTimes)
        if (t - c <= kPulseWindow.count()) return true;
    return false;
}

double wallPhase(const QDateTime& date)
{
    const double seconds = double(date.toMSecsSinceEpoch() - kReferenceDateMs) / 1000.0;
    double r = std::fmod(seconds, kCycle);
    if (r < 0) r += kCycle;
    return r / kCycle;
}

/// Handles to one rim's view-local state, copied into callbacks and deferred steps.
struct RimCore {
    ui::State<double> phase, intensity, bloomGain, ignition, pulse;
    ui::State<std::vector<double>> chunkTimes;
    ui::State<bool> pulseClockRunning;
    ui::State<double> lastTickAt;
    ui::State<bool> rimMounted;
    ui::State<int> transitionGeneration;
    ui::State<bool> isOccluded;
    LifetimeWatch alive; // expires when the rim's identity goes
    std::shared_ptr<RimState> shown; // the state of the latest evaluation, for callbacks made later
    Scheduler* scheduler;
    ui::MotionSettings motion;

    /// Makes the assignments under `curve`, or at once under Reduce Motion.
    void animate(const Animation& curve, const std::function<void()>& body) const
    {
        ui::withAnimation(motion.reduceMotion() ? std::nullopt : std::optional(curve), body);
    }
    void now(const std::function<void()>& body) const { ui::withAnimation(std::nullopt, body); }

    void later(double delay, std::function<void()> step) const
    {
        if (!scheduler) return;
        scheduler->after(Duration(delay), [alive = alive, step = std::move(step)] {
            if (alive.isAlive()) step();
        });
    }

    /// Whether the phase clock runs for `state` now.
    bool phaseClockRuns(RimState state) const
    {
        return isThinkingOrRecording(state) && motion.motionAllowed() && !*isOccluded;
    }
    bool pulseClockRuns() const { return *pulseClockRunning && motion.motionAllowed() && !*isOccluded; }

    /// The clocks draw their values straight from the timeline, one redraw per tick; before they
    /// stop, the values they showed become the stored ones, so the phase stands still where it
    /// was and a fading pulse starts from what is on screen.
    void freezeClocks(RimState state) const
    {
        if (!scheduler) return;
        if (phaseClockRuns(state)) now([&] { phase.set(wallPhase(scheduler->clock().wallNow())); });
        if (pulseClockRuns()) now([&] { pulse.set(pulseAt(*chunkTimes, scheduler->now().seconds)); });
    }

    void stateDidChange(RimState old, RimState next) const
    {
        freezeClocks(old);
        if (isActive(next) && !process().preflightStarted) {
            process().preflightStarted = true;
            AuroraRim::preflightShader();
        }
        const int g = *transitionGeneration + 1;
        transitionGeneration.set(g);
        if (isActive(next)) rimMounted.set(true);
        if (!(!isActive(old) && isActive(next))) now([&] { ignition.set(-1); });

        if (next == RimState::streaming) {
            if (isThinkingOrRecording(old) && motion.motionAllowed()) nudgePhase(0.6);
            animate(Animation::easeOut(0.4), [&] { bloomGain.set(0); });
            animate(Animation::easeOut(0.3), [&] { intensity.set(motion.motionAllowed() ? 0.8 : 0.7); });
            return;
        }
        now([&] {
            chunkTimes.set({});
            pulseClockRunning.set(false);
        });
        animate(Animation::easeOut(0.2), [&] { pulse.set(0); });
        switch (next) {
        case RimState::idle: fadeOut(0.4, Animation::easeOut(0.4), old, g); break;
        case RimState::done: fadeOut(0.6, DSMotion::fadeSlow, old, g); break;
        case RimState::error: fadeOut(0.3, Animation::easeOut(0.3), old, g); break;
        case RimState::thinking:
        case RimState::recording:
            if (!motion.motionAllowed()) {
                animate(Animation::easeOut(0.3), [&] {
                    intensity.set(0.7);
                    bloomGain.set(0);
                });
            } else if (isActive(old)) {
                animate(Animation::easeOut(0.3), [&] {
                    intensity.set(1.0);
                    bloomGain.set(1.0);
                });
            } else {
                now([&] { ignition.set(0); });
                RimCore self = *this;
                later(0, [self, g] { self.ignite(g); });
            }
            break;
        case RimState::streaming: break;
        }
    }

    void nudgePhase(double duration) const
    {
        animate(Animation::easeOut(duration), [&] { phase.set(*phase + kPhaseNudge); });
    }

    void fadeOut(double d, const Animation& curve, RimState old, int g) const
    {
        if (isThinkingOrRecording(old) && motion.motionAllowed()) nudgePhase(std::min(d, 0.6));
        animate(curve, [&] {
            intensity.set(0);
            bloomGain.set(0);
        });
        RimCore self = *this;
        later(d + 0.05, [self, g] {
            if (*self.transitionGeneration == g) self.rimMounted.set(false);
        });
    }

    void ignite(int g) const
    {
        if (*transitionGeneration != g) return;
        animate(Animation::easeOut(0.5), [&] { ignition.set(kIgnitionEnd); });
        animate(Animation::easeOut(0.3), [&] {
            intensity.set(0.5);
            bloomGain.set(1.0);
        });
        RimCore self = *this;
        later(0.5, [self, g] { self.settleIgnition(g); });
    }

    void settleIgnition(int g) const
    {
        if (*transitionGeneration != g) return;
        now([&] { ignition.set(-1); });
        animate(Animation::easeOut(0.3), [&] { intensity.set(1.0); });
    }

    void chunkTickDidChange(RimState state) const
    {
        if (state != RimState::streaming || !motion.motionAllowed() || !scheduler) return;
        const double t = scheduler->now().seconds;
        // A little early counts: ticks of a steady stream land on the spacing give or take rounding.
        if (t - *lastTickAt < kChunkSpacing - 1e-6) return;
        now([&] {
            lastTickAt.set(t);
            auto times = *chunkTimes;
            times.push_back(t);
            chunkTimes.set(std::move(times));
            pulseClockRunning.set(true);
        });
    }

    /// The pulse clock's tick once every recorded chunk has aged out: the clock goes away.
    void pulseSpent() const
    {
        now([&] {
            chunkTimes.set({});
            pulse.set(0);
            pulseClockRunning.set(false);
        });
    }

    void setOccluded(bool occluded) const
    {
        if (occluded == *isOccluded) return;
        if (occluded) freezeClocks(*shown);
        now([&] { isOccluded.set(occluded); });
    }
};

View legacyMaterialEdge(double cornerRadius, bool active, ui::ViewContext& ctx)
{
    const bool dark = ctx.colorScheme() == ui::ColorScheme::dark;
    const double hairline = 1.0 / std::max(1.0, ctx.displayScale());
    const ui::LinearGradient highlight{
        ui::Gradient{{{Color::white().opacity(dark ? 0.25 : 0.65), 0}, {Color::white().opacity(dark ? 0.04 : 0.1), 1}}},
        ui::UnitPoint::top(), ui::UnitPoint::bottom()};
    const auto fade = ctx.reduceMotion() ? std::nullopt : std::optional(DSMotion::fadeSlow);
    return ui::ZStack({
        ui::RoundedRectangle(cornerRadius, ui::RoundedCornerStyle::continuous)
            .strokeBorder(Color::black().opacity(dark ? 0.4 : 0.1), hairline),
        ui::RoundedRectangle(cornerRadius, ui::RoundedCornerStyle::continuous)
            .strokeBorder(highlight, hairline)
            .opacity(active ? 0 : 1)
            .animation(fade, active ? 1 : 0)
            .accessibilityIdentifier(QStringLiteral("auroraLegacyHighlight")),
    });
}

} // namespace

double auroraPulse(const std::vector<double>& chunkTimes, double now)
{
    double sum = 0;
    for (double c : chunkTimes)
        if (now - c <= kPulseWindow.count()) sum += pulseShape(now - c);
    return std::min(1.0, sum);
}

double AuroraRim::rimWidth(double displayScale) { return displayScale >= 2 ? 1.5 : 2.0; }

bool AuroraRim::preflightStarted() { return process().preflightStarted; }

bool AuroraRim::legacyRimFlag() { return legacyFlag(); }

void AuroraRim::setLegacyRimDefaultReader(std::function<bool()> reader) { process().legacyReader = std::move(reader); }

void AuroraRim::setShaderLibrary(ui::ShaderLibrary* library) { process().library = library; }

ui::ShaderLibrary& AuroraRim::shaderLibrary()
{
    return process().library ? *process().library : auroraShaderLibrary();
}

void AuroraRim::resetProcessStateForTests()
{
    ProcessState& p = process();
    p.preflightStarted = false;
    p.legacyRimFlag.reset();
    p.legacyReader = nullptr;
    p.library = nullptr;
}

void AuroraRim::preflightShader()
{
    // The platform compiles ahead of use while drawing goes on: the check completes on a later
    // turn of the main loop, and rims mounted meanwhile use the shader layer.
    ui::ShaderLibrary* library = &shaderLibrary();
    Main::post([library] {
        using ui::ShaderArgument;
        const ui::Shader shader(*library, QString::fromLatin1(kAuroraRimShaderName),
                                {ShaderArgument::float2(100, 100), ShaderArgument::float1(14), ShaderArgument::float1(22),
                                 ShaderArgument::float1(1.5), ShaderArgument::float1(0), ShaderArgument::float1(1),
                                 ShaderArgument::float1(0), ShaderArgument::float1(-1), ShaderArgument::float1(0),
                                 ShaderArgument::float1(0)});
        if (const auto error = shader.compile(ui::ShaderUsage::colorEffect)) {
            legacyFlag() = true;
            rimLog().error(QStringLiteral("AuroraRim: shader preflight failed, using degraded stroke — ") +
                           error->description);
        }
    });
}

namespace {

/// The rim's levels and clocks, kept in the view's state.
RimCore rimCore(ui::ViewContext& ctx, RimState state)
{
    RimCore core{
        ctx.state("phase", 0.0),
        ctx.state("intensity", 0.0),
        ctx.state("bloomGain", 0.0),
        ctx.state("ignition", -1.0),
        ctx.state("pulse", 0.0),
        ctx.state("chunkTimes", std::vector<double>{}),
        ctx.state("pulseClockRunning", false),
        ctx.state("lastTickAt", -std::numeric_limits<double>::infinity()),
        ctx.state("rimMounted", false),
        ctx.state("transitionGeneration", 0),
        ctx.state("isOccluded", false),
        {},
        {},
        ctx.environment().get<DSSchedulerKey>(),
        ctx.motion(),
    };
    core.alive = (*ctx.state("alive", std::make_shared<const Lifetime>()))->watch();
    core.shown = *ctx.state("shown", std::make_shared<RimState>(state));
    *core.shown = state;
    return core;
}

/// The drawn rim: the shader layer, or the degraded stroke where the shader failed; nothing while
/// the rim is unmounted.
View rimDrawing(double radius, double width, ui::ColorScheme scheme, bool legacy, bool mounted, const ui::AnimatedValues& v)
{
    if (!mounted) return ui::EmptyView();
    if (legacy)
        return auroraDegradedStroke(radius, width, v[0], scheme).accessibilityIdentifier(QStringLiteral("auroraDegradedStroke"));
    return View(AuroraShaderLayer{v[0], v[1], v[2], v[3], v[4], radius, width, scheme == ui::ColorScheme::light});
}

/// The phase clock and the pulse clock: one timeline, ticking at most 30 times a second and only
/// while one of them runs. Each tick draws the rim once with the clocks' values. The levels live on
/// while the rim is unmounted (nothing moves then), so every change keeps its curve; the drawing
/// itself is absent.
View clockedRim(const RimCore& core, bool phaseClock, bool pulseClock, double radius, double width, ui::ColorScheme scheme,
                bool legacy, bool mounted)
{
    return ui::TimelineView(
        kClockInterval.count(), !(phaseClock || pulseClock),
        [core, phaseClock, pulseClock, radius, width, scheme, legacy, mounted](const ui::TimelineContext& t) {
            const double phase = phaseClock && t.date.isValid() ? wallPhase(t.date) : *core.phase;
            const double pulse = pulseClock ? pulseAt(*core.chunkTimes, t.time.seconds) : *core.pulse;
            View layer = ui::Animated({{"intensity", *core.intensity},
                                       {"phase", phase},
                                       {"bloomGain", *core.bloomGain},
                                       {"ignition", *core.ignition},
                                       {"pulse", pulse}},
                                      [radius, width, scheme, legacy, mounted](const ui::AnimatedValues& v) -> View {
                                          return rimDrawing(radius, width, scheme, legacy, mounted, v);
                                      })
                             .accessibilityIdentifier(QStringLiteral("auroraRim"));
            // The same modifiers on every evaluation keep the levels' identity (and their
            // running animations) whether or not the pulse clock runs.
            const bool spent = pulseClock && !anyChunkLeft(*core.chunkTimes, t.time.seconds);
            return layer.onChange(spent,
                                  std::function<void(const bool&, const bool&)>([core](const bool&, const bool& isSpent) {
                                      if (isSpent) core.pulseSpent();
                                  }),
                                  true);
        });
}

} // namespace

View AuroraRim::body(ui::ViewContext& ctx) const
{
    const RimCore core = rimCore(ctx, state);
    const bool mounted = *core.rimMounted;
    const bool legacy = mounted && legacyRimFlag(); // first read when a rim first draws
    const std::vector<View> layers{
        Color::clear(),
        isLegacyMaterialOn(ctx.environment()) ? legacyMaterialEdge(cornerRadius, isActive(state), ctx) : View(ui::EmptyView()),
        clockedRim(core, core.phaseClockRuns(state), core.pulseClockRuns(), cornerRadius, rimWidth(ctx.displayScale()),
                   ctx.colorScheme(), legacy, mounted)};
    // The reader comes and goes with the active states; the background stays, so the rim's
    // identity (and its running animations) does not change with it.
    const View rim = ui::ZStack(layers)
                         .allowsHitTesting(false)
                         .accessibilityHidden()
                         .background(isActive(state) ? WindowOcclusionReader([core](bool v) { core.setOccluded(v); })
                                                     : View(ui::EmptyView()));

    const RimState current = state;
    return rim
        .onAppear([core, current] {
            if (current != RimState::idle) core.stateDidChange(RimState::idle, current);
        })
        .onChange(state, std::function<void(const RimState&, const RimState&)>(
                             [core](const RimState& old, const RimState& next) { core.stateDidChange(old, next); }))
        .onChange(chunkTick, [core] { core.chunkTickDidChange(*core.shown); });
}

View AuroraShaderLayer::body() const
{
    using ui::ShaderArgument;
    const AuroraShaderLayer l = *this;
    return ui::GeometryReader([l](const ui::GeometryProxy& g) {
        const double w = g.size.width() + 2 * kInset, h = g.size.height() + 2 * kInset;
        const ui::Shader shader(AuroraRim::shaderLibrary(), QString::fromLatin1(kAuroraRimShaderName),
                                {ShaderArgument::float2(w, h), ShaderArgument::float1(kInset),
                                 ShaderArgument::float1(l.cornerRadius), ShaderArgument::float1(l.rimWidth),
                                 ShaderArgument::float1(l.phase), ShaderArgument::float1(l.intensity),
                                 ShaderArgument::float1(l.pulse), ShaderArgument::float1(l.ignition),
                                 ShaderArgument::float1(l.bloomGain), ShaderArgument::float1(l.isLight ? 1 : 0)});
        return View(Color::white().opacity(0.001))
            .frame(w, h)
            .colorEffect(shader)
            .offset(-kInset, -kInset)
            .accessibilityIdentifier(QStringLiteral("auroraShaderLayer"));
    });
}

View auroraDegradedStroke(double cornerRadius, double rimWidth, double intensity, ui::ColorScheme scheme)
{
    return ui::RoundedRectangle(cornerRadius, ui::RoundedCornerStyle::continuous)
        .strokeBorder(rimAngularGradient(-std::numbers::pi / 2, scheme),
                      ui::StrokeStyle{rimWidth, ui::LineCap::butt, ui::LineJoin::miter, 10, {}, 0})
        .opacity(intensity);
}

View WindowOcclusionReader(std::function<void(bool)> isOccludedSetter)
{
    // The window sets the environment's occlusion flag from its own state; the reader reports it
    // when placed and on each change, writing the binding outside the evaluation that saw it.
    struct Reader {
        std::function<void(bool)> setter;
        View body(ui::ViewContext& ctx) const
        {
            const bool occluded = ctx.environment().windowOccluded;
            Scheduler* scheduler = ctx.environment().get<DSSchedulerKey>();
            auto publish = [setter = setter, scheduler](const bool&, const bool& now) {
                auto write = [setter, now] { setter(now); };
                if (scheduler) scheduler->after(Duration(0), write);
                else Main::post(write);
            };
            return View(Color::clear())
                .onChange(occluded, std::function<void(const bool&, const bool&)>(publish), true)
                .accessibilityIdentifier(QStringLiteral("windowOcclusionReader"));
        }
    };
    return View(Reader{std::move(isOccludedSetter)});
}

} // namespace lq
