/*
 * Simulates the platform's keyboard event services for tests. Taps sit in a registry of weak
 * pointers. Keys the script presses, or keys the program posts, run through the matching taps in
 * order before the frontmost application gets them. Each SimEventTap handle shares a TapState with
 * the registry, and the desktop's mutex guards the shared fields. That lock is released before tap
 * callbacks and delivery observers run, so they can call back into this object. Keys that reach an
 * application are published to delivery observers, which the simulated global key monitors build
 * on.
 */
#include "platform/sim/SimKeyboardEvents.h"

#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPermissions.h"

#include <algorithm>
#include <atomic>

namespace lq {

// Only the handle owns this state strongly, so the registry's weak pointer expires once the
// program drops the handle.
struct SimKeyboardEvents::TapState {
    EventTapLocation location = EventTapLocation::hid;
    EventTapOptions options = EventTapOptions::defaultTap;
    EventMask mask = 0;
    EventTap::Callback callback;
    /// Creation order; later taps sit at the head, in front of earlier ones.
    int order = 0;
    // These are atomic because the handle reads and writes them without taking the desktop's
    // mutex.
    std::atomic<bool> enabled{true};
    std::atomic<bool> valid{true};
};

namespace {

class SimEventTap final : public EventTap {
public:
    explicit SimEventTap(std::shared_ptr<SimKeyboardEvents::TapState> state) : state_(std::move(state)) {}
    // Dispatch can still hold a strong reference in its chain, so marking the state invalid here
    // makes that dispatch skip the tap.
    ~SimEventTap() override { invalidate(); }

