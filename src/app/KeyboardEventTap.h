#pragma once
// The keyboard event tap and its registry of global shortcuts.
//
// One tap sees every key-down and key-up of the session. A key-down that matches a registered
// shortcut is swallowed together with its key-up, and the registration's handler runs later on
// the main thread (never inside the tap's callback). Everything else passes through unchanged.
// Around the callback sits what keeps the tap alive: re-enabling after the system disabled it,
// bounded rebuilding with back-off and a last-resort retry, and a periodic re-creation.
//
// Each registration belongs to an owner (one GlobalShortcutService): an owner removes only its
// own entry, so two services on the same keys never unregister each other. When several owners
// hold the same keys, the latest registration handles them.
//
// Main thread only. The application delegate owns the one tap, over the platform's facilities;
// tests construct their own over the simulated desktop.

#include "app/Shortcut.h"
#include "app/ShortcutStatus.h"
#include "base/Clock.h"
#include "base/Lifetime.h"
#include "base/Scheduler.h"
#include "platform/KeyboardEvents.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lq {

class Workspace;

/// Key code and Carbon modifier mask: the key of the registry, the held keys and trigger times.
struct ShortcutKey {
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;

    static ShortcutKey of(const Shortcut& shortcut) { return {shortcut.keyCode, shortcut.modifiers}; }
    friend bool operator==(const ShortcutKey&, const ShortcutKey&) = default;
};

struct ShortcutKeyHash {
    std::size_t operator()(const ShortcutKey& key) const noexcept
    {
        return std::hash<std::uint64_t>()((std::uint64_t(key.keyCode) << 32) | key.modifiers);
    }
};

/// The Carbon mask of event flags: Command, Shift, Option and Control; every other flag (Caps
/// Lock, Fn, numeric pad, help) is ignored.
std::uint32_t carbonModifiers(std::uint64_t eventFlags);
/// The event flags of a Carbon mask.
std::uint64_t eventFlags(std::uint32_t carbonModifiers);

class KeyboardEventTap {
public:
    using Owner = std::uint64_t;

    static constexpr Duration repeatGuardInterval{0.2};
    static constexpr Duration recoveryDelay{0.1};
    static constexpr int maxRebuildAttempts = 5;
    /// Wait after failed attempt n (1-based): entry min(n, 5).
    static constexpr std::array<double, 5> rebuildBackoffSeconds = {0.5, 1.0, 2.0, 4.0, 8.0};
    static constexpr Duration lastResortDelay{60.0};
    static constexpr Duration healthInterval{300.0};
    /// Key-down and key-up only; modifier-only changes are not watched.
    static constexpr EventMask eventMask = eventMaskBit(EventType::keyDown) | eventMaskBit(EventType::keyUp);

    /// The facilities must outlive the tap. Creates no tap yet.
    KeyboardEventTap(KeyboardEvents& events, Workspace& workspace, Scheduler& scheduler);
    /// Tears the tap down and drops every pending retry.
    ~KeyboardEventTap();
    KeyboardEventTap(const KeyboardEventTap&) = delete;
    KeyboardEventTap& operator=(const KeyboardEventTap&) = delete;

    /// Whether the program runs installed, as the permission service judges it (one definition
    /// for every log line and prompt); unset, it is no bundle, which counts as installed.
    void setInstalledCheck(std::function<bool()> isInstalled) { isInstalled_ = std::move(isInstalled); }

    // --- Registry -------------------------------------------------------------------------------
    /// A fresh owner identity for one service.
    Owner makeOwner() { return nextOwner_++; }
    /// Registers `handler` for `key` on behalf of `owner`, replacing the owner's earlier entry.
    /// Where the window system gives each key to one client (X11), the keys are reserved for
    /// this process with the first registration on them; false when another application holds
    /// them. The registration stands either way (the tap still sees the keys), the refusal shows
    /// in currentStatus, and the reservation is tried again with every (re)created tap and at
    /// every ensureTapEnabled.
    bool registerShortcut(Owner owner, ShortcutKey key, std::function<void()> handler);
    /// Removes the owner's entry, wherever it is; other owners' entries stay.
    void unregister(Owner owner);
    bool isRegistered(Owner owner) const { return owners_.contains(owner); }
    bool hasRegistrations() const { return !owners_.empty(); }
    /// Registered keys another application holds, so that they also reach it.
    bool hasRefusedKeys() const { return !refusedKeys_.empty(); }
    bool isRefused(ShortcutKey key) const { return refusedKeys_.contains(key); }
    /// The desktop gave a registered shortcut other keys (the user changed it in the desktop's own
    /// shortcut settings); whoever keeps the shortcuts takes them over. Main thread.
    std::function<void(ShortcutKey from, ShortcutKey to)> onKeysMoved;
    /// The desktop refused a registered shortcut's keys after registering had answered (a
    /// compositor answers later): they now count as another program's. Main thread.
    std::function<void(ShortcutKey key)> onKeysRefused;

