#pragma once
// Transactions: how the changes made by one piece of code are shown. State written inside
// withAnimation(curve, ...) animates every animatable value that changes because of it (opacity,
// scale, offsets, fixed frames, Animated values, transitions, scrolling); state written outside any
// animation, or inside withAnimation(std::nullopt, ...), changes at once.
//
//     withAnimation(Animation::easeOut(0.3), [&] { intensity.set(0.8); });
//     withAnimation(reduceMotion ? std::nullopt : std::optional(DSMotion::fade), [&] { ... });
//
// Changes made under different transactions before the next evaluation are shown separately: a
// host evaluates the pending changes before a change under another transaction is applied, so
// each keeps its own curve. A view's .animation(curve, value) declaration overrides the
// transaction inside that view whenever `value` changed; a transaction that disables animations
// overrides the declarations too.

#include "ui/Animation.h"

#include <functional>
#include <optional>

namespace lq::ui {

struct Transaction {
    std::optional<Animation> animation;
    /// Turns off the views' own .animation declarations for these changes.
    bool disablesAnimations = false;

    /// The transaction of the code running now (none outside withAnimation / withTransaction).
    static const Transaction& current();

    friend bool operator==(const Transaction&, const Transaction&) = default;
};

/// Runs `body` with `transaction` current; nested calls restore the outer one.
void withTransaction(const Transaction& transaction, const std::function<void()>& body);

/// Runs `body` so that the changes it makes animate with `animation` (none: no animation).
inline void withAnimation(std::optional<Animation> animation, const std::function<void()>& body)
{
    withTransaction(Transaction{animation, false}, body);
}

/// Runs `body` so that its changes are shown at once, whatever the views declare.
inline void withoutAnimation(const std::function<void()>& body)
{
    withTransaction(Transaction{std::nullopt, true}, body);
}

} // namespace lq::ui
