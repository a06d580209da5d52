#pragma once
// The answer card's height while text streams in. Measurements of the card's natural height come
// with nearly every chunk; applying each at once would make the card and its window twitch. This
// merges a burst of measurements into one change after a short delay, ignores changes too small to
// see, lets the card grow but not shrink while text is still arriving, and animates each applied
// change with a spring. The card view owns one. Main thread only.

#include "base/Scheduler.h"
#include "ui/Animation.h"
#include "ui/Environment.h"

#include <functional>
#include <optional>

namespace lq {

class CardHeightCoalescer {
public:
    static constexpr double minimumCardHeight = 76;
    static constexpr double maximumCardHeight = 560;
    static constexpr double initialContentHeight = 60;
    static constexpr double streamingThreshold = 4.0;
    static constexpr double settleThreshold = 0.5;
    static constexpr double coalescingDelay = 0.12;
    static constexpr double reducedMotionDelay = 0.5;

    /// What the card supplies: its model's streaming flag and height room, read at each use, and
    /// the setter of its drawn height (none as the curve: change at once).
    struct Card {
        std::function<bool()> isStreaming;
        std::function<double()> maxCardHeight;
        std::function<void(double height, std::optional<ui::Animation> curve)> setCardHeight;
    };

    CardHeightCoalescer(Scheduler& scheduler, ui::MotionSettings motion, Card card);

    /// A new natural height of the card.
    void scheduleHeightUpdate(double measured);
    /// Applies the pending target: by the coalescing task (not forced) or the flush (forced).
    void applyPendingHeight(bool force);
    /// The stream ended: apply the final target now, shrinking if need be.
    void flushPendingHeight();

    /// The answer column's measured height (the card view writes it on each measurement).
    double contentHeight = initialContentHeight;
    double cardHeight() const { return cardHeight_; }
    std::optional<double> pendingHeightTarget() const { return pendingHeightTarget_; }
    bool hasPendingTask() const { return heightCoalesceTask_.isActive(); }

private:
    Scheduler& scheduler_;
    ui::MotionSettings motion_;
    Card card_;
    double cardHeight_ = minimumCardHeight;
    std::optional<double> pendingHeightTarget_;
    ScopedTimer heightCoalesceTask_;
};

} // namespace lq
