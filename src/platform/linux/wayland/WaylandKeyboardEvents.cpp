/*
 * Keyboard events for a Wayland session: taps, grabs, scroll-wheel events and the listen-access
 * checks go to the X11 keyboard, while key events are turned into keysyms and sent through the
 * WaylandKeySender. createKeyboardEvent builds an event only when synthetic keys are available and
 * some key of the keymap types the code's keysym. post then presses the event's modifiers before a
 * key-down and releases them all after the key-up. The modifiers held are counted in a map under a
 * mutex, so a modifier already down is not pressed a second time.
 */
#include "platform/linux/wayland/WaylandKeyboardEvents.h"

#include "platform/linux/common/X11KeyMap.h"

namespace lq {

WaylandKeyboardEvents::WaylandKeyboardEvents(KeyboardEvents& x11, WaylandKeySender* sender, QString reason)
    : x11_(x11), sender_(sender), reason_(std::move(reason))
{
}

std::unique_ptr<EventTap> WaylandKeyboardEvents::createTap(EventTapLocation location, EventTapOptions options,
                                                           EventMask mask, EventTap::Callback callback)
{
    return x11_.createTap(location, options, mask, std::move(callback));
}

Availability WaylandKeyboardEvents::syntheticKeysAvailability() const
{
    // Without a sender, the reason given at construction is reported; otherwise the sender
    // decides, for instance when the compositor refuses synthetic keys to this program.
    if (!sender_) return Availability::missing(reason_);
    return sender_->availability();
}

std::optional<EventSource> WaylandKeyboardEvents::createEventSource(EventSourceState state)
{
    // The source holds only its state; it is refused whenever synthetic keys cannot be sent.
    if (!syntheticKeysAvailability()) return std::nullopt;
    return EventSource{state};
}

std::optional<KeyEvent> WaylandKeyboardEvents::createKeyboardEvent(const std::optional<EventSource>& source,
                                                                  std::uint16_t keyCode, bool keyDown)
{
    // A key code with no keysym, or a keysym that no key types, gives no event, so post is not
    // handed a key it cannot send.
    const auto keysym = x11keys::keysymFor(keyCode);
    if (!syntheticKeysAvailability() || !keysym || !sender_->types(std::uint32_t(*keysym))) return std::nullopt;
    // The event keeps the X11 key code, not the keysym: post looks the keysym up again.
    return KeyEvent{.type = keyDown ? EventType::keyDown : EventType::keyUp, .keyCode = keyCode, .source = source};
}

std::optional<ScrollWheelEvent> WaylandKeyboardEvents::createScrollWheelEvent(const std::optional<EventSource>& source,
                                                                             std::int32_t wheelCount,
                                                                             std::int32_t deltaLines)
{
    return x11_.createScrollWheelEvent(source, wheelCount, deltaLines);
}

void WaylandKeyboardEvents::post(const KeyEvent& event, EventTapLocation)
{
    const auto keysym = x11keys::keysymFor(event.keyCode);
    // An event whose key code has no keysym, or one posted while synthetic keys are unavailable,
    // is dropped without a word.
    if (!keysym || !syntheticKeysAvailability()) return;
    // The lock spans the whole press or release, so the modifier counts and the keys sent stay in
    // step when posts come from several threads.
    std::lock_guard lock(mutex_);
    if (event.isKeyDown()) {
        const auto modifiers = x11keys::syntheticModifiers(event.flags);
        for (int i = 0; i < modifiers.count; ++i) {
            const auto modifier = std::uint32_t(modifiers.keysyms[i]);
            // Only a modifier's first count presses it: two key-downs both naming Shift send one
            // Shift press and leave its count at 2.
            if (heldModifiers_[modifier]++ == 0) sender_->key(modifier, true);
        }
        sender_->key(std::uint32_t(*keysym), true);
        return;
    }
    sender_->key(std::uint32_t(*keysym), false);
    // The modifiers a key-down pressed go up with its key-up, whatever flags the key-up names.
    for (const auto& [modifier, count] : heldModifiers_) sender_->key(modifier, false);
    // Clearing after the release resets every count, so the next key-down presses its own
    // modifiers afresh.
    heldModifiers_.clear();
}

void WaylandKeyboardEvents::post(const ScrollWheelEvent& event, EventTapLocation location) { x11_.post(event, location); }

Availability WaylandKeyboardEvents::availability() const { return x11_.availability(); }

bool WaylandKeyboardEvents::preflightListenEventAccess() { return x11_.preflightListenEventAccess(); }

bool WaylandKeyboardEvents::requestListenEventAccess() { return x11_.requestListenEventAccess(); }

std::uint64_t WaylandKeyboardEvents::editingModifier() const { return x11keys::editingModifier; }

bool WaylandKeyboardEvents::isSecureEventInputEnabled() const
{
    // Xwayland's keyboard grabs say nothing of native windows, and Wayland tells no client of
    // another's password field: it cannot be told here.
    return false;
}

bool WaylandKeyboardEvents::grabKey(std::uint16_t keyCode, std::uint64_t flags) { return x11_.grabKey(keyCode, flags); }

void WaylandKeyboardEvents::ungrabKey(std::uint16_t keyCode, std::uint64_t flags) { x11_.ungrabKey(keyCode, flags); }

} // namespace lq
