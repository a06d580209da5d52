/*
 * Draws a one-shot sweep along a rounded outline. A state value `progress` is animated from 0 to
 * `end` once the view appears, and each frame strokes only the window of the outline that trimAt
 * gives for the current value. Under Reduce Motion the whole outline is stroked at 0.7 opacity;
 * after one second on the environment's scheduler, `faded` is animated so it goes transparent. The
 * delayed fade checks a watch on a Lifetime held in the view's state and does nothing once that
 * watch reports it is not alive.
 */
#include "design/IgnitionSweep.h"

#include "base/Lifetime.h"
#include "design/AuroraPalette.h"
#include "design/DSScheduler.h"
#include "ui/Animated.h"
#include "ui/Views.h"

#include <QString>

#include <algorithm>
#include <memory>
#include <numbers>

namespace lq {

using ui::View;

std::pair<double, double> IgnitionSweep::trimAt(double progress)
{
    // The window trails the head by `segment`. At progress 0.5 it is [0.32, 0.5], at 1.1 it is
    // [0.92, 1.0], and at `end` (1.18) it is [1.0, 1.0], which is empty.
    return {std::max(0.0, progress - segment), std::min(progress, 1.0)};
}

View IgnitionSweep::body(ui::ViewContext& ctx) const
{
    const auto progress = ctx.state("progress", 0.0);
    const auto faded = ctx.state("faded", false);
    const LifetimeWatch alive = (*ctx.state("alive", std::make_shared<const Lifetime>()))->watch();
    const ui::AngularGradient gradient = rimAngularGradient(-std::numbers::pi / 2, ctx.colorScheme());
    const bool reduceMotion = ctx.reduceMotion();
    Scheduler* scheduler = ctx.environment().get<DSSchedulerKey>();

    View drawn;
    if (!reduceMotion) {
        const double radius = cornerRadius, width = lineWidth;
        // Animated interpolates `progress` and passes the current value in v[0]. Radius, width and
        // gradient are captured by value, so the closure does not read this struct later.
        drawn = ui::Animated({{"progress", *progress}}, [radius, width, gradient](const ui::AnimatedValues& v) {
                    const auto [from, to] = trimAt(v[0]);
                    // An empty window, at 0 or at 1.18 and beyond, draws a clear colour instead of
                    // a zero-length stroke.
                    if (from >= to) return View(ui::Color::clear());
                    return ui::RoundedRectangle(radius, ui::RoundedCornerStyle::continuous)
                        .inset(width / 2)
                        .trim(from, to)
                        .stroke(gradient, ui::StrokeStyle{width, ui::LineCap::round, ui::LineJoin::miter, 10, {}, 0});
                }).accessibilityIdentifier(QStringLiteral("ignitionSweep"));
    } else {
        drawn = ui::RoundedRectangle(cornerRadius, ui::RoundedCornerStyle::continuous)
                    .strokeBorder(gradient, ui::StrokeStyle{lineWidth, ui::LineCap::butt, ui::LineJoin::miter, 10, {}, 0})
                    .opacity(*faded ? 0 : 0.7)
                    .accessibilityIdentifier(QStringLiteral("ignitionSweepOutline"));
    }
    const ui::MotionSettings motion = ctx.motion();
    // Hit testing is turned off so the sweep does not take touches meant for what lies under it.
    // The play starts from onAppear, so it runs again each time the view is placed. Under Reduce
    // Motion with no scheduler, nothing is scheduled and the outline stays at 0.7.
    return drawn.allowsHitTesting(false).accessibilityHidden().onAppear([progress, faded, alive, scheduler, motion] {
        if (!motion.reduceMotion()) {
            ui::withAnimation(ui::Animation::easeOut(0.5), [&] { progress.set(end); });
        } else if (scheduler) {
            scheduler->after(Duration(1.0), [faded, alive] {
                // The delay can outlast the view, so `faded` is only written while the watched
                // lifetime is still alive.
                if (!alive.isAlive()) return;
                ui::withAnimation(ui::Animation::easeOut(0.3), [&] { faded.set(true); });
            });
        }
    });
}

} // namespace lq