    void enable(bool enabled) override
    {
        // Once a tap is invalid, it stays disabled; enabling it does nothing.
        if (state_->valid) state_->enabled = enabled;
    }
    bool isEnabled() const override { return state_->valid && state_->enabled; }
    bool isValid() const override { return state_->valid; }
    void invalidate() override
    {
        state_->valid = false;
        state_->enabled = false;
    }

private:
    std::shared_ptr<SimKeyboardEvents::TapState> state_;
};

} // namespace

SimKeyboardEvents::SimKeyboardEvents(SimDesktop& desktop) : desktop_(desktop) {}

SimKeyboardEvents::~SimKeyboardEvents() = default;

std::unique_ptr<EventTap> SimKeyboardEvents::createTap(EventTapLocation location, EventTapOptions options,
                                                       EventMask mask, EventTap::Callback callback)
{
    std::lock_guard lock(desktop_.mutex());
    // Creation returns null without Input Monitoring, or when the script makes creation fail at
    // this tap's location.
    if (!desktop_.permissions().isGranted(SimPermission::inputMonitoring)) return nullptr;
    if (location == EventTapLocation::hid ? hidTapFails_ : sessionTapFails_) return nullptr;
    auto state = std::make_shared<TapState>();
    state->location = location;
    state->options = options;
    state->mask = mask;
    state->callback = std::move(callback);
    // The counter starts at 1 and only grows, so a larger order always means a newer tap. The
    // counter is also what tapsCreated reports.
    state->order = ++tapsCreated_;
    // Expired entries belong to destroyed handles and are pruned only here, when the next tap is
    // created.
    std::erase_if(taps_, [](const auto& tap) { return tap.expired(); });
    taps_.push_back(state);
    return std::make_unique<SimEventTap>(std::move(state));
}

std::optional<EventSource> SimKeyboardEvents::createEventSource(EventSourceState state)
{
    std::lock_guard lock(desktop_.mutex());
    // While creation is scripted to fail, sources and every kind of event come back as nullopt.
    if (eventCreationFails_) return std::nullopt;
    return EventSource{state};
}

std::optional<KeyEvent> SimKeyboardEvents::createKeyboardEvent(const std::optional<EventSource>& source,
                                                               std::uint16_t keyCode, bool keyDown)
{
    std::lock_guard lock(desktop_.mutex());
    if (eventCreationFails_) return std::nullopt;
    // Events start with the modifiers held in the source's state; a private state holds none.
    const bool privateState = source && source->state == EventSourceState::privateState;
    return KeyEvent{keyDown ? EventType::keyDown : EventType::keyUp, keyCode, privateState ? 0 : heldModifiers_, source};
}

std::optional<ScrollWheelEvent> SimKeyboardEvents::createScrollWheelEvent(const std::optional<EventSource>& source,
                                                                          std::int32_t wheelCount, std::int32_t deltaLines)
{
    std::lock_guard lock(desktop_.mutex());
    if (eventCreationFails_) return std::nullopt;
    // The default point places the scroll, so dispatchScroll targets whichever window lies at that
    // point.
    return ScrollWheelEvent{wheelCount, deltaLines, QPointF(), source};
}

void SimKeyboardEvents::post(const KeyEvent& event, EventTapLocation location)
{
    {
        std::lock_guard lock(desktop_.mutex());
        // The event is recorded under the lock when it is posted, so postedKeyEvents keeps the
        // order of post calls even before the main thread dispatches them.
        postedKeys_.push_back(event);
    }
    // Dispatch runs later on the main thread through the captured `this`, so this object has to
    // exist when the queued call runs.
    desktop_.postToMain([this, event, location] { dispatchKey(event, location); });
}

void SimKeyboardEvents::post(const ScrollWheelEvent& event, EventTapLocation)
{
    {
        std::lock_guard lock(desktop_.mutex());
        ++scrollEventsPosted_;
    }
    // The location is ignored: scroll events skip the taps and go straight to the window under the
    // event's point.
    desktop_.postToMain([this, event] { dispatchScroll(event); });
}

bool SimKeyboardEvents::preflightListenEventAccess()
{
    // This only reads the permission; unlike requestListenEventAccess, it never prompts.
    return desktop_.permissions().isGranted(SimPermission::inputMonitoring);
}

bool SimKeyboardEvents::requestListenEventAccess()
{
    std::lock_guard lock(desktop_.mutex());
    const bool granted = desktop_.permissions().isGranted(SimPermission::inputMonitoring);
    // When access is not granted, the prompt is raised but the call still returns false. A grant
    // given at the prompt only shows on a later call.
    if (!granted) desktop_.permissions().promptLocked(SimPermission::inputMonitoring);
    return granted;
}

// Runs the event through the taps that see it (HID taps before session taps, the newest tap of a
// location first), then hands it to the frontmost application. Main thread; no lock is held
// while a tap's callback runs.
bool SimKeyboardEvents::dispatchKey(const KeyEvent& original, EventTapLocation enteredAt)
{
    // Matching taps are copied as strong references under the lock. The lock can then be released
    // for the callbacks, and a tap destroyed meanwhile stays alive until this loop ends.
    std::vector<std::shared_ptr<TapState>> chain;
    {
        std::lock_guard lock(desktop_.mutex());
        for (const auto& weak : taps_) {
            auto tap = weak.lock();
            // A key entering at the HID location reaches both HID and session taps. A key posted
            // at the session location skips HID taps. The tap's mask must also contain the event's
            // type.
            if (tap && tap->valid && tap->location >= enteredAt && (tap->mask & eventMaskBit(original.type)))
                chain.push_back(std::move(tap));
        }
    }
    // HID taps of order 1 and 3 plus a session tap of order 2 run in the order 3, 1, 2.
    std::sort(chain.begin(), chain.end(), [](const auto& a, const auto& b) {
        if (a->location != b->location) return a->location < b->location;
        return a->order > b->order;
    });
    KeyEvent event = original;
    for (const auto& tap : chain) {
        // This is checked again because an earlier callback may have disabled or invalidated this
        // tap.
        if (!tap->valid || !tap->enabled) continue;
        auto result = tap->callback(event.type, event);
        // A listen-only tap sees the event, but its result is ignored, even a null one.
        if (tap->options == EventTapOptions::listenOnly) continue;
        // A null result from an active tap swallows the key: no application gets it, observers are
        // not told, and the caller sees false.
        if (!result) return false;
        // Later taps and the application see the event as this tap changed it.
        event = *result;
    }
    std::optional<std::int32_t> receiver;
    {
        std::lock_guard lock(desktop_.mutex());
        const auto front = desktop_.frontmostPidLocked();
        // With no frontmost application the result is still true, although nobody receives the key
        // and observers are not told.
        if (!front) return true;
        // A frontmost application that is not running receives nothing, and the result is still
        // true.
        if (auto* app = desktop_.applicationLocked(*front); app && app->isRunningLocked()) {
            app->deliverKeyLocked(event);
            receiver = *front;
        }
    }
    // Observers run after the lock is released, and they get the event as the taps left it.
    if (receiver) delivered_.notify(event, *receiver);
    return true;
}

Subscription SimKeyboardEvents::observeDeliveries(std::function<void(const KeyEvent& event, std::int32_t pid)> observer)
{
    return delivered_.observe(std::move(observer));
}

void SimKeyboardEvents::dispatchScroll(const ScrollWheelEvent& event)
{
    // Scroll delivery happens entirely under the lock. A point with no window under it drops the
    // event.
    std::lock_guard lock(desktop_.mutex());
    const SimWindowRecord* window = desktop_.windowAtLocked(event.location);
    if (!window) return;
    if (auto* app = desktop_.applicationLocked(window->pid)) app->scrollAtLocked(event.location, event.deltaLines, window->element);
}

bool SimKeyboardEvents::pressKey(std::uint16_t keyCode, std::uint64_t flags)
{
    const bool delivered = keyDown(keyCode, flags);
    keyUp(keyCode, flags);
    return delivered;
}

bool SimKeyboardEvents::keyDown(std::uint16_t keyCode, std::uint64_t flags)
{
    // insert reports no insertion for a key code already down, so a second keyDown of the same
    // code without a keyUp in between is marked as a repeat.
    const bool repeat = !keysDown_.insert(keyCode).second;
    // Keys the script presses enter at the HID location with no source, so every matching tap sees
    // them.
    return dispatchKey(KeyEvent{EventType::keyDown, keyCode, flags, std::nullopt, repeat}, EventTapLocation::hid);
}

bool SimKeyboardEvents::keyUp(std::uint16_t keyCode, std::uint64_t flags)
{
    // The key code is erased before dispatch, so the next keyDown counts as a fresh press even if
    // a tap swallows this key-up.
    keysDown_.erase(keyCode);
    return dispatchKey(KeyEvent{EventType::keyUp, keyCode, flags, std::nullopt}, EventTapLocation::hid);
}

bool SimKeyboardEvents::isSecureEventInputEnabled() const
{
    std::lock_guard lock(desktop_.mutex());
    return secureEventInput_;
}

namespace {

std::uint64_t combination(std::uint16_t keyCode, std::uint64_t flags)
{
    constexpr std::uint64_t modifiers =
        EventFlags::maskCommand | EventFlags::maskShift | EventFlags::maskControl | EventFlags::maskAlternate;
    // The key code goes into the upper 32 bits and only the four modifier bits into the lower
    // bits. Any other flag bits are dropped, so the same key with Command plus any other flag bit
    // maps to the same value as the key with Command alone.
    return (std::uint64_t(keyCode) << 32) | (flags & modifiers);
}

} // namespace

bool SimKeyboardEvents::grabKey(std::uint16_t keyCode, std::uint64_t flags)
{
    std::lock_guard lock(desktop_.mutex());
    // Only a combination held elsewhere is refused. Grabbing a combination already grabbed
    // succeeds again and still leaves a single entry.
    if (heldElsewhere_.contains(combination(keyCode, flags))) return false;
    grabbed_.insert(combination(keyCode, flags));
    return true;
}

void SimKeyboardEvents::ungrabKey(std::uint16_t keyCode, std::uint64_t flags)
{
    std::lock_guard lock(desktop_.mutex());
    grabbed_.erase(combination(keyCode, flags));
}

void SimKeyboardEvents::setHeldByAnotherApplication(std::uint16_t keyCode, std::uint64_t flags, bool held)
{
    std::lock_guard lock(desktop_.mutex());
    if (held)
        heldElsewhere_.insert(combination(keyCode, flags));
    else
        heldElsewhere_.erase(combination(keyCode, flags));
}

bool SimKeyboardEvents::isGrabbed(std::uint16_t keyCode, std::uint64_t flags) const
{
    std::lock_guard lock(desktop_.mutex());
    return grabbed_.contains(combination(keyCode, flags));
}

void SimKeyboardEvents::setSecureEventInput(bool enabled)
{
    std::lock_guard lock(desktop_.mutex());
    secureEventInput_ = enabled;
}

Availability SimKeyboardEvents::syntheticKeysAvailability() const
{
    std::lock_guard lock(desktop_.mutex());
    return syntheticKeys_;
}

void SimKeyboardEvents::setSyntheticKeys(Availability availability)
{
    std::lock_guard lock(desktop_.mutex());
    syntheticKeys_ = std::move(availability);
}

void SimKeyboardEvents::setHeldModifiers(std::uint64_t flags)
{
    std::lock_guard lock(desktop_.mutex());
    heldModifiers_ = flags;
}

void SimKeyboardEvents::setTapCreationFails(EventTapLocation location, bool fails)
{
    std::lock_guard lock(desktop_.mutex());
    if (location == EventTapLocation::hid) hidTapFails_ = fails;
    else sessionTapFails_ = fails;
}

void SimKeyboardEvents::setEventCreationFails(bool fails)
{
    std::lock_guard lock(desktop_.mutex());
    eventCreationFails_ = fails;
}

// Taps are disabled under the lock, then told without it. Taps that are already disabled or
// invalid are not told, and a tap's mask does not filter this notice.
void SimKeyboardEvents::notifyDisabled(EventType type)
{
    std::vector<std::shared_ptr<TapState>> disabled;
    {
        std::lock_guard lock(desktop_.mutex());
        for (const auto& weak : taps_) {
            auto tap = weak.lock();
            if (tap && tap->valid && tap->enabled) {
                tap->enabled = false;
                disabled.push_back(std::move(tap));
            }
        }
    }
    // Each callback gets an event of the notice's type with key code 0 and no flags.
    for (const auto& tap : disabled) tap->callback(type, KeyEvent{type, 0, 0, std::nullopt});
}

void SimKeyboardEvents::disableTapsByTimeout() { notifyDisabled(EventType::tapDisabledByTimeout); }

void SimKeyboardEvents::disableTapsByUserInput() { notifyDisabled(EventType::tapDisabledByUserInput); }

void SimKeyboardEvents::invalidateAllTaps()
{
    // Unlike disabling, invalidation calls no callbacks.
    std::lock_guard lock(desktop_.mutex());
    for (const auto& weak : taps_) {
        if (auto tap = weak.lock()) {
            tap->valid = false;
            tap->enabled = false;
        }
    }
}

// This counts only taps whose handles still exist and that are still valid. tapsCreated also
// counts taps that were destroyed or invalidated.
int SimKeyboardEvents::validTapCount() const
{
    std::lock_guard lock(desktop_.mutex());
    return int(std::count_if(taps_.begin(), taps_.end(), [](const auto& weak) {
        auto tap = weak.lock();
        return tap && tap->valid;
    }));
}

int SimKeyboardEvents::tapsCreated() const
{
    std::lock_guard lock(desktop_.mutex());
    return tapsCreated_;
}

int SimKeyboardEvents::scrollEventsPosted() const
{
    std::lock_guard lock(desktop_.mutex());
    return scrollEventsPosted_;
}

std::vector<KeyEvent> SimKeyboardEvents::postedKeyEvents() const
{
    std::lock_guard lock(desktop_.mutex());
    // A copy is returned, so the caller can inspect it while other threads keep posting.
    return postedKeys_;
}

} // namespace lq
