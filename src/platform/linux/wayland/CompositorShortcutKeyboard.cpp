/*
 * Turns a compositor's reports about its bindings into key events for taps and into calls on the
 * grab observer. grabKey and ungrabKey count holders through held_, and ask the subclass to bind
 * or unbind only when held_ says so. byName_ holds the names bound now and givenBack_ the names
 * released. pressed looks a name up in either map and replays its combination to each live,
 * enabled tap. refused drops a binding and tells the observer; moved only logs and reports.
 */
#include "platform/linux/wayland/CompositorShortcutKeyboard.h"

#include <algorithm>

namespace lq {

// A tap's state, shared with the keyboard: either may go first.
struct CompositorShortcutKeyboard::TapState {
    EventTap::Callback callback;
    bool enabled = true;
    // Cleared by the Tap's destructor or invalidate, from either side. pressed then sweeps the
    // state out of taps_, and the shared pointer keeps it alive until that sweep.
    bool valid = true;
};

class CompositorShortcutKeyboard::Tap final : public EventTap {
public:
    explicit Tap(std::shared_ptr<TapState> state) : state_(std::move(state)) {}
    ~Tap() override { state_->valid = false; }
    void enable(bool enabled) override { state_->enabled = enabled; }
    bool isEnabled() const override { return state_->enabled; }
    bool isValid() const override { return state_->valid; }
    void invalidate() override { state_->valid = false; }

private:
    std::shared_ptr<TapState> state_;
};

CompositorShortcutKeyboard::CompositorShortcutKeyboard(KeyboardEvents& keys, const QString& logName)
    : log_(logName), keys_(keys)
{
}

CompositorShortcutKeyboard::~CompositorShortcutKeyboard() = default;

std::vector<QString> CompositorShortcutKeyboard::boundNow() const
{
    std::vector<QString> names;
    // Names come out in the map's sorted order.
    for (const auto& [name, combination] : byName_) names.push_back(name);
    return names;
}

bool CompositorShortcutKeyboard::grabKey(std::uint16_t keyCode, std::uint64_t flags)
{
    const KeyCombination combination = KeyCombination::of(keyCode, flags);
    const auto name = nameFor(combination);
    if (!name) return false;
    // A false hold means the combination is already bound for an earlier holder (the header's
    // Escape held twice), so the grab succeeds without binding again.
    if (!held_.hold(combination)) return true;
    byName_[*name] = combination;
    // A rebound name stops counting as given back.
    givenBack_.erase(*name);
    bind(*name, combination);
    return true;
}

void CompositorShortcutKeyboard::ungrabKey(std::uint16_t keyCode, std::uint64_t flags)
{
    const KeyCombination combination = KeyCombination::of(keyCode, flags);
    const auto name = nameFor(combination);
    // Only a release that held_ confirms unbinds. The name moves to givenBack_ so that a press
    // already on its way still reaches the taps.
    if (!name || !held_.release(combination)) return;
    byName_.erase(*name);
    givenBack_[*name] = combination;
    unbind(*name);
}

void CompositorShortcutKeyboard::pressed(const QString& name)
{
    const auto found = byName_.find(name);
    const auto givenBack = givenBack_.find(name);
    if (found == byName_.end() && givenBack == givenBack_.end()) return;
    const KeyCombination combination = found != byName_.end() ? found->second : givenBack->second;
    // The compositor reports a press once and keeps the keys: the taps see the press and release.
    std::erase_if(taps_, [](const auto& tap) { return !tap->valid; });
    // Looping over a copy keeps the loop sound if a callback creates a tap, which appends to
    // taps_. valid is checked again because a callback may invalidate another tap.
    const auto taps = taps_;
    // Every tap sees the key-down before any tap sees the key-up.
    for (EventType kind : {EventType::keyDown, EventType::keyUp})
        for (const auto& tap : taps)
            if (tap->valid && tap->enabled) tap->callback(kind, KeyEvent{kind, combination.keyCode, combination.flags});
}

void CompositorShortcutKeyboard::refused(const QString& name, const QString& reason)
{
    const auto found = byName_.find(name);
    if (found == byName_.end()) return;
    const KeyCombination combination = found->second;
    byName_.erase(found);
    // The refused name leaves byName_ but does not enter givenBack_, so later reports of its
    // presses are ignored.
    held_.forget(combination);
    log_.error(reason);
    if (observer_.onRefused) observer_.onRefused(combination.keyCode, combination.flags, reason);
}

void CompositorShortcutKeyboard::moved(const QString& name, KeyCombination to)
{
    const auto found = byName_.find(name);
    // byName_ keeps the old combination, so presses still replay the keys first bound.
    if (found == byName_.end() || found->second == to) return;
    const KeyCombination from = found->second;
    log_.info(QStringLiteral("The desktop's shortcut settings moved %1 to other keys").arg(name));
    if (observer_.onMoved) observer_.onMoved(from.keyCode, from.flags, to.keyCode, to.flags);
}

std::unique_ptr<EventTap> CompositorShortcutKeyboard::createTap(EventTapLocation, EventTapOptions, EventMask mask,
                                                                EventTap::Callback callback)
{
    // A tap that does not ask for key-down gets no tap at all (nullptr).
    if (!(mask & eventMaskBit(EventType::keyDown))) return nullptr;
    auto state = std::make_shared<TapState>();
    state->callback = std::move(callback);
    taps_.push_back(state);
    return std::make_unique<Tap>(state);
}

} // namespace lq
