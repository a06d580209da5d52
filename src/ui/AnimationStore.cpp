/*
 * Keeps, per key, the target values of an animatable view and a list of pending deltas. Each delta
 * is the jump between an old and a new target, with its own animation and start. present updates a
 * record from a frame's targets and returns the values to draw. computePresented subtracts from
 * the target each delta scaled by its animation's remaining fraction, so overlapping changes
 * blend.
 */
#include "ui/AnimationStore.h"

#include <algorithm>

namespace lq::ui::internal {

void AnimationStore::computePresented(Record& r, double now)
{
    r.presented = r.target;
    for (const Delta& d : r.deltas) {
        // Example: target 10 with a delta of 4 at fraction 0.5 presents 10 - 4 × 0.5 = 8; a spring
        // fraction above 1 makes remaining negative, which gives overshoot.
        const double remaining = 1 - d.animation.fraction(now - d.start);
        for (std::size_t i = 0; i < r.presented.size(); ++i) r.presented[i] -= d.delta[i] * remaining;
    }
}

std::span<const double> AnimationStore::present(std::uint64_t key, std::span<const double> target,
                                                std::span<const std::string_view> names, const Context& context,
                                                const QString& view, std::span<const double> insertFrom)
{
    bool created = false;
    Record& r = records_.touch(key, context.generation, &created);
    const double now = context.now ? context.now->seconds : 0;
    const bool animates = context.animation && context.now;
    auto name = [&](std::size_t i) {
        return i < names.size() ? QString::fromUtf8(names[i].data(), qsizetype(names[i].size())) : QString::number(i);
    };
    auto record = [&](std::size_t i, double from, double to) {
        if (!recording_) return;
        log_.push_back({view, name(i), from, to, animates ? context.animation : std::nullopt,
                        Instant{context.now ? context.now->seconds : 0}});
    };

    // A new record, or one whose value count changed, jumps to the target. Only a new record with
    // an active animation and a matching insertFrom animates in from insertFrom.
    if (created || r.target.size() != target.size()) {
        r.target.assign(target.begin(), target.end());
        r.deltas.clear();
        if (created && animates && insertFrom.size() == target.size()) {
            Delta d{std::vector<double>(target.size()), *context.animation, now,
                    now + context.animation->settlingDuration()};
            for (std::size_t i = 0; i < target.size(); ++i) {
                d.delta[i] = target[i] - insertFrom[i];
                if (d.delta[i] != 0) record(i, insertFrom[i], target[i]);
            }
            r.deltas.push_back(std::move(d));
        }
    } else if (!std::equal(target.begin(), target.end(), r.target.begin())) {
        computePresented(r, now);
        // Captured before the new delta is added, so the log records what was on screen when the
        // change was made.
        const std::vector<double> before = r.presented;
        if (animates) {
            Delta d{std::vector<double>(target.size()), *context.animation, now,
                    now + context.animation->settlingDuration()};
            for (std::size_t i = 0; i < target.size(); ++i) d.delta[i] = target[i] - r.target[i];
            r.deltas.push_back(std::move(d));
        } else {
            // Without an animation, the changed values jump: zeroing their share in running deltas
            // leaves other values still animating.
            for (std::size_t i = 0; i < target.size(); ++i)
                if (target[i] != r.target[i])
                    for (Delta& d : r.deltas) d.delta[i] = 0;
        }
        for (std::size_t i = 0; i < target.size(); ++i)
            if (target[i] != r.target[i]) record(i, before[i], target[i]);
        r.target.assign(target.begin(), target.end());
    }

    // Finished animations (and ones that no longer move anything) leave the record.
    std::erase_if(r.deltas, [&](const Delta& d) {
        // With no clock every delta is dropped, so the plain target is returned.
        return !context.now || now >= d.end ||
               std::all_of(d.delta.begin(), d.delta.end(), [](double v) { return v == 0; });
    });
    if (!r.deltas.empty()) running_ = true;
    computePresented(r, now);
    return r.presented;
}

std::span<const double> AnimationStore::present(std::uint64_t key, double target, std::string_view name,
                                                const Context& context, const QString& view,
                                                std::optional<double> insertFrom)
{
    // The single-value form wraps its arguments as one-element spans; without insertFrom it passes
    // an empty span, so a new record does not animate in.
    const double from = insertFrom.value_or(0);
    return present(key, std::span<const double>(&target, 1), std::span<const std::string_view>(&name, 1), context, view,
                   insertFrom ? std::span<const double>(&from, 1) : std::span<const double>());
}

bool AnimationStore::isSettled(std::uint64_t key) const
{
    const Record* r = records_.find(key);
    return !r || r->deltas.empty();
}

std::optional<std::vector<double>> AnimationStore::target(std::uint64_t key) const
{
    const Record* r = records_.find(key);
    if (!r) return std::nullopt;
    return r->target;
}

void AnimationStore::settle(std::uint64_t key)
{
    if (Record* r = records_.find(key)) {
        r->deltas.clear();
        r->presented = r->target;
    }
}

} // namespace lq::ui::internal
