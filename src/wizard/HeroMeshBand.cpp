/*
 * Computes the band's drifting mesh and builds its view. meshPoints gives the nine control points
 * for a drift time, and mesh colours them. body decides whether to drift. It keeps the window's
 * key state (written by WindowKeyReader in the background) and the motion constraints in view
 * state, then picks either a TimelineView or a still mesh at t = 0. Each time animation turns on
 * or off, it resets the drift epoch. A power-state subscription, held in state from appear to
 * disappear, re-reads the constraints on each notification.
 */
#include "wizard/HeroMeshBand.h"

#include "base/Observable.h"
#include "design/DSColor.h"
#include "design/DSEnvironment.h"
#include "design/DSScheduler.h"
#include "ui/TimelineView.h"
#include "ui/Views.h"
#include "wizard/WindowKeyReader.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

using namespace lq::ui;

namespace lq {

std::array<MeshPoint, 9> HeroMeshBand::meshPoints(double t)
{
    constexpr double pi = std::numbers::pi;
    // All three displacements are zero at t = 0, which is the rest pose. Their periods are 46, 23
    // and 17 seconds. Example: at t = 11.5, sin(pi·11.5/23) = 1, so a = 0.05, the top-middle point
    // sits at x = 0.55 and the bottom-middle point at x = 0.45.
    const auto a = float(0.05 * std::sin(pi * t / 23));
    const auto b = float(0.04 * std::sin(2 * pi * t / 23));
    const auto c = float(0.06 * std::sin(2 * pi * t / 17));
    // Corners never move and edge points slide only along their own edge, so the mesh keeps
    // covering the whole frame. b raises one side midpoint while it lowers the other.
    return {{{0, 0}, {0.5f + a, 0}, {1, 0},
             {0, 0.5f + b}, {0.5f + c, 0.5f - b}, {1, 0.5f - b},
             {0, 1}, {0.5f - a, 1}, {1, 1}}};
}

MeshGradient HeroMeshBand::mesh(double t)
{
    const Color accent = DSColor::accent;
    const Color hover = DSColor::accentHover;
    const std::array<MeshPoint, 9> points = meshPoints(t);
    MeshGradient m;
    m.width = 3;
    m.height = 3;
    m.points.assign(points.begin(), points.end());
    m.colors = {accent.opacity(0.10), hover.opacity(0.16), accent.opacity(0.07),
                accent.opacity(0.05), hover.opacity(0.12), accent.opacity(0.08),
                accent.opacity(0.02), accent.opacity(0.03), accent.opacity(0.02)};
    m.background = Color::clear();
    m.smoothsColors = true;
    return m;
}

View HeroMeshBand::body(ViewContext& ctx) const
{
    const MotionSettings motion = ctx.motion();
    const State<bool> isKeyWindow = ctx.state("isKeyWindow", false);
    const State<bool> constrainedNow = ctx.state("constrainedNow", motion.reduceMotion() || motion.lowPowerMode());
    const State<std::optional<Instant>> driftEpoch = ctx.state("driftEpoch", std::optional<Instant>());
    const State<std::shared_ptr<Subscription>> powerObserver = ctx.state("powerObserver", std::shared_ptr<Subscription>());
    Scheduler* scheduler = ctx.environment().get<DSSchedulerKey>();
    Notifier<>* powerState = ctx.environment().get<DSPowerStateKey>();

    const bool animating = *isKeyWindow && !*constrainedNow;
    View content;
    if (animating) {
        const std::optional<Instant> epoch = *driftEpoch;
        content = TimelineView(kFrameInterval.count(), false, [epoch](const TimelineContext& timeline) {
            // With no epoch (no scheduler, or before onChange has recorded one), the timeline
            // keeps showing the rest pose.
            const double t = epoch ? (timeline.time - *epoch).count() : 0.0;
            return mesh(t).view();
        });
    } else {
        content = mesh(0).view();
    }

    auto refreshConstrained = [constrainedNow, motion] { constrainedNow.set(motion.reduceMotion() || motion.lowPowerMode()); };
    return View(content)
        .mask(Rectangle().fill(LinearGradient{Gradient{{{Color::black(), 0}, {Color::black(), 0.55}, {Color::clear(), 1.0}}},
                                              UnitPoint::top(), UnitPoint::bottom()}))
        .background(WindowKeyReader{isKeyWindow.binding()})
        .allowsHitTesting(false)
        .accessibilityHidden()
        .onChange(animating, [driftEpoch, scheduler](const bool&, const bool& now) {
            // Starting takes the scheduler's current time as the epoch, so drift time counts up
            // from 0. Stopping clears the epoch.
            driftEpoch.set(now && scheduler ? std::optional<Instant>(scheduler->now()) : std::nullopt);
        })
        .onAppear([powerObserver, powerState, refreshConstrained] {
            // The subscription is kept in state, so it lasts until onDisappear drops it.
            if (powerState) powerObserver.set(std::make_shared<Subscription>(powerState->observe(refreshConstrained)));
        })
        .onDisappear([powerObserver] { powerObserver.set(nullptr); });
}

} // namespace lq
