/*
 * Each measured height becomes a clamped pending target, and one timer per burst later applies the
 * newest target unforced. flushPendingHeight cancels that timer and applies the target with force.
 * While the card streams, an unforced apply only grows the card, and only by at least the
 * streaming threshold. In any other case, a change larger than the settle threshold applies in
 * either direction.
 */
#include "panel/CardHeightCoalescer.h"

#include "design/DSMotion.h"

#include <algorithm>
#include <cmath>

namespace lq {

CardHeightCoalescer::CardHeightCoalescer(Scheduler& scheduler, ui::MotionSettings motion, Card card)
    : scheduler_(scheduler), motion_(std::move(motion)), card_(std::move(card))
{
}

void CardHeightCoalescer::scheduleHeightUpdate(double measured)
{
    const double h = std::max(measured, minimumCardHeight);
    // Example: with maxCardHeight 900 the cap is 560 and a measured 50 becomes 76; a measured 700
    // with maxCardHeight 300 gives a target of 300.
    const double cap = std::min(std::max(card_.maxCardHeight(), minimumCardHeight), maximumCardHeight);
    pendingHeightTarget_ = std::min(cap, h);
    // A task already waiting applies the newest target when it runs.
    if (heightCoalesceTask_.isActive()) return;
    const double delay = motion_.reduceMotion() ? reducedMotionDelay : coalescingDelay;
    heightCoalesceTask_ = scheduler_.after(Duration(delay), [this] {
        // Reset before applying so the handle no longer reads as active, and the next measurement
        // schedules a fresh task.
        heightCoalesceTask_ = TimerHandle();
        applyPendingHeight(false);
    });
}

void CardHeightCoalescer::applyPendingHeight(bool force)
{
    if (!pendingHeightTarget_) return;
    const bool streaming = card_.isStreaming();
    double target = *pendingHeightTarget_;
    if (streaming && !force) target = std::max(target, cardHeight_);
    const double distance = std::abs(target - cardHeight_);
    if (streaming && !force) {
        if (distance < streamingThreshold) return;
    } else if (distance <= settleThreshold) {
        return;
    }
    cardHeight_ = target;
    const ui::Animation curve = force ? DSMotion::springSoft : DSMotion::springSmooth;
    card_.setCardHeight(target, motion_.reduceMotion() ? std::nullopt : std::optional(curve));
}

void CardHeightCoalescer::flushPendingHeight()
{
    heightCoalesceTask_.cancel();
    heightCoalesceTask_ = TimerHandle();
    applyPendingHeight(true);
}

} // namespace lq