    // --- The tap --------------------------------------------------------------------------------
    /// The tap's callback: the event to deliver, or none to swallow it.
    std::optional<KeyEvent> handleTapEvent(EventType type, const KeyEvent& event);

    /// Enables a valid tap; otherwise rebuilds (without resetting the attempts).
    void ensureTapEnabled();
    /// A fresh rebuild cycle when the tap is missing or invalid; enables a valid one.
    void verifyAndRecover();
    /// One bounded rebuild step, with back-off and a single pending last-resort retry.
    void rebuildEventTap();
    /// Creates the tap (HID level, falling back to the session level) and starts the re-creation timer.
    void createEventTap();
    /// Stops the re-creation timer and destroys the tap.
    void tearDownEventTap();
    /// Re-enables (or rebuilds) the tap once the recovery delay has passed.
    void scheduleTapRecovery();
    void reenableAfterStabilization();
    /// (Re)starts the periodic re-creation, first due one interval from now.
    void startHealthTimer();

    /// tapFailed also when another application holds the keys of a registered shortcut.
    ShortcutStatus currentStatus() const;
    /// The listen-event preflight, else a probe tap created and dropped at once.
    bool hasInputMonitoringAccess();

    bool hasTap() const { return eventTap_ != nullptr; }
    /// A tap exists and its port is valid.
    bool isTapValid() const { return eventTap_ && eventTap_->isValid(); }

    /// Callers that ask for a fresh cycle (wake, unlock, Input Monitoring granted, status menu).
    void resetRebuildAttempts() { rebuildAttempts_ = 0; }
    /// Application activation: a fresh cycle, the pending last-resort retry dropped.
    void resetRebuildCycle();

    /// For tests: the rebuild cycle's state, the keys held and when each last triggered.
    int rebuildAttempts() const { return rebuildAttempts_; }
    bool lastResortScheduled() const { return lastResortScheduled_; }
    bool isHeld(ShortcutKey key) const { return heldKeys_.contains(key); }
    std::optional<Instant> lastTriggerTime(ShortcutKey key) const;

private:
    struct Registration {
        Owner owner = 0;
        std::function<void()> handler;
    };

    std::optional<KeyEvent> handleKeyDown(const ShortcutKey& key, const KeyEvent& event);
    std::optional<KeyEvent> handleKeyUp(const ShortcutKey& key, const KeyEvent& event);
    std::unique_ptr<EventTap> createTapAt(EventTapLocation location);
    void scheduleRebuildRetry(int attempt);
    /// Forgets every held shortcut on `keyCode`.
    void releaseKeyCode(std::uint32_t keyCode);
    /// Reserves the keys of a registered shortcut (see registerShortcut); true when reserved.
    bool grabKeys(const ShortcutKey& key);
    /// The desktop refused a reservation later, or took it away: the keys count as held by another program.
    void grabRefused(const ShortcutKey& key, const QString& reason);
    void retryRefusedGrabs();
    void scheduleLastResort();

    KeyboardEvents& events_;
    Workspace& workspace_;
    std::function<bool()> isInstalled_;
    Scheduler& scheduler_;

    std::unique_ptr<EventTap> eventTap_;
    /// Latest registration last; the last entry of a key handles it.
    std::unordered_map<ShortcutKey, std::vector<Registration>, ShortcutKeyHash> registry_;
    std::unordered_map<Owner, ShortcutKey> owners_;
    /// Shortcuts whose key-down fired and whose key-up is still to come. Kept while the tap is
    /// re-created or re-enabled: the key may still be held.
    std::unordered_set<ShortcutKey, ShortcutKeyHash> heldKeys_;
    std::unordered_map<ShortcutKey, Instant, ShortcutKeyHash> lastTriggerTimes_;
    /// Registered keys reserved for this process, and those another application holds.
    std::unordered_set<ShortcutKey, ShortcutKeyHash> grabbedKeys_;
    std::unordered_set<ShortcutKey, ShortcutKeyHash> refusedKeys_;
    Owner nextOwner_ = 1;

    int rebuildAttempts_ = 0;
    bool lastResortScheduled_ = false;
    /// At most one pending back-off retry and one pending last-resort retry.
    ScopedTimer backoffTimer_;
    ScopedTimer lastResortTimer_;
    ScopedTimer healthTimer_;
    Lifetime lifetime_;
};

} // namespace lq
