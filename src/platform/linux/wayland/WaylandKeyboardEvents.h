#pragma once
// Keyboard events in a Wayland session: synthetic keys go to the compositor (a virtual keyboard
// on wlroots, fake input on KWin: WaylandKeySender), since X11's XTEST reaches only Xwayland's
// windows. Taps, grabs and Input Monitoring stay the X11 keyboard's (Xwayland's), which the
// session's shortcuts build on.
//
// A key-down presses exactly the modifiers its flags name and a key-up releases them. On a
// virtual keyboard the user's own held modifiers (the shortcut's Super) are not part of that
// keyboard's state: they are lifted for our key and not pressed again, as on X11. Without a
// sender (GNOME: no protocol without the portal's consent dialog) nothing is posted, and
// syntheticKeysAvailability() says why. Secure input cannot be told on Wayland (no client learns
// of another's password field) and reads false.

#include "platform/KeyboardEvents.h"
#include "platform/linux/wayland/WaylandKeySender.h"

#include <QString>

#include <map>
#include <mutex>

namespace lq {

class WaylandKeyboardEvents final : public KeyboardEvents {
public:
    /// `sender` may be null: no synthetic keys here, for `reason`.
    WaylandKeyboardEvents(KeyboardEvents& x11, WaylandKeySender* sender, QString reason = {});

    std::unique_ptr<EventTap> createTap(EventTapLocation location, EventTapOptions options, EventMask mask,
                                        EventTap::Callback callback) override;
    std::optional<EventSource> createEventSource(EventSourceState state) override;
    std::optional<KeyEvent> createKeyboardEvent(const std::optional<EventSource>& source, std::uint16_t keyCode,
                                                bool keyDown) override;
    std::optional<ScrollWheelEvent> createScrollWheelEvent(const std::optional<EventSource>& source,
                                                           std::int32_t wheelCount, std::int32_t deltaLines) override;
    void post(const KeyEvent& event, EventTapLocation location) override;
    void post(const ScrollWheelEvent& event, EventTapLocation location) override;
    Availability availability() const override;
    Availability syntheticKeysAvailability() const override;
    bool preflightListenEventAccess() override;
    bool requestListenEventAccess() override;
    std::uint64_t editingModifier() const override;
    bool isSecureEventInputEnabled() const override;
    bool grabKey(std::uint16_t keyCode, std::uint64_t flags) override;
    void ungrabKey(std::uint16_t keyCode, std::uint64_t flags) override;
    void observeGrabs(GrabObserver observer) override { x11_.observeGrabs(std::move(observer)); }

private:
    KeyboardEvents& x11_;
    WaylandKeySender* sender_;
    QString reason_;
    std::mutex mutex_;
    /// Modifier keysyms pressed by key-downs, released with their key-ups; under mutex_.
    std::map<std::uint32_t, int> heldModifiers_;
};

} // namespace lq
