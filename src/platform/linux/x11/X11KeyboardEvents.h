#pragma once
// Keyboard events on X11.
//
// - Taps watch the keys of the whole session through the RECORD extension, on a thread of their
//   own, and call back on the main thread. X11 lets no client change or swallow another client's
//   keys, so every tap is listen-only; the keys of global shortcuts are kept from applications by
//   grabbing them (grabKey), and the tap still sees them.
// - A key held down repeats: a key-down of a key that is already down carries isAutoRepeat.
// - Synthetic keys go through XTEST with exactly the modifiers the event's flags name: modifier
//   keys the user still holds (Super of the shortcut that started a capture) are released first,
//   so the application sees Control+C and not Super+Control+C. After the key-up they are pressed
//   again if the user still holds them (X11HeldKeys tells, from XInput2 raw events); never one
//   the user let go meanwhile, which would stay down.
// - The editing keys use Control (x11keys::editingModifier).
// - Taps see our own synthetic keys too (XTEST keys pass RECORD like any other): they arrive
//   marked isSynthetic.
// - Input Monitoring is granted wherever an X display is reachable; on a Wayland session without
//   X11 it is missing, with availability() saying why.
// - Secure input is what X11 can tell of it: another client holds the whole keyboard (password
//   prompts grab it so that no other client sees the keys typed).

#include "platform/HeldCombinations.h"
#include "platform/KeyboardEvents.h"
#include "platform/linux/x11/X11HeldKeys.h"

#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

typedef struct _XDisplay Display;

namespace lq {

class X11KeyboardEvents final : public KeyboardEvents {
public:
    /// Connects to the display named by $DISPLAY.
    X11KeyboardEvents();
    ~X11KeyboardEvents() override;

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
    bool preflightListenEventAccess() override;
    bool requestListenEventAccess() override;
    /// Probes with a keyboard grab of our own, released at once: refused while another client
    /// holds the keyboard. A grab of ours that is active at that moment (a registered shortcut
    /// still held down) ends with the probe, and its key-up reaches the application.
    bool isSecureEventInputEnabled() const override;
    std::uint64_t editingModifier() const override;

    /// Reserves a key combination for this process: it reaches no other application, with or
    /// without Caps Lock and Num Lock. False when the key has no X11 equivalent or another client
    /// holds the combination already. A combination reserved twice is given back by the second
    /// ungrabKey.
    bool grabKey(std::uint16_t keyCode, std::uint64_t flags) override;
    void ungrabKey(std::uint16_t keyCode, std::uint64_t flags) override;
    /// Whether this process holds the combination (its Command, Shift, Option and Control) through grabKey.
    bool isGrabbed(std::uint16_t keyCode, std::uint64_t flags) const;

private:
    class Tap;
    struct SyntheticKeys;
    /// An XTEST key event, announced to heldKeys_ as ours.
    void fakeKey(unsigned keycode, bool down);
    /// The modifier keys down on the core keyboard (X key codes).
    std::set<unsigned> modifierKeysDown() const;
    /// Releases the modifier keys the user holds, but `intended`, and follows them all.
    void setAsideUsersModifiers(const std::set<unsigned>& intended);
    /// Presses back the modifier keys the user held at the key-down and holds still.
    void restoreUsersModifiers();

    mutable std::mutex mutex_; ///< guards the display and the held modifiers
    Display* display_ = nullptr;
    QString unavailableReason_;
    /// Modifier keysyms pressed by synthetic key-downs, released with their key-ups.
    std::map<unsigned long, int> heldModifiers_;
    /// The user's modifier keys while a synthetic combination is out; guarded by mutex_.
    X11HeldKeys heldKeys_;
    /// Keys pressed back for the user, released through XTEST once the user has let go.
    std::set<unsigned> restored_;
    /// Combinations grabbed, with their holders; guarded by mutex_.
    HeldCombinations grabbed_;
    /// Our synthetic keys not yet seen by each live tap.
    std::shared_ptr<SyntheticKeys> synthetic_;
    std::thread drain_;
    std::atomic<bool> stopping_{false};
    int drainWakeFd_ = -1; // an eventfd that wakes the drain thread to stop
};

} // namespace lq
