/*
 * Holds the platform-independent part of the wizard window. setFrame animates by calling the
 * subclass's applyFrame on scheduler ticks, and target_ records where the window is headed. The
 * subclass reports close attempts, key changes and drags, which are routed to shouldClose, the key
 * handlers and target_.
 */
#include "platform/WizardWindow.h"

#include "base/Easing.h"
#include "base/FrameStep.h"
#include "base/Main.h"
#include "ui/WindowKeySource.h"

#include <algorithm>
#include <cmath>

namespace lq {
namespace {

QRectF interpolate(const QRectF& from, const QRectF& to, double f)
{
    auto mix = [f](double a, double b) { return a + (b - a) * f; };
    return {mix(from.x(), to.x()), mix(from.y(), to.y()), mix(from.width(), to.width()), mix(from.height(), to.height())};
}

} // namespace

WizardWindow::WizardWindow(Scheduler* scheduler)
    : scheduler_(scheduler), keySource_(std::make_shared<ui::WindowKeySource>())
{
}

WizardWindow::~WizardWindow() = default;

void WizardWindow::setFrame(const QRectF& frame, bool animate)
{
    // A running animation is stopped first, so the latest setFrame always wins.
    animation_.cancel();
    target_ = frame;
    const QRectF from = this->frame();
    // With no scheduler, no animation asked for, or no distance to cover, the frame is applied at
    // once.
    if (!animate || !scheduler_ || from == frame) {
        applyFrame(frame);
        return;
    }
    const Instant start = scheduler_->now();
    Scheduler& scheduler = *scheduler_;
    animation_ = scheduler.every(kFrameStep, [this, from, frame, start, &scheduler] {
        // Progress is elapsed time over kFrameAnimation, so 0.1 s of 0.2 s gives 0.5. The last
        // tick applies `frame` exactly rather than an interpolated rectangle.
        const double progress = (scheduler.now() - start) / kFrameAnimation;
        if (progress >= 1) {
            animation_.cancel();
            applyFrame(frame);
            return;
        }
        applyFrame(interpolate(from, frame, easing::easeInOut(progress)));
    });
}

void WizardWindow::userAttemptedClose()
{
    if (shouldClose && !shouldClose()) return;
    orderOut();
}

void WizardWindow::keyChanged(bool key)
{
    // Views see the new key state at once; the handlers run on a later turn.
    keySource_->setKey(key);
    lifetime_.post([this, key] {
        const auto& handler = key ? onBecameKey : onResignedKey;
        if (handler) {
            auto call = handler; // the handler may drop the window
            call();
        }
    });
}

void WizardWindow::userMoved(const QRectF& frame)
{
    // Moves reported while an animation runs leave target_ at the animation's end frame.
    if (animation_.isActive()) return;
    target_ = frame;
}

} // namespace lq
