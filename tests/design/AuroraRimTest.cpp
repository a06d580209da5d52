// The light rim in virtual time: its transitions as recorded animations, its clocks as redraws,
// the chunk pulse, the shader preflight and the layer it draws.

#include "base/Log.h"
#include "base/ManualScheduler.h"
#include "design/AuroraPalette.h"
#include "design/AuroraRim.h"
#include "design/AuroraShader.h"
#include "design/DSLegacyMaterial.h"
#include "design/DSMotion.h"
#include "design/DSScheduler.h"
#include "ui/Shader.h"
#include "ui/ViewHost.h"
#include "ui/Views.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

using namespace lq;
using ui::Animation;
using ui::View;

namespace {

/// One recorded level change, relative to the moment the test made its change.
struct Step {
    double to;
    std::optional<Animation> curve;
    double at;
    friend bool operator==(const Step&, const Step&) = default;
};

std::ostream& operator<<(std::ostream& os, const Step& s)
{
    os << "{to " << s.to << ", ";
    if (s.curve) os << "curve " << int(s.curve->curve) << " " << s.curve->duration;
    else os << "at once";
    return os << ", t+" << s.at << "}";
}

// Wraps a ViewHost that shows one AuroraRim in a 480×300 frame and runs it in ManualScheduler
// virtual time. The view closure reads `state` and `chunkTick` through `this`, so a test changes
// those fields and invalidates the host to rebuild the rim with the new values.
class RimScene {
public:
    // Process-wide rim state is reset first, so a preflight or shader library from an earlier test
    // cannot leak in. The environment readers capture `this`, so they report the scene's flags
    // rather than copies. Animations are recorded before the first update, so the initial state's
    // transitions are logged.
    RimScene(RimState initial, bool reduceMotion = false, bool lowPower = false, bool legacyMaterial = false)
        : reduceMotion(reduceMotion), lowPower(lowPower), state(initial)
    {
        AuroraRim::resetProcessStateForTests();
        host = std::make_unique<ui::ViewHost>([this] {
            return View(AuroraRim{state, chunkTick, 22}).frame(480.0, 300.0);
        });
        ui::Environment e;
        e.reduceMotionReader = [this] { return this->reduceMotion; };
        e.lowPowerModeReader = [this] { return this->lowPower; };
        e.set<DSSchedulerKey>(&scheduler);
        // The legacy-material reader is installed only when asked for, so scenes without it run
        // with the environment's default.
        if (legacyMaterial) e.set<DSLegacyMaterialReader>([] { return true; });
        host->setScheduler(&scheduler);
        host->setEnvironment(e);
        host->recordAnimations();
        // The mark is taken before the first update, so steps caused by the initial state are
        // measured from construction. Settling then lets the t+0 work finish before the test
        // continues.
        mark = scheduler.now();
        host->update();
        settle();
    }
    // Resets again on the way out, so a shader library or legacy reader set by this test does not
    // reach the next one.
    ~RimScene() { AuroraRim::resetProcessStateForTests(); }

    // `settle` drains whatever the scheduler has pending without moving time. `advance` moves
    // virtual time by `s` seconds, so delayed steps and clock ticks fire.
    void settle() { scheduler.runUntilIdle(); }
    void advance(double s) { scheduler.advance(Duration(s)); }
    /// Changes the rim's state; recorded steps are measured from here.
    void show(RimState s)
    {
        // Clearing the log and moving the mark together makes `steps()` report only what this
        // change caused, timed from the change itself.
        state = s;
        host->clearAnimationLog();
        mark = scheduler.now();
        host->invalidate();
        settle();
    }
    void chunk()
    {
        // Bumping the counter rebuilds the rim with a new chunk value; the clock tests treat each
        // bump as one arriving chunk.
        ++chunkTick;
        host->invalidate();
        settle();
    }
    // A rim that fell back to the degraded stroke still counts as mounted.
    bool mounted() const { return host->frameOf(QStringLiteral("auroraShaderLayer")).has_value() || degraded(); }
    bool degraded() const { return host->frameOf(QStringLiteral("auroraDegradedStroke")).has_value(); }

