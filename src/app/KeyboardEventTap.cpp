/*
 * Runs global shortcuts from a keyboard event tap. Registrations map an owner to a ShortcutKey,
 * and the first registration on a key also tries to reserve it. The tap callback matches key-down
 * and key-up events against the registry, swallows matches and posts the latest handler to the
 * main thread. Around it sit recovery from system disabling, a bounded rebuild cycle with back-off
 * then a 60 s last-resort retry, and a periodic re-creation. Grabs, refusals, held keys and
 * trigger times are shared state that registration, the callback and teardown must keep in step.
 */
#include "app/KeyboardEventTap.h"

#include "base/ComponentLog.h"
#include "base/Log.h"
#include "base/Main.h"
#include "platform/DesktopConventions.h"
#include "platform/InstallLocation.h"
#include "platform/Workspace.h"

#include <QtGlobal>

#include <algorithm>

namespace lq {

namespace {

// Every log line here goes through the component log tagged "GlobalShortcut".
constexpr auto tapLog = &componentLog<"GlobalShortcut">;

} // namespace

// Only the four shortcut modifiers survive. For example, Command plus Caps Lock gives just
// kCommand, so Caps Lock never stops a match.
std::uint32_t carbonModifiers(std::uint64_t eventFlags)
{
    std::uint32_t mask = 0;
    if (eventFlags & EventFlags::maskCommand) mask |= Shortcut::kCommand;
    if (eventFlags & EventFlags::maskShift) mask |= Shortcut::kShift;
    if (eventFlags & EventFlags::maskControl) mask |= Shortcut::kControl;
    if (eventFlags & EventFlags::maskAlternate) mask |= Shortcut::kOption;
    return mask;
}

// The inverse of carbonModifiers for those four bits; it is used to pass grab and ungrab requests
// back to the event layer.
std::uint64_t eventFlags(std::uint32_t carbonModifiers)
{
    std::uint64_t flags = 0;
    if (carbonModifiers & Shortcut::kCommand) flags |= EventFlags::maskCommand;
    if (carbonModifiers & Shortcut::kShift) flags |= EventFlags::maskShift;
    if (carbonModifiers & Shortcut::kControl) flags |= EventFlags::maskControl;
    if (carbonModifiers & Shortcut::kOption) flags |= EventFlags::maskAlternate;
    return flags;
}

KeyboardEventTap::KeyboardEventTap(KeyboardEvents& events, Workspace& workspace, Scheduler& scheduler)
    : events_(events), workspace_(workspace), scheduler_(scheduler)
{
    // The grab callbacks report raw event flags; converting them to Carbon masks makes the keys
    // comparable with the registry's ShortcutKey entries.
    events_.observeGrabs({
        .onRefused = [this](std::uint16_t keyCode, std::uint64_t flags,
                            const QString& reason) { grabRefused({keyCode, carbonModifiers(flags)}, reason); },
        .onMoved =
            [this](std::uint16_t keyCode, std::uint64_t flags, std::uint16_t newKeyCode, std::uint64_t newFlags) {
                if (onKeysMoved) onKeysMoved({keyCode, carbonModifiers(flags)}, {newKeyCode, carbonModifiers(newFlags)});
            },
    });
}

KeyboardEventTap::~KeyboardEventTap()
{
    // Clearing the observer first stops grab callbacks from reaching an object that is being
    // destroyed. Ending the lifetime then drops any pending back-off, last-resort or recovery
    // callback before the tap is torn down.
    events_.observeGrabs({});
    lifetime_.end();
    tearDownEventTap();
    // Releases every reservation still held, using the same flags conversion as the grab.
    for (const auto& key : grabbedKeys_) events_.ungrabKey(std::uint16_t(key.keyCode), eventFlags(key.modifiers));
}

// --- Registry ------------------------------------------------------------------------------------

bool KeyboardEventTap::registerShortcut(Owner owner, ShortcutKey key, std::function<void()> handler)
{
    // An owner maps to a single key in owners_, so re-registering first removes its previous
    // entry, even one on different keys.
    unregister(owner);
    auto& registrations = registry_[key];
    registrations.push_back(Registration{owner, std::move(handler)});
    owners_[owner] = key;
    // Only the first registration on a key reserves it. Later owners share that reservation, and
    // their result reflects whether the keys are currently refused.
    if (registrations.size() == 1) return grabKeys(key);
    return !refusedKeys_.contains(key);
}

bool KeyboardEventTap::grabKeys(const ShortcutKey& key)
{
    if (!events_.grabKey(std::uint16_t(key.keyCode), eventFlags(key.modifiers))) {
        // insert reports a new refusal only once, so repeated retries of the same held keys log a
        // single error.
        if (refusedKeys_.insert(key).second)
            tapLog().error(QStringLiteral("Shortcut keys (key code %1, modifiers 0x%2) are held by another application")
                               .arg(key.keyCode)
                               .arg(key.modifiers, 0, 16));
        return false;
    }
    // A successful grab moves the key from refused to grabbed.
    refusedKeys_.erase(key);
    grabbedKeys_.insert(key);
    return true;
}

void KeyboardEventTap::grabRefused(const ShortcutKey& key, const QString& reason)
{
    // Ignores refusals for keys that are not grabbed or no longer registered, for example after a
    // late answer for a shortcut already removed.
    if (!grabbedKeys_.erase(key) || !registry_.contains(key)) return;
    refusedKeys_.insert(key);
    tapLog().error(QStringLiteral("Shortcut keys (key code %1, modifiers 0x%2) are not ours: %3")
                       .arg(key.keyCode)
                       .arg(key.modifiers, 0, 16)
                       .arg(reason));
    if (onKeysRefused) onKeysRefused(key);
}

void KeyboardEventTap::retryRefusedGrabs()
{
    // Copied because grabKeys erases from refusedKeys_ while the loop runs.
    const auto refused = refusedKeys_;
    for (const auto& key : refused) {
        if (grabKeys(key)) tapLog().info(QStringLiteral("Shortcut keys (key code %1) reserved after all").arg(key.keyCode));
    }
}

void KeyboardEventTap::unregister(Owner owner)
{
    const auto found = owners_.find(owner);
    if (found == owners_.end()) return;
    const ShortcutKey key = found->second;
    owners_.erase(found);
    const auto entry = registry_.find(key);
    // owners_ and registry_ are updated together, so an owner without a registry entry only occurs
    // if they have fallen out of step.
    if (entry == registry_.end()) return;
    // Removes only this owner's registrations; other owners on the same keys keep theirs and the
    // reservation.
    std::erase_if(entry->second, [owner](const Registration& r) { return r.owner == owner; });
    if (entry->second.empty()) {
        // With nobody left on these keys, a new registration starts without the repeat guard.
        registry_.erase(entry);
        lastTriggerTimes_.erase(key);
        refusedKeys_.erase(key);
        // Only keys actually reserved are released; refused keys were never this process's to
        // release.
        if (grabbedKeys_.erase(key)) events_.ungrabKey(std::uint16_t(key.keyCode), eventFlags(key.modifiers));
    }
}

std::optional<Instant> KeyboardEventTap::lastTriggerTime(ShortcutKey key) const
{
    const auto found = lastTriggerTimes_.find(key);
    // Nothing is recorded until the first time the shortcut fires, and the record is dropped when
    // the last registration on the key goes.
    if (found == lastTriggerTimes_.end()) return std::nullopt;
    return found->second;
}

// --- Callback ------------------------------------------------------------------------------------

std::optional<KeyEvent> KeyboardEventTap::handleTapEvent(EventType type, const KeyEvent& event)
{
    // Returning nullopt for the disable notice makes no decision about a key. Recovery is deferred
    // by recoveryDelay rather than re-enabling inside the callback.
    if (type == EventType::tapDisabledByTimeout || type == EventType::tapDisabledByUserInput) {
        tapLog().error(QStringLiteral("Event tap disabled by system (%1), attempting recovery...")
                           .arg(static_cast<std::uint32_t>(type)));
        scheduleTapRecovery();
        return std::nullopt;
    }
    // Any event type other than key-down and key-up is delivered untouched.
    if (type != EventType::keyDown && type != EventType::keyUp) return event;

    const ShortcutKey key{std::uint32_t(event.keyCode), carbonModifiers(event.flags)};
    // The key is built from the event's key code and the flags masked by carbonModifiers, so it
    // matches registrations regardless of Caps Lock or Fn.
    return type == EventType::keyDown ? handleKeyDown(key, event) : handleKeyUp(key, event);
}

std::optional<KeyEvent> KeyboardEventTap::handleKeyDown(const ShortcutKey& key, const KeyEvent& event)
{
    const auto entry = registry_.find(key);
    if (entry == registry_.end() || entry->second.empty()) {
        // This press reaches the application, and so must its key-up, whatever was held before.
        if (!event.isAutoRepeat) releaseKeyCode(key.keyCode);
        return event;
    }

    // A held shortcut: the keyboard repeats the key-down until the key-up; none of them fires.
    // The flag comes from the keyboard, so a tap re-created or re-enabled meanwhile still knows.
    if (event.isAutoRepeat) return std::nullopt;

    const Instant now = scheduler_.now();
    // Repeat guard. After a firing at t=10.00, a new key-down at t=10.15 (0.15 < 0.2) is swallowed
    // without firing and is not marked held, so its key-up is delivered.
    if (const auto last = lastTriggerTimes_.find(key);
        last != lastTriggerTimes_.end() && now - last->second < repeatGuardInterval)
        return std::nullopt;

    // Records the firing for the guard and marks the key held so its key-up is swallowed. Only the
    // latest registration's handler (back()) is posted, and it runs after the callback has
    // returned.
    lastTriggerTimes_[key] = now;
    heldKeys_.insert(key);
    Main::post(entry->second.back().handler);
    return std::nullopt;
}

std::optional<KeyEvent> KeyboardEventTap::handleKeyUp(const ShortcutKey& key, const KeyEvent& event)
{
    // Only the key-up of a shortcut whose key-down was swallowed is swallowed. The key's press
    // ends here either way: a held entry left behind (its modifier released first) would
    // swallow the key-up of a later press that was never swallowed.
    const bool held = heldKeys_.contains(key);
    // Clears every held entry on this key code, whatever its modifiers, because the physical key
    // is now up.
    releaseKeyCode(key.keyCode);
    return held ? std::nullopt : std::optional<KeyEvent>(event);
}

void KeyboardEventTap::releaseKeyCode(std::uint32_t keyCode)
{
    std::erase_if(heldKeys_, [keyCode](const ShortcutKey& held) { return held.keyCode == keyCode; });
}

// --- Keeping the tap alive ---------------------------------------------------------------------------

void KeyboardEventTap::ensureTapEnabled()
{
    // Unlike verifyAndRecover, this keeps rebuildAttempts_, so repeated calls continue the current
    // back-off cycle.
    if (!isTapValid()) {
        rebuildEventTap();
        return;
    }
    eventTap_->enable(true);
    // The health checks come here too: keys another application held may be free by now.
    retryRefusedGrabs();
}

void KeyboardEventTap::verifyAndRecover()
{
    // Only a missing or invalid tap starts a new cycle of five attempts; a valid one is simply
    // re-enabled.
    if (!eventTap_) {
        tapLog().error(QStringLiteral("verifyAndRecover: tap nil — rebuilding"));
    } else if (!eventTap_->isValid()) {
        tapLog().error(QStringLiteral("verifyAndRecover: tap invalid — rebuilding"));
    } else {
        eventTap_->enable(true);
        return;
    }
    rebuildAttempts_ = 0;
    rebuildEventTap();
}

void KeyboardEventTap::rebuildEventTap()
{
    // Once five attempts have failed, rebuilding stops until the last-resort timer fires. The flag
    // keeps a single last-resort retry pending.
    if (rebuildAttempts_ >= maxRebuildAttempts) {
        if (!lastResortScheduled_) scheduleLastResort();
        return;
    }
    // Attempts count from 1, so the log reads "1/5" through "5/5".
    const int attempt = ++rebuildAttempts_;
    tapLog().info(QStringLiteral("Rebuilding event tap (attempt %1/%2)").arg(attempt).arg(maxRebuildAttempts));
    tearDownEventTap();
    createEventTap();
    if (eventTap_) {
        tapLog().info(QStringLiteral("Event tap rebuilt successfully"));
        rebuildAttempts_ = 0;
        // A retry still pending would tear the working tap down again.
        backoffTimer_.cancel();
        lastResortTimer_.cancel();
        lastResortScheduled_ = false;
        return;
    }
    // On failure the next attempt is scheduled; it calls back into rebuildEventTap.
    scheduleRebuildRetry(attempt);
}

void KeyboardEventTap::scheduleRebuildRetry(int attempt)
{
    // Maps attempt n to back-off entry n−1: attempt 1 waits 0.5 s and attempt 3 waits 2.0 s. The
    // min clamps anything past 5 to the 8.0 s entry.
    const int index = std::min(attempt, maxRebuildAttempts) - 1;
    // Kept in backoffTimer_ so a successful rebuild can cancel it; afterIfAlive skips the call
    // once lifetime_ has ended.
    backoffTimer_ = lifetime_.afterIfAlive(scheduler_, Duration(rebuildBackoffSeconds[std::size_t(index)]), [this] { rebuildEventTap(); });
}

void KeyboardEventTap::scheduleLastResort()
{
    // Set before the timer so further rebuildEventTap calls during the 60 s wait do not schedule
    // another.
    lastResortScheduled_ = true;
    tapLog().error(QStringLiteral("Max attempts (%1) exhausted — scheduling last-resort retry in 60s")
                       .arg(maxRebuildAttempts));
    lastResortTimer_ = lifetime_.afterIfAlive(scheduler_, lastResortDelay, [this] {
        // When the 60 s timer fires, it starts a new cycle with the attempt count back at zero.
        lastResortScheduled_ = false;
        rebuildAttempts_ = 0;
        rebuildEventTap();
    });
}

void KeyboardEventTap::resetRebuildCycle()
{
    rebuildAttempts_ = 0;
    lastResortScheduled_ = false;
    // Leaves any pending back-off retry in place; only the last-resort retry is dropped.
    lastResortTimer_.cancel();
}

std::unique_ptr<EventTap> KeyboardEventTap::createTapAt(EventTapLocation location)
{
    // Every tap, whatever its location, routes events through handleTapEvent and sees only the
    // key-down and key-up events of eventMask.
    return events_.createTap(location, EventTapOptions::defaultTap, eventMask,
                             [this](EventType type, const KeyEvent& event) { return handleTapEvent(type, event); });
}

void KeyboardEventTap::createEventTap()
{
    // The HID-level tap is tried first and the session level only when it fails.
    eventTap_ = createTapAt(EventTapLocation::hid);
    if (!eventTap_) {
        tapLog().error(QStringLiteral("HID tap failed, falling back to session-level tap"));
        eventTap_ = createTapAt(EventTapLocation::session);
    }
    if (!eventTap_) {
        tapLog().error(QStringLiteral("CGEvent.tapCreate returned nil - Input Monitoring permission likely missing"));
        // When even the session tap fails, the keyboard's availability reason, if any, is logged
        // next to the generic message.
        if (const Availability keyboard = events_.availability(); !keyboard) tapLog().error(keyboard.reason);
        return;
    }
    // The health timer starts only for a tap that was created.
    eventTap_->enable(true);
    startHealthTimer();
    tapLog().info(QStringLiteral("Event tap created and enabled successfully"));
    // Another application may have let go of keys it held when they were registered.
    retryRefusedGrabs();
}

void KeyboardEventTap::tearDownEventTap()
{
    // Cancelled even without a tap, so teardown always stops periodic re-creation; a successful
    // createEventTap restarts it.
    healthTimer_.cancel();
    if (!eventTap_) return;
    // The tap is disabled before it is invalidated and released.
    eventTap_->enable(false);
    eventTap_->invalidate();
    eventTap_.reset();
}

void KeyboardEventTap::scheduleTapRecovery()
{
    // The re-enable runs after recoveryDelay (0.1 s), and not at all once lifetime_ has ended.
    lifetime_.afterIfAlive(scheduler_, recoveryDelay, [this] { reenableAfterStabilization(); });
}

void KeyboardEventTap::reenableAfterStabilization()
{
    // A still-valid tap is re-enabled rather than rebuilt, and the rebuild cycle restarts from
    // zero.
    if (isTapValid()) {
        eventTap_->enable(true);
        tapLog().info(QStringLiteral("Re-enabled existing event tap after stabilization delay"));
        rebuildAttempts_ = 0;
        return;
    }
    tapLog().error(QStringLiteral("Event tap invalid, attempting rebuild..."));
    rebuildEventTap();
}

void KeyboardEventTap::startHealthTimer()
{
    // Every re-creation restarts this timer; a failed one leaves none, and recovery then rests on
    // the other triggers (watchdog, burst checks, activation, wake, unlock).
    healthTimer_ = lifetime_.everyWhileAlive(scheduler_, healthInterval, [this] {
        // Each tick rebuilds the tap from scratch. Teardown stops this timer, and a successful
        // re-creation starts a new one due one healthInterval later.
        tearDownEventTap();
        createEventTap();
    });
}

// --- Status --------------------------------------------------------------------------------------------

ShortcutStatus KeyboardEventTap::currentStatus() const
{
    // Without listen access the status is inputMonitoringRequired, whatever the state of the tap.
    if (!events_.preflightListenEventAccess()) return ShortcutStatus::inputMonitoringRequired;
    // With no check set, isInstalledProgram(std::nullopt) decides. The result only affects the log
    // line, not the returned status.
    const bool installed = isInstalled_ ? isInstalled_() : isInstalledProgram(std::nullopt);
    if (!installed)
        tapLog().info(desktopText(QStringLiteral("App not running from /Applications - shortcuts may not persist"),
                                  QStringLiteral("App not running from an installed location - shortcuts may not persist")));
    // Keys held by another application count as a failure even when the tap works.
    if (!isTapValid() || hasRefusedKeys()) return ShortcutStatus::tapFailed;
    return hasRegistrations() ? ShortcutStatus::active : ShortcutStatus::noShortcutsRegistered;
}

bool KeyboardEventTap::hasInputMonitoringAccess()
{
    if (events_.preflightListenEventAccess()) return true;
    const auto passThrough = [](EventType, const KeyEvent& event) { return std::optional<KeyEvent>(event); };
    // Each probe passes events through unchanged and is invalidated at once. Success at either
    // level counts as access.
    for (auto location : {EventTapLocation::hid, EventTapLocation::session}) {
        if (auto probe = events_.createTap(location, EventTapOptions::defaultTap, eventMaskBit(EventType::keyDown),
                                           passThrough)) {
            probe->invalidate();
            return true;
        }
    }
    return false;
}

} // namespace lq
