#pragma once
// Quartz event services for keyboard and scroll events: the process-wide event tap that sees
// every key of the session, synthesised key and scroll-wheel events posted to other
// applications, and the Input Monitoring (listen-event) preflight and request.
//
// Key codes are macOS virtual key codes, named in VirtualKeys.h; flags are the event flag
// masks below. Event locations are in window-server space (origin upper left, y down).

#include "platform/Availability.h"

#include <QPointF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace lq {

/// Event types as the tap callback receives them.
enum class EventType : std::uint32_t {
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    scrollWheel = 22,
    tapDisabledByTimeout = 0xFFFFFFFE,
    tapDisabledByUserInput = 0xFFFFFFFF,
};

/// Event flag masks.
namespace EventFlags {
inline constexpr std::uint64_t maskAlphaShift = 0x10000; ///< Caps Lock
inline constexpr std::uint64_t maskShift = 0x20000;
inline constexpr std::uint64_t maskControl = 0x40000;
inline constexpr std::uint64_t maskAlternate = 0x80000; ///< Option
inline constexpr std::uint64_t maskCommand = 0x100000;
inline constexpr std::uint64_t maskNumericPad = 0x200000;
inline constexpr std::uint64_t maskHelp = 0x400000;
inline constexpr std::uint64_t maskSecondaryFn = 0x800000;
/// The low bits that tell which physical key of a pair is held; masked off to compare modifiers.
inline constexpr std::uint64_t deviceDependent = 0xFFFF;
} // namespace EventFlags

/// Where an event enters the system (and which taps see it): a tap sees events that enter at its
/// own location or at an earlier one (HID comes before session).
enum class EventTapLocation : std::uint32_t { hid = 0, session = 1, annotatedSession = 2 };

/// Whose modifier state a synthesised event starts from.
enum class EventSourceState : std::int32_t { privateState = -1, combinedSession = 0, hidSystem = 1 };

/// An active tap may change or swallow events; a listen-only tap only observes them.
enum class EventTapOptions : std::uint32_t { defaultTap = 0, listenOnly = 1 };

/// Bit mask of event types, 1 << type (key-down and key-up: 0xC00).
using EventMask = std::uint64_t;
constexpr EventMask eventMaskBit(EventType type) { return EventMask(1) << static_cast<std::uint32_t>(type); }

struct EventSource {
    EventSourceState state = EventSourceState::combinedSession;
};

/// A keyboard event (key-down or key-up) as created, posted or seen by a tap.
struct KeyEvent {
    EventType type = EventType::keyDown;
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;
    std::optional<EventSource> source{};
    /// A key-down the keyboard repeats while the key is held (X11 reports these as such).
    bool isAutoRepeat = false;
    /// Seen by a tap, posted by this process (where the window system shows such keys to taps).
    bool isSynthetic = false;

    bool isKeyDown() const { return type == EventType::keyDown; }
};

/// A scroll-wheel event in line units.
struct ScrollWheelEvent {
    std::int32_t wheelCount = 1;
    /// Lines on the vertical wheel; negative scrolls the content down (towards its end).
    std::int32_t deltaLines = 0;
    /// Where the event is delivered: the view under this point receives it.
    QPointF location;
    std::optional<EventSource> source;
};

/// A process-wide event tap. The callback runs on the main thread for every event of the tap's
/// mask (and for the two tap-disabled notifications); it returns the event to deliver, possibly
/// changed, or none to swallow it (ignored for listen-only taps).
class EventTap {
public:
    EventTap(const EventTap&) = delete;
    EventTap& operator=(const EventTap&) = delete;
    using Callback = std::function<std::optional<KeyEvent>(EventType type, const KeyEvent& event)>;

    virtual ~EventTap() = default;
    /// Enables or disables delivery to the callback; a disabled tap lets events pass unseen.
    virtual void enable(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    /// Whether the tap's port is still valid; an invalid tap never becomes valid again.
    virtual bool isValid() const = 0;
    /// Invalidates the port (the tap stops for good). Destroying the tap does the same.
    virtual void invalidate() = 0;

protected:
    EventTap() = default;
};

class KeyboardEvents {
public:
    KeyboardEvents(const KeyboardEvents&) = delete;
    KeyboardEvents& operator=(const KeyboardEvents&) = delete;
    virtual ~KeyboardEvents() = default;