    // Keeps only log entries of the `auroraRim` view for one property. Times are taken relative to
    // the mark and rounded to milliseconds, so an entry 0.5000001 s after the change compares
    // equal to a literal 0.5.
    std::vector<Step> steps(const char* property) const
    {
        std::vector<Step> out;
        for (const auto& e : host->animationLog())
            if (e.view == QStringLiteral("auroraRim") && e.property == QString::fromLatin1(property))
                out.push_back({e.to, e.animation, std::round((e.at - mark).count() * 1000) / 1000});
        return out;
    }
    /// Evaluations (redraws) while `seconds` pass.
    int redrawsOver(double seconds)
    {
        const int before = host->evaluationCount();
        advance(seconds);
        return host->evaluationCount() - before;
    }

    // The scheduler is declared before `host`, so it is built first and destroyed after the host
    // that holds a pointer to it.
    ManualScheduler scheduler;
    bool reduceMotion, lowPower;
    RimState state;
    int chunkTick = 0;
    Instant mark;
    // Owned through a pointer so the host can be created inside the constructor body, after `this`
    // is fully usable by the view closure.
    std::unique_ptr<ui::ViewHost> host;
};

// `ease(d)` builds the expected easeOut step curve; `atOnce` (no curve) marks a value that jumps
// without animating.
const auto ease = [](double d) { return std::optional(Animation::easeOut(d)); };
constexpr std::optional<Animation> atOnce = std::nullopt;

TEST(AuroraRimTransitions, IgnitionFromInactive)
{
    // With motion allowed, `ignition` jumps to 0, eases to 1.18 over 0.5 s, then jumps to −1 at
    // t+0.5. Intensity eases to 0.5 and then to 1.0 at t+0.5, and bloom eases to 1. Reduce Motion
    // jumps intensity straight to 0.7, and Low Power eases it there; both skip the ignition and
    // bloom steps.
    struct Case {
        const char* name;
        bool reduceMotion, lowPower;
        std::vector<Step> ignition, intensity, bloomGain;
    } cases[] = {
        {"motion allowed", false, false,
         {{0, atOnce, 0}, {1.18, ease(0.5), 0}, {-1, atOnce, 0.5}},
         {{0.5, ease(0.3), 0}, {1.0, ease(0.3), 0.5}},
         {{1.0, ease(0.3), 0}}},
        {"reduce motion", true, false, {}, {{0.7, atOnce, 0}}, {}},
        {"low power", false, true, {}, {{0.7, ease(0.3), 0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RimScene rim(RimState::idle, c.reduceMotion, c.lowPower);
        EXPECT_FALSE(rim.mounted());
        rim.show(RimState::thinking);
        EXPECT_TRUE(rim.mounted());
        // One second is enough for the delayed steps at t+0.5 to reach the log.
        rim.advance(1.0);
        EXPECT_EQ(rim.steps("ignition"), c.ignition);
        EXPECT_EQ(rim.steps("intensity"), c.intensity);
        EXPECT_EQ(rim.steps("bloomGain"), c.bloomGain);
        // The preflight starts on the first activation whatever the motion settings are.
        EXPECT_TRUE(AuroraRim::preflightStarted());
    }
}

TEST(AuroraRimTransitions, BetweenStates)
{
    // thinking → streaming: sweep stays off, phase nudged, bloom out, intensity to 0.8.
    {
    RimScene rim(RimState::idle);
    rim.show(RimState::thinking);
    rim.advance(1.0);
    rim.show(RimState::streaming);
    rim.advance(1.0);
    // Leaving thinking fades bloom out over 0.4 s. Ignition has no steps, since it runs only when
    // the rim starts from inactive.
    EXPECT_EQ(rim.steps("bloomGain"), (std::vector<Step>{{0, ease(0.4), 0}}));
    EXPECT_EQ(rim.steps("intensity"), (std::vector<Step>{{0.8, ease(0.3), 0}}));
    EXPECT_TRUE(rim.steps("ignition").empty());
    const auto phase = rim.steps("phase");
    ASSERT_FALSE(phase.empty());
    // Only the last phase step is pinned: its curve is the 0.6 s nudge.
    EXPECT_EQ(phase.back().curve, ease(0.6));
    EXPECT_EQ(rim.redrawsOver(1.0), 0); // the phase stands still while streaming

    // streaming → done: fade with fadeSlow, unmount 0.65 s after the change.
    rim.show(RimState::done);
    EXPECT_EQ(rim.steps("intensity"), (std::vector<Step>{{0, DSMotion::fadeSlow, 0}}));
    EXPECT_EQ(rim.steps("bloomGain"), std::vector<Step>{}); // already 0
    // The unmount is bracketed: still mounted at 0.64 s, gone by 0.66 s.
    rim.advance(0.64);
    EXPECT_TRUE(rim.mounted());
    rim.advance(0.02);
    EXPECT_FALSE(rim.mounted());

    // done → thinking within 0.65 s: the pending unmount does nothing and the rim ignites again.
    rim.show(RimState::streaming);
    rim.show(RimState::done);
    rim.advance(0.3);
    // This comes 0.3 s after `done`, before its 0.65 s unmount. Advancing a full second passes the
    // old deadline, and the rim must still be mounted.
    rim.show(RimState::thinking);
    rim.advance(1.0);
    EXPECT_TRUE(rim.mounted());
    EXPECT_EQ(rim.steps("ignition"), (std::vector<Step>{{0, atOnce, 0}, {1.18, ease(0.5), 0}, {-1, atOnce, 0.5}}));
    }

    // thinking → done within 0.5 s: the settle step does nothing.
    RimScene quick(RimState::idle);
    // Entering `done` at 0.2 s comes before ignition's t+0.5 step. So the only ignition step is an
    // immediate −1 at the change, and nothing appears 0.3 s later.
    quick.show(RimState::thinking);
    quick.advance(0.2);
    quick.show(RimState::done);
    quick.advance(1.0);
    EXPECT_EQ(quick.steps("intensity"), (std::vector<Step>{{0, DSMotion::fadeSlow, 0}}));
    EXPECT_EQ(quick.steps("ignition"), (std::vector<Step>{{-1, atOnce, 0}}));
    EXPECT_FALSE(quick.mounted());
}

TEST(AuroraRimTransitions, ToIdleAndErrorUnmountAfterTheirFades)
{
    // In every row the unmount deadline is the fade's duration plus 0.05 s, e.g. 0.4 → 0.45.
    // Streaming has no animated phase nudge, because its phase stands still.
    struct Case {
        RimState from, to;
        std::optional<Animation> fade;
        double unmountAt;
        std::optional<Animation> nudge;
    } cases[] = {
        {RimState::thinking, RimState::idle, ease(0.4), 0.45, ease(0.4)},
        {RimState::recording, RimState::error, ease(0.3), 0.35, ease(0.3)},
        {RimState::thinking, RimState::done, DSMotion::fadeSlow, 0.65, ease(0.6)},
        {RimState::streaming, RimState::error, ease(0.3), 0.35, std::nullopt},
    };
    for (const Case& c : cases) {
        // The trace label is the target state's enum value.
        SCOPED_TRACE(int(c.to));
        RimScene rim(RimState::idle);
        rim.show(c.from);
        rim.advance(1.0);
        rim.show(c.to);
        EXPECT_EQ(rim.steps("intensity"), (std::vector<Step>{{0, c.fade, 0}}));
        const auto phase = rim.steps("phase");
        if (c.nudge) {
            ASSERT_FALSE(phase.empty());
            EXPECT_EQ(phase.back().curve, c.nudge);
        } else {
            // After streaming, any phase entries must be immediate jumps.
            EXPECT_TRUE(std::none_of(phase.begin(), phase.end(), [](const Step& s) { return s.curve.has_value(); }));
        }
        // Checks the rim 0.01 s before and 0.01 s after the expected unmount moment.
        rim.advance(c.unmountAt - 0.01);
        EXPECT_TRUE(rim.mounted());
        rim.advance(0.02);
        EXPECT_FALSE(rim.mounted());
    }
}

TEST(AuroraRimTransitions, FirstShownState)
{
    {
        // The scene's mark precedes the first update, so a rim created already thinking records
        // the full ignition sequence from construction.
        RimScene thinking(RimState::thinking);
        thinking.advance(1.0);
        EXPECT_TRUE(thinking.mounted());
        EXPECT_EQ(thinking.steps("ignition"),
                  (std::vector<Step>{{0, atOnce, 0}, {1.18, ease(0.5), 0}, {-1, atOnce, 0.5}}));
    }

    RimScene idle(RimState::idle);
    idle.advance(1.0);
    EXPECT_FALSE(idle.mounted());
    // An idle first state logs nothing, starts no preflight and runs no clock.
    EXPECT_TRUE(idle.host->animationLog().empty());
    EXPECT_FALSE(AuroraRim::preflightStarted());
    EXPECT_EQ(idle.redrawsOver(1.0), 0);
}

TEST(AuroraRimLegacyEdge, HairlineAlwaysAndHighlightOnlyWhileInactive)
{
    for (bool reduce : {false, true}) {
        SCOPED_TRACE(reduce);
        // The fourth argument turns the legacy material on. The edge is checked with and without
        // Reduce Motion.
        RimScene rim(RimState::idle, reduce, false, true);
        const QImage idle = rim.host->render();
        // The legacy edge draws even though no rim is mounted.
        EXPECT_GT(qAlpha(idle.pixel(240, 0)), 0); // the edge along the top
        EXPECT_FALSE(rim.mounted());
        // The highlight fades with fadeSlow, except under Reduce Motion, where it jumps.
        const auto fade = reduce ? std::nullopt : std::optional(DSMotion::fadeSlow);
        auto highlight = [&] {
            std::vector<Step> out;
            for (const auto& e : rim.host->animationLog())
                if (e.view == QStringLiteral("auroraLegacyHighlight") && e.property == QStringLiteral("opacity"))
                    out.push_back({e.to, e.animation, 0});
            return out;
        };
        rim.show(RimState::thinking);
        // Activating hides the highlight (opacity 0); `done` brings it back to 1.
        EXPECT_EQ(highlight(), (std::vector<Step>{{0, fade, 0}}));
        rim.advance(1.0);
        rim.show(RimState::done);
        EXPECT_EQ(highlight(), (std::vector<Step>{{1, fade, 0}}));
    }
    // Without the switch there is no edge.
    RimScene plain(RimState::idle);
    EXPECT_EQ(qAlpha(plain.host->render().pixel(240, 0)), 0);
}

// Thinking runs a clock of 25 to 30 redraws per second. It stops while the window is occluded,
// after unmount, and under Reduce Motion or Low Power.
TEST(AuroraRimClocks, RedrawOnlyWhileSomethingMoves)
{
    RimScene rim(RimState::idle);
    rim.show(RimState::thinking);
    rim.advance(1.0); // ignition settled
    const int thinking = rim.redrawsOver(1.0);
    EXPECT_LE(thinking, 30);
    EXPECT_GE(thinking, 25);

    // Occluded: the phase freezes, nothing redraws; visible again: it jumps to the wall clock.
    rim.host->setWindowOccluded(true);
    rim.settle();
    rim.advance(0.1);
    // The log is cleared so that the phase step seen after un-occluding comes from reappearing.
    rim.host->clearAnimationLog();
    EXPECT_EQ(rim.redrawsOver(1.0), 0);
    rim.host->setWindowOccluded(false);
    rim.settle();
    const auto phase = rim.steps("phase");
    ASSERT_FALSE(phase.empty());
    // The expected phase is wall-clock milliseconds, less a fixed offset, in seconds, modulo 2.8,
    // divided by 2.8, which gives a fraction in [0, 1). For example, a shifted time of 4.2 s gives
    // 1.4 / 2.8 = 0.5.
    const double wall = std::fmod(double(rim.scheduler.clock().wallNow().toMSecsSinceEpoch() - 978307200000LL) / 1000.0, 2.8) / 2.8;
    EXPECT_NEAR(phase.back().to, wall, 1e-9);
    EXPECT_GE(rim.redrawsOver(1.0), 25);

    // Unmounted after a fade: no redraws and no layer.
    rim.show(RimState::done);
    rim.advance(1.0);
    EXPECT_FALSE(rim.mounted());
    EXPECT_EQ(rim.redrawsOver(1.0), 0);

    // Under either setting the rim is mounted but never redraws, and streaming chunks leave no
    // pulse steps.
    for (auto [reduce, lowPower] : {std::pair{true, false}, std::pair{false, true}}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "low power");
        RimScene still(RimState::idle, reduce, lowPower);
        still.show(RimState::recording);
        still.advance(0.5); // Low Power still animates its levels
        EXPECT_TRUE(still.mounted());
        EXPECT_EQ(still.redrawsOver(1.0), 0);
        still.show(RimState::streaming);
        still.advance(0.5);
        // Ten chunks 0.02 s apart would pulse in a moving rim; here they must not.
        for (int i = 0; i < 10; ++i) {
            still.chunk();
            still.advance(0.02);
        }
        EXPECT_EQ(still.redrawsOver(1.0), 0);
        EXPECT_TRUE(still.steps("pulse").empty());
    }
}

TEST(AuroraRimClocks, ChunksRecordAtMostTenPerSecondAndThePulseClockEnds)
{
    RimScene rim(RimState::idle);
    rim.show(RimState::thinking);
    rim.advance(1.0);
    rim.show(RimState::streaming);
    rim.advance(0.5);
    rim.host->clearAnimationLog();
    const Instant start = rim.scheduler.now();
    // 50 chunks a second for one second; only those 0.1 s after the last recorded one count.
    for (int i = 0; i < 50; ++i) {
        rim.chunk();
        rim.advance(0.02);
    }
    std::vector<double> recorded;
    // Expected recorded chunk times are the start plus 0, 0.1, …, 0.9 s, which is ten in all,
    // because chunks closer than 0.1 s to the last recorded one are dropped.
    for (int i = 0; i < 10; ++i) recorded.push_back(start.seconds + i * 0.1);
    int pulseTicks = 0;
    for (const auto& e : rim.host->animationLog()) {
        if (e.property != QStringLiteral("pulse")) continue;
        ++pulseTicks;
        // Each pulse value must equal `auroraPulse` over the recorded times, evaluated at the
        // entry's absolute time.
        EXPECT_NEAR(e.to, auroraPulse(recorded, e.at.seconds), 1e-6) << "at " << (e.at - start).count();
    }
    EXPECT_GT(pulseTicks, 5);
    // At most 31 ticks means no more than one pulse entry per clock tick over the roughly
    // one-second window.
    EXPECT_LE(pulseTicks, 31); // at most one per clock tick

    // The last recorded chunk was at 0.9 s: the clock stops 0.45 s later.
    const double sinceLast = (rim.scheduler.now() - start).count() - 0.9;
    rim.advance(0.45 - sinceLast - 0.04);
    EXPECT_GT(rim.redrawsOver(0.04), 0);
    rim.advance(0.1);
    // 0.1 s past the end the clock is off, and the last pulse entry returns the value to 0.
    EXPECT_EQ(rim.redrawsOver(1.0), 0);
    EXPECT_EQ(rim.steps("pulse").back().to, 0);
}

TEST(AuroraRimClocks, ChunksOutsideStreamingLeaveNoMark)
{
    RimScene rim(RimState::idle);
    rim.show(RimState::thinking);
    rim.advance(1.0);
    rim.host->clearAnimationLog();
    // While thinking, a chunk produces no pulse.
    rim.chunk();
    rim.advance(0.5);
    EXPECT_TRUE(rim.steps("pulse").empty());
}

TEST(AuroraPulse, RisesThenDecaysAndNeverExceedsOne)
{
    // A single chunk at 0 gives 0.5 at 0.03 s, 1.0 at 0.06 s, about 0.02 just before 0.45 s, and 0
    // from 0.451 s on and before the chunk. With chunks at 0 and 0.1, the peak at 0.16 is 1.0, not
    // a sum.
    struct Case {
        std::vector<double> chunks;
        double at;
        double low, high;
    } cases[] = {
        {{0}, 0.06, 1.0, 1.0},
        {{0}, 0.03, 0.5, 0.5},
        {{0}, 0.449, 0.019, 0.022},
        {{0}, 0.451, 0, 0},
        {{0}, -0.01, 0, 0},
        {{0, 0.1}, 0.16, 1.0, 1.0},
        {{0, 0.1}, 0.2, 0.91, 0.92},
    };
    for (const Case& c : cases) {
        const double p = auroraPulse(c.chunks, c.at);
        EXPECT_GE(p, c.low - 1e-9) << c.at;
        EXPECT_LE(p, c.high + 1e-9) << c.at;
    }
    // Samples every 5 ms up to 0.6 s to show that overlapping pulses stay at or below 1.
    for (double t = 0; t < 0.6; t += 0.005) EXPECT_LE(auroraPulse({0, 0.1}, t), 1.0);
}

TEST(AuroraRimShader, PreflightOnceAndFallbackToTheDegradedStroke)
{
    {
        // The shader compiles: the first active rim starts the preflight, which changes nothing.
        RimScene rim(RimState::idle);
        // The capture starts before activation, so any preflight log line would be caught.
        LogCapture log;
        rim.show(RimState::thinking);
        EXPECT_TRUE(AuroraRim::preflightStarted());
        rim.settle();
        EXPECT_FALSE(AuroraRim::legacyRimFlag());
        EXPECT_FALSE(rim.degraded());
        EXPECT_TRUE(rim.mounted());
        EXPECT_FALSE(log.contains(QStringLiteral("shader preflight failed")));
    }
    {
        // An empty library: one log line, and every rim, the one on screen too, draws the stroke.
        ui::ShaderLibrary empty;
        RimScene onScreen(RimState::idle);
        // Set after the idle scene is built: the library is consulted only when the first
        // activation starts the preflight.
        AuroraRim::setShaderLibrary(&empty);
        LogCapture log;
        onScreen.show(RimState::thinking);
        onScreen.settle();
        ASSERT_EQ(log.records().size(), 1u);
        EXPECT_TRUE(log.records()[0].message.startsWith(
            QStringLiteral("AuroraRim: shader preflight failed, using degraded stroke — ")));
        EXPECT_TRUE(AuroraRim::legacyRimFlag());
        // After the failure, even the rim that was already showing switches to the stroke.
        onScreen.advance(0.1);
        EXPECT_TRUE(onScreen.degraded());
        onScreen.show(RimState::done);
        // Passing through `done` and reactivating must not log again, so the preflight runs once
        // per process until the state is reset.
        onScreen.show(RimState::thinking); // another activation starts no second preflight
        onScreen.settle();
        EXPECT_EQ(log.records().size(), 1u);
    }
    {
        // "lumenquill.legacyAuroraRim" on: the stroke although the shader compiles.
        RimScene rim(RimState::idle);
        int reads = 0;
        // Counting reads shows that the default is read once, not on each activation.
        AuroraRim::setLegacyRimDefaultReader([&] { ++reads; return true; });
        rim.show(RimState::thinking);
        rim.advance(0.2);
        EXPECT_TRUE(rim.degraded());
        rim.show(RimState::streaming);
        EXPECT_EQ(reads, 1);
    }
}

TEST(AuroraRimShader, LayerGeometryAndArguments)
{
    struct Case {
        double scale;
        ui::ColorScheme scheme;
        double rimWidth;
        float lightFlag;
    } cases[] = {
        {1, ui::ColorScheme::light, 2.0, 1},
        {2, ui::ColorScheme::dark, 1.5, 0},
        {3, ui::ColorScheme::light, 1.5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // Rim width is 2.0 points at scale 1 and 1.5 at scales 2 and 3.
        EXPECT_EQ(AuroraRim::rimWidth(c.scale), c.rimWidth);
        // Capture the arguments the layer hands its colour effect.
        ui::ShaderLibrary library;
        ui::ShaderFunction spy = auroraRimShaderFunction();
        auto seen = std::make_shared<std::vector<float>>();
        // Flattens the arguments into plain floats: a float2 contributes two values, every other
        // argument one.
        spy.colorEffect = [seen](const ui::ColorEffectSpan& span) {
            seen->clear();
            for (const auto& a : span.arguments) seen->insert(seen->end(), a.value.begin(), a.value.begin() + (a.type == ui::ShaderArgument::Type::float2 ? 2 : 1));
        };
        library.add(spy);
        AuroraRim::setShaderLibrary(&library);
        ui::ViewHost host([&] {
            // The expected floats reorder the constructor's values. After the size, 14, 22 and the
            // rim width, 0.25 (second) comes before 0.8 (first), then 0.1 (fifth), −1 (fourth) and
            // 0.5 (third), and last the light flag.
            return View(AuroraShaderLayer{0.8, 0.25, 0.5, -1, 0.1, 22, AuroraRim::rimWidth(c.scale),
                                          c.scheme == ui::ColorScheme::light})
                .frame(480.0, 300.0);
        });
        host.setDisplayScale(c.scale);
        host.setColorScheme(c.scheme);
        host.update();
        // 28 points wider and taller than the card; the −14 offset moves its drawing (not its
        // frame) so that the card's outline lies 14 points inside it (the band test shows where).
        EXPECT_EQ(host.frameOf(QStringLiteral("auroraShaderLayer")), QRectF(0, 0, 508, 328));
        host.render();
        EXPECT_EQ(*seen, (std::vector<float>{508, 328, 14, 22, float(c.rimWidth), 0.25f, 0.8f, 0.1f, -1, 0.5f, c.lightFlag}));
        // The library is local to this iteration, so the rim's pointer to it must be cleared
        // before the library is destroyed.
        AuroraRim::resetProcessStateForTests();
    }
}

TEST(AuroraRimShader, DrawsOnlyTheBandAlongTheOutline)
{
    ui::ShaderLibrary library;
    library.add(auroraRimShaderFunction());
    AuroraRim::setShaderLibrary(&library);
    ui::ViewHost host([] {
        // The padding of 20 leaves room around the card, so the glow outside its edge and the far
        // corner can be sampled.
        return View(AuroraShaderLayer{1, 0, 1, -1, 0, 22, 2, false}).frame(200.0, 120.0).padding(20);
    });
    host.update();
    const QImage image = host.render();
    // The card spans (20, 20)–(220, 140): its edge is coloured, its middle and far corners untouched.
    EXPECT_GT(qAlpha(image.pixel(120, 21)), 100);   // top edge, inside the border
    EXPECT_GT(qAlpha(image.pixel(21, 80)), 100);    // left edge
    EXPECT_GT(qAlpha(image.pixel(120, 17)), 5);     // glow just outside
    EXPECT_EQ(qAlpha(image.pixel(120, 80)), 0);     // the card's middle
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);        // beyond the glow
    // The reset drops the pointer to the local library before it goes out of scope.
    AuroraRim::resetProcessStateForTests();
}

TEST(AuroraRimShader, FramesOfOtherOutlinesInBetweenLeaveAFrameAsItWas)
{
    // The band's geometry is kept from frame to frame: each outline (size, corner, rim width,
    // scale) must still get its own, whatever was drawn in between.
    ui::ShaderLibrary library;
    library.add(auroraRimShaderFunction());
    AuroraRim::setShaderLibrary(&library);
    struct Outline {
        double width, height, cornerRadius, rimWidth, scale, ignition;
    };
    // Each outline after the first differs from it in exactly one of rim width, corner radius,
    // width, height, or scale together with ignition.
    const Outline outlines[] = {
        {200, 120, 22, 2, 1, -1}, {200, 120, 22, 1.5, 1, -1}, {200, 120, 12, 2, 1, -1},
        {210, 120, 22, 2, 1, -1}, {200, 124, 22, 2, 1, -1},   {200, 120, 22, 2, 2, 0.4},
    };
    // Each render builds a fresh host, so only state kept across hosts can carry over between
    // frames.
    const auto render = [](const Outline& o) {
        ui::ViewHost host([o] {
            return View(AuroraShaderLayer{0.9, 0.3, 0.6, o.ignition, 0.2, o.cornerRadius, o.rimWidth, false})
                .frame(o.width, o.height)
                .padding(20);
        });
        host.setDisplayScale(o.scale);
        host.update();
        return host.render();
    };
    std::vector<QImage> first;
    for (const Outline& o : outlines) first.push_back(render(o));
    for (std::size_t i = 1; i < std::size(outlines); ++i) {
        EXPECT_NE(first[i], first[0]) << i;
        // Rendering an outline again, and the first outline after it, must reproduce the first
        // images exactly.
        EXPECT_EQ(render(outlines[i]), first[i]) << i;
        EXPECT_EQ(render(outlines[0]), first[0]) << i;
    }
    // The reset clears the pointer to this test's local library.
    AuroraRim::resetProcessStateForTests();
}

TEST(AuroraPalettes, SixStopsPerSchemeAndTheDegradedStroke)
{
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const auto& stops = auroraGradientStops(scheme);
        ASSERT_EQ(stops.size(), 6u);
        // First and last stops share a colour, so the angular gradient closes without a seam.
        EXPECT_EQ(stops.front().color, stops.back().color);
        EXPECT_EQ(stops[2].location, 0.45);
        const auto g = rimAngularGradient(-M_PI / 2, scheme);
        EXPECT_NEAR(g.startAngle, -90, 1e-9); // the top centre
        // Starting at −π/2 gives −90° to 270°, one full turn from the top centre.
        EXPECT_NEAR(g.endAngle, 270, 1e-9);
    }
    EXPECT_EQ(auroraDarkGradientStops()[0].color, ui::Color::sRGB(1.0, 0.541, 0.361));
    EXPECT_EQ(auroraLightGradientStops()[3].color, ui::Color::sRGB(0.18, 0.435, 0.902));

    // The stroke lies inside the card at opacity = intensity, starting at the top centre with the
    // palette's first colour.
    ui::ViewHost host([] { return auroraDegradedStroke(22, 2, 0.5, ui::ColorScheme::dark).frame(200.0, 100.0); });
    host.setColorScheme(ui::ColorScheme::dark);
    host.update();
    const QImage image = host.render();
    // (101, 1) sits just right of the top centre. Alpha near 0.5 matches the intensity passed in,
    // and red above 200 matches the dark palette's first stop, whose red is 1.0.
    const QColor top = image.pixelColor(101, 1);
    EXPECT_NEAR(top.alphaF(), 0.5, 0.05);
    EXPECT_GT(top.red(), 200);
    // The centre of the card stays transparent.
    EXPECT_EQ(qAlpha(image.pixel(100, 50)), 0);
}

} // namespace
