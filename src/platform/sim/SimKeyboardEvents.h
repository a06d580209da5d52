#pragma once
// Simulated Quartz event services. Event taps are kept in a registry; a key the user presses
// (pressKey, on the main thread) or an event this program posts (post, from any thread, delivered
// later on the main thread) runs through the enabled taps that see its location, head first,
// and then reaches the frontmost application, unless a tap swallowed it. Tap creation needs
// Input Monitoring; revoking it invalidates every tap.

#include "base/Notifier.h"
#include "platform/KeyboardEvents.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

namespace lq {

class SimDesktop;

class SimKeyboardEvents final : public KeyboardEvents {
public:
    explicit SimKeyboardEvents(SimDesktop& desktop);
    ~SimKeyboardEvents() override;

    std::unique_ptr<EventTap> createTap(EventTapLocation location, EventTapOptions options, EventMask mask,
                                        EventTap::Callback callback) override;
    std::optional<EventSource> createEventSource(EventSourceState state) override;
    std::optional<KeyEvent> createKeyboardEvent(const std::optional<EventSource>& source, std::uint16_t keyCode,
                                                bool keyDown) override;
    std::optional<ScrollWheelEvent> createScrollWheelEvent(const std::optional<EventSource>& source,
                                                           std::int32_t wheelCount, std::int32_t deltaLines) override;
    void post(const KeyEvent& event, EventTapLocation location) override;
    void post(const ScrollWheelEvent& event, EventTapLocation location) override;
    bool preflightListenEventAccess() override;
    bool requestListenEventAccess() override;
    bool isSecureEventInputEnabled() const override;
    Availability syntheticKeysAvailability() const override;
    bool grabKey(std::uint16_t keyCode, std::uint64_t flags) override;
    void ungrabKey(std::uint16_t keyCode, std::uint64_t flags) override;

    // --- Scripting --------------------------------------------------------------------------
    /// The user presses (down then up) a key with modifier flags, on the main thread. Returns
    /// whether the key-down reached the frontmost application.
    bool pressKey(std::uint16_t keyCode, std::uint64_t flags);
    /// A key-down of a key already down (no key-up since) is the keyboard's auto-repeat.
    bool keyDown(std::uint16_t keyCode, std::uint64_t flags);
    bool keyUp(std::uint16_t keyCode, std::uint64_t flags);
    /// Some application turns secure event input on (a password field is focused) or off.
    void setSecureEventInput(bool enabled);
    /// The desktop refuses synthetic keys (a Wayland desktop without a virtual keyboard), or
    /// takes them again.
    void setSyntheticKeys(Availability availability);
    /// Another application holds (or lets go of) a key combination: grabKey of it is refused.
    void setHeldByAnotherApplication(std::uint16_t keyCode, std::uint64_t flags, bool held);
    /// Whether this program holds the combination through grabKey.
    bool isGrabbed(std::uint16_t keyCode, std::uint64_t flags) const;
    /// Modifiers the user holds; events created from a session or HID source start with them.
    void setHeldModifiers(std::uint64_t flags);
    /// Tap creation at `location` fails although Input Monitoring is granted.
    void setTapCreationFails(EventTapLocation location, bool fails);
    /// Event sources (and so events) cannot be created.
    void setEventCreationFails(bool fails);
    /// The system disables every enabled tap and tells its callback (main thread).
    void disableTapsByTimeout();
    void disableTapsByUserInput();
    /// Every tap's port becomes invalid.
    void invalidateAllTaps();
    /// Taps created and still valid.
    int validTapCount() const;
    int tapsCreated() const;
    /// Scroll-wheel events posted, and the key events posted, in order.
    int scrollEventsPosted() const;
    std::vector<KeyEvent> postedKeyEvents() const;

    /// Sees every key event that reached an application (no tap swallowed it), with that
    /// application's process id, on the main thread after the application got it. What the
    /// simulated global key monitors are built on.
    [[nodiscard]] Subscription observeDeliveries(std::function<void(const KeyEvent& event, std::int32_t pid)> observer);

    struct TapState;

private:
    bool dispatchKey(const KeyEvent& event, EventTapLocation enteredAt);
    void dispatchScroll(const ScrollWheelEvent& event);
    void notifyDisabled(EventType type);

    SimDesktop& desktop_;
    std::vector<std::weak_ptr<TapState>> taps_;
    std::uint64_t heldModifiers_ = 0;
    bool hidTapFails_ = false;
    bool sessionTapFails_ = false;
    bool eventCreationFails_ = false;
    bool secureEventInput_ = false;
    Availability syntheticKeys_;
    int tapsCreated_ = 0;
    int scrollEventsPosted_ = 0;
    std::vector<KeyEvent> postedKeys_;
    std::unordered_set<std::uint16_t> keysDown_; // main thread
    /// Grabbed combinations, as (key code << 32 | flags).
    std::unordered_set<std::uint64_t> grabbed_;
    std::unordered_set<std::uint64_t> heldElsewhere_;
    Notifier<KeyEvent, std::int32_t> delivered_; // main thread
};

} // namespace lq