    /// Creates a tap inserted at the head of the location's taps, enabled; none when the system
    /// refuses (usually Input Monitoring is missing). The tap keeps working until invalidated or
    /// destroyed.
    virtual std::unique_ptr<EventTap> createTap(EventTapLocation location, EventTapOptions options, EventMask mask,
                                                EventTap::Callback callback) = 0;

    /// An event source; none when the system cannot make one.
    virtual std::optional<EventSource> createEventSource(EventSourceState state) = 0;
    /// A key-down or key-up event for a virtual key, its flags taken from the source's state;
    /// none when it cannot be created.
    virtual std::optional<KeyEvent> createKeyboardEvent(const std::optional<EventSource>& source, std::uint16_t keyCode,
                                                        bool keyDown) = 0;
    /// A scroll-wheel event in line units; none when it cannot be created.
    virtual std::optional<ScrollWheelEvent> createScrollWheelEvent(const std::optional<EventSource>& source,
                                                                   std::int32_t wheelCount, std::int32_t deltaLines) = 0;
    /// Posts an event into the event stream at `location`; it reaches the taps from there on and
    /// then the application with the keyboard focus (the view under its location, for scrolling).
    /// Callable from any thread; returns at once.
    virtual void post(const KeyEvent& event, EventTapLocation location) = 0;
    virtual void post(const ScrollWheelEvent& event, EventTapLocation location) = 0;

    /// Whether this desktop lets an application watch and send keys at all (an X11 display with
    /// RECORD and XTEST on Linux). Where it is missing, taps and synthetic events are refused.
    virtual Availability availability() const { return Availability::here(); }

    /// Whether synthetic keys reach other applications here (a Wayland compositor without a
    /// virtual keyboard refuses them): where missing, post() sends nothing and the selection is
    /// read without a copy key.
    virtual Availability syntheticKeysAvailability() const { return Availability::here(); }

    /// Input Monitoring: whether this process may listen to events (never asks the user).
    virtual bool preflightListenEventAccess() = 0;
    /// Asks the user for Input Monitoring when it is missing; the answer is the state now.
    virtual bool requestListenEventAccess() = 0;

    /// The modifier flag of the platform's editing keys (copy, paste, cut, undo, select all):
    /// Command here, Control where applications edit with Control. Synthetic copies and pastes
    /// carry exactly this flag, and the user's own copies are recognised by it.
    virtual std::uint64_t editingModifier() const { return EventFlags::maskCommand; }

    /// Whether some application has secure event input on (a password field has the focus): keys
    /// synthesised now could land in it, so no copy or paste keystroke is sent. Platforms that
    /// cannot tell report false.
    virtual bool isSecureEventInputEnabled() const { return false; }

    /// Reserves a key combination (key code and flags) for this process where the window system
    /// gives each key to one client (X11): the keys of a global shortcut then reach no other
    /// application. False when another client holds the combination already. Where a tap
    /// swallows keys itself there is nothing to reserve, and the answer is true.
    virtual bool grabKey(std::uint16_t keyCode, std::uint64_t flags)
    {
        (void)keyCode;
        (void)flags;
        return true;
    }
    /// Gives a combination reserved with grabKey back.
    virtual void ungrabKey(std::uint16_t keyCode, std::uint64_t flags)
    {
        (void)keyCode;
        (void)flags;
    }

    /// What a desktop that settles reservations later (a compositor asked off the main thread)
    /// tells afterwards, on the main thread. There grabKey answers true at once.
    struct GrabObserver {
        /// The desktop refused a combination, or took it away later (another program has it now):
        /// it is no longer reserved, and `reason` says why in the user's words.
        std::function<void(std::uint16_t keyCode, std::uint64_t flags, const QString& reason)> onRefused;
        /// The user gave a reserved combination other keys in the desktop's own shortcut settings;
        /// it still fires under its old keys until the new ones are reserved.
        std::function<void(std::uint16_t keyCode, std::uint64_t flags, std::uint16_t newKeyCode, std::uint64_t newFlags)> onMoved;
    };
    /// Replaces the observer. Where every answer comes with grabKey there is nothing to tell.
    virtual void observeGrabs(GrabObserver observer) { (void)observer; }

protected:
    KeyboardEvents() = default;
};

} // namespace lq
