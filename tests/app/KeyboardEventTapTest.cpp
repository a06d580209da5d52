// The process-wide keyboard event tap: what its callback swallows and dispatches, and how it keeps
// itself alive (re-enabling, bounded rebuilding, the last resort, periodic re-creation), all in
// virtual time on the simulated desktop.

#include "app/KeyboardEventTap.h"
#include "base/Log.h"
#include "base/ManualScheduler.h"
#include "platform/InstallLocation.h"
#include "platform/VirtualKeys.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimWorkspace.h"
#include "support/ModifierMasks.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

namespace lq {
namespace {

using testing::kCmdFlag;
// Caps Lock, numeric pad and Fn are flags the matcher ignores: the callback cases match Command+2
// with them set, while Shift changes the match.
constexpr std::uint64_t kShiftFlag = EventFlags::maskShift;
constexpr std::uint64_t kCapsFlag = EventFlags::maskAlphaShift;
constexpr std::uint64_t kPad = EventFlags::maskNumericPad;
constexpr std::uint64_t kFn = EventFlags::maskSecondaryFn;

/// Log records with the virtual time at which they were written; passes them on to the sink it
/// replaced.
class TimedLog : public LogSink {
public:
    // installLogSink returns the sink that was in place before; it is kept so records can be
    // forwarded to it and so the destructor can put it back.
    explicit TimedLog(const Scheduler& scheduler) : scheduler_(scheduler), previous_(installLogSink(this)) {}
    ~TimedLog() override { installLogSink(previous_); }

    // Each record is stamped with the scheduler's virtual time, so tests can assert the exact
    // second at which a line was logged.
    void write(const LogRecord& record) override
    {
        {
            // The lock guards records_ against a concurrent read; the forwarding to the previous
            // sink happens outside the lock.
            std::lock_guard lock(mutex_);
            records_.push_back({scheduler_.now(), record.message});
        }
        if (previous_) previous_->write(record);
    }
    /// Seconds since `origin` of every record containing `text`.
    std::vector<double> timesOf(const QString& text, Instant origin) const
    {
        std::lock_guard lock(mutex_);
        std::vector<double> times;
        // Times come out in the order they were written, so one vector of expected seconds checks
        // both when and in what order lines appeared.
        for (const auto& [at, message] : records_)
            if (message.contains(text)) times.push_back((at - origin).count());
        return times;
    }
    // The origin does not affect how many records match, only their times, so any origin works.
    int count(const QString& text) const { return int(timesOf(text, Instant{}).size()); }

private:
    const Scheduler& scheduler_;
    LogSink* previous_;
    // Mutable so that the const readers can take the lock.
    mutable std::mutex mutex_;
    std::vector<std::pair<Instant, QString>> records_;
};

class EventTapTest : public ::testing::Test {
protected:
    EventTapTest()
    {
        auto& other = desktop.addApplication(SimApplicationSetup{0, QStringLiteral("com.example.editor"),
                                                                QStringLiteral("Editor")});
        editor = &other;
        desktop.workspace().activate(other.pid());
    }

    SimKeyboardEvents& keyboard() { return desktop.keyboardEvents(); }
    // Both tap locations fail, so a rebuild cannot fall back from the HID level to the session
    // level.
    void failTapCreation(bool fails)
    {
        keyboard().setTapCreationFails(EventTapLocation::hid, fails);
        keyboard().setTapCreationFails(EventTapLocation::session, fails);
    }
    // Counts the key-downs with this code that reached the editor, that is, the ones the tap did
    // not swallow.
    int keyDownsReceived(std::uint16_t keyCode) const
    {
        int n = 0;
        for (const KeyEvent& e : editor->receivedKeyEvents())
            if (e.isKeyDown() && e.keyCode == keyCode) ++n;
        return n;
    }

    ManualScheduler scheduler;
    SimDesktop desktop{scheduler};
    SimApplication* editor = nullptr;
    LogCapture capture;
    // Declared after the capture, so it is built later and destroyed earlier; it puts back the
    // sink that was installed before it while the capture still exists.
    TimedLog log{scheduler};
    KeyboardEventTap tap{desktop.keyboardEvents(), desktop.workspace(), scheduler};
};

TEST(CarbonModifiersTest, MapsTheFourModifiersAndIgnoresEveryOtherFlag)
{
    EXPECT_EQ(carbonModifiers(kCmdFlag), 0x100u);
    EXPECT_EQ(carbonModifiers(kShiftFlag), 0x200u);
    EXPECT_EQ(carbonModifiers(EventFlags::maskAlternate), 0x800u);
    EXPECT_EQ(carbonModifiers(EventFlags::maskControl), 0x1000u);
    // The four bits combine without overlapping: 0x100 | 0x200 | 0x800 | 0x1000 = 0x1B00.
    EXPECT_EQ(carbonModifiers(kCmdFlag | kShiftFlag | EventFlags::maskAlternate | EventFlags::maskControl), 0x1B00u);
    // Caps Lock, numeric pad, Fn and Help contribute no bits at all.
    EXPECT_EQ(carbonModifiers(kCapsFlag | kPad | kFn | EventFlags::maskHelp), 0u);
}

// --- The callback ------------------------------------------------------------------------------------

TEST_F(EventTapTest, CallbackCases)
{
    // Each step is fed straight to handleTapEvent at its offset from the start of the case, and
    // swallowed is the outcome the step expects.
    enum Kind { down, up };
    struct Step {
        double at; // seconds since the case began
        Kind kind;
        std::uint16_t keyCode;
        std::uint64_t flags;
        bool swallowed;
        bool repeat = false; // the keyboard's auto-repeat of a held key
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // How many times the handler must have run once the case's posted work has drained.
        int triggers;
    };
    // Between them, these cases bound the repeat guard: a second press 0.1 s after the first is
    // swallowed yet does not fire, while one 0.25 s after fires again. A press the guard rejects
    // is still swallowed, but its key-up then passes.
    const Case cases[] = {
        {"Command+2 with Caps Lock matches; its key-up is swallowed too",
         {{0, down, VirtualKey::digit2, kCmdFlag | kCapsFlag, true}, {0.05, up, VirtualKey::digit2, kCmdFlag | kCapsFlag, true}},
         1},
        {"numeric pad and Fn flags are ignored",
         {{0, down, VirtualKey::digit2, kCmdFlag | kPad | kFn, true}, {0.05, up, VirtualKey::digit2, kCmdFlag | kPad, true}},
         1},
        {"Shift changes the match",
         {{0, down, VirtualKey::digit2, kCmdFlag | kShiftFlag, false}, {0.05, up, VirtualKey::digit2, kCmdFlag | kShiftFlag, false}},
         0},
        {"a key-up whose key-down was not swallowed passes", {{0, up, VirtualKey::digit2, kCmdFlag, false}}, 0},
        {"a key-up after the modifier was released first passes",
         {{0, down, VirtualKey::digit2, kCmdFlag, true}, {0.05, up, VirtualKey::digit2, 0, false}},
         1},
        {"two presses 0.1 s apart trigger once",
         {{0, down, VirtualKey::digit2, kCmdFlag, true}, {0.05, up, VirtualKey::digit2, kCmdFlag, true}, {0.1, down, VirtualKey::digit2, kCmdFlag, true},
          {0.15, up, VirtualKey::digit2, kCmdFlag, false}},
         1},
        {"two presses 0.25 s apart trigger twice",
         {{0, down, VirtualKey::digit2, kCmdFlag, true}, {0.05, up, VirtualKey::digit2, kCmdFlag, true}, {0.25, down, VirtualKey::digit2, kCmdFlag, true},
          {0.3, up, VirtualKey::digit2, kCmdFlag, true}},
         2},
        {"a held shortcut's repeated key-downs are swallowed without effect",
         {{0, down, VirtualKey::digit2, kCmdFlag, true}, {0.5, down, VirtualKey::digit2, kCmdFlag, true, true}, {0.6, down, VirtualKey::digit2, kCmdFlag, true, true},
          {1.0, down, VirtualKey::digit2, kCmdFlag, true, true}, {1.1, up, VirtualKey::digit2, kCmdFlag, true}, {1.4, down, VirtualKey::digit2, kCmdFlag, true},
          {1.45, up, VirtualKey::digit2, kCmdFlag, true}},
         2},
        {"a key-up is swallowed only when its own key-down was",
         {{0, down, VirtualKey::digit2, kCmdFlag, true}, {0.05, up, VirtualKey::digit2, 0, false}, {0.5, down, VirtualKey::digit2, 0, false},
          {0.55, up, VirtualKey::digit2, kCmdFlag, false}},
         1},
        {"an unregistered key passes", {{0, down, VirtualKey::a, kCmdFlag, false}, {0.05, up, VirtualKey::a, kCmdFlag, false}}, 0},
    };

    int triggers = 0;
    // In carbonModifiers' encoding 0x100 is Command, so this registers Command+2; no tap is built,
    // because the cases call the callback directly.
    tap.registerShortcut(tap.makeOwner(), {VirtualKey::digit2, 0x100}, [&] { ++triggers; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ten seconds separate the cases, so no trigger time left by an earlier case affects the
        // next one.
        scheduler.advance(Duration(10)); // clear of the previous case's repeat guard
        triggers = 0;
        const Instant begin = scheduler.now();
        for (const Step& step : c.steps) {
            // advanceTo puts each step at its exact offset from the start of the case, so gaps
            // such as 0.1 s and 0.25 s are precise.
            scheduler.advanceTo(begin + Duration(step.at));
            const EventType type = step.kind == down ? EventType::keyDown : EventType::keyUp;
            const KeyEvent event{type, step.keyCode, step.flags, {}, step.repeat};
            const int before = triggers;
            const auto result = tap.handleTapEvent(event.type, event);
            // Triggers are posted, not run, so the count may only change after runUntilIdle below.
            EXPECT_EQ(triggers, before) << "handlers never run inside the callback";
            // An empty result means the event was swallowed; a returned event is passed on.
            EXPECT_EQ(!result.has_value(), step.swallowed) << "step at " << step.at;
            if (result) {
                // A passed event keeps its flags unchanged, Caps Lock and pad bits included.
                EXPECT_EQ(result->flags, step.flags);
            }
        }
        scheduler.runUntilIdle();
        EXPECT_EQ(triggers, c.triggers);
    }
}

TEST_F(EventTapTest, SwallowedPressLeavesTheTriggerTimeAndHeldKeysAsTheyWere)
{
    const ShortcutKey cmd2{VirtualKey::digit2, 0x100};
    tap.registerShortcut(tap.makeOwner(), cmd2, [] {});
    const KeyEvent downEvent{EventType::keyDown, VirtualKey::digit2, kCmdFlag, {}};
    const KeyEvent upEvent{EventType::keyUp, VirtualKey::digit2, kCmdFlag, {}};

    // An accepted press records its trigger time and marks the shortcut held until its key-up.
    tap.handleTapEvent(EventType::keyDown, downEvent);
    const Instant accepted = scheduler.now();
    EXPECT_TRUE(tap.isHeld(cmd2));
    tap.handleTapEvent(EventType::keyUp, upEvent);
    EXPECT_FALSE(tap.isHeld(cmd2));

    // 0.1 s later falls inside the repeat guard: the press is swallowed but neither moves the
    // trigger time nor marks the key held.
    scheduler.advance(Duration(0.1));
    EXPECT_FALSE(tap.handleTapEvent(EventType::keyDown, downEvent));
    EXPECT_EQ(tap.lastTriggerTime(cmd2), accepted);
    EXPECT_FALSE(tap.isHeld(cmd2));

    // Released modifier first: the key-up has other flags and passes, but the press is over;
    // a held entry left behind would swallow the key-up of a later press never swallowed.
    scheduler.advance(Duration(1));
    // A stray key-up with nothing held passes and changes nothing.
    tap.handleTapEvent(EventType::keyUp, upEvent);
    tap.handleTapEvent(EventType::keyDown, downEvent);
    EXPECT_TRUE(tap.isHeld(cmd2));
    // A key-up without Command does not match and passes, yet it still clears the held entry for
    // this key code.
    EXPECT_TRUE(tap.handleTapEvent(EventType::keyUp, KeyEvent{EventType::keyUp, VirtualKey::digit2, 0, {}}));
    EXPECT_FALSE(tap.isHeld(cmd2));
}

TEST_F(EventTapTest, EventsOtherThanKeysPassUnchanged)
{
    // Only key-downs and key-ups are matched; other event types come back with their type as
    // given, even when code and flags match a shortcut.
    tap.registerShortcut(tap.makeOwner(), {VirtualKey::digit2, 0x100}, [] {});
    for (auto type : {EventType::flagsChanged, EventType::scrollWheel}) {
        const KeyEvent event{type, VirtualKey::digit2, kCmdFlag, {}};
        const auto result = tap.handleTapEvent(type, event);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->type, type);
    }
}

TEST_F(EventTapTest, PressesThroughTheSystemReachTheApplicationOnlyWhenNotSwallowed)
{
    int escapes = 0;
    const auto owner = tap.makeOwner();
    // Unlike the direct callback tests, presses through the system need a real tap, so one is
    // built here.
    tap.rebuildEventTap();
    tap.registerShortcut(owner, {VirtualKey::escape, 0}, [&] { ++escapes; });

    // False means the editor never received the key-down.
    EXPECT_FALSE(keyboard().pressKey(VirtualKey::escape, 0));
    scheduler.runUntilIdle();
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(keyDownsReceived(VirtualKey::escape), 0);
    EXPECT_TRUE(editor->receivedKeyEvents().empty()) << "the key-up was swallowed too";

    tap.unregister(owner);
    // One second clears the repeat guard, so this press is judged only by the now-empty registry.
    scheduler.advance(Duration(1));
    EXPECT_TRUE(keyboard().pressKey(VirtualKey::escape, 0));
    scheduler.runUntilIdle();
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(keyDownsReceived(VirtualKey::escape), 1);
}

// --- Registry ownership ------------------------------------------------------------------------------

TEST_F(EventTapTest, AnOwnerRemovesOnlyItsOwnEntryAndTheLatestRegistrationHandlesTheKeys)
{
    std::vector<char> fired;
    const auto first = tap.makeOwner(), second = tap.makeOwner();
    const ShortcutKey cmdE{VirtualKey::e, 0x100};
    const KeyEvent press{EventType::keyDown, VirtualKey::e, kCmdFlag, {}};
    const KeyEvent release{EventType::keyUp, VirtualKey::e, kCmdFlag, {}};
    // Presses one second apart, so the repeat guard never rejects one; the helper returns whether
    // the key-down was swallowed.
    const auto pressOnce = [&] {
        scheduler.advance(Duration(1));
        const bool swallowed = !tap.handleTapEvent(press.type, press);
        tap.handleTapEvent(release.type, release);
        scheduler.runUntilIdle();
        return swallowed;
    };

    tap.registerShortcut(first, cmdE, [&] { fired.push_back('1'); });
    // The latest registration of a key handles it, so this press records only '2'.
    tap.registerShortcut(second, cmdE, [&] { fired.push_back('2'); });
    EXPECT_TRUE(pressOnce());

    // Removing the later owner hands the keys back to the earlier one, which fires '1' on the next
    // press.
    tap.unregister(second);
    EXPECT_TRUE(tap.isRegistered(first));
    EXPECT_TRUE(tap.hasRegistrations());
    EXPECT_TRUE(pressOnce());

    tap.registerShortcut(second, cmdE, [&] { fired.push_back('2'); });
    // Registering second again and then removing first leaves second in charge, firing '2'.
    tap.unregister(first);
    EXPECT_TRUE(pressOnce());

    tap.unregister(second);
    // With no entries left, the press passes and the trigger time recorded for the key is gone
    // too.
    EXPECT_FALSE(tap.hasRegistrations());
    EXPECT_FALSE(pressOnce());
    EXPECT_EQ(fired, (std::vector<char>{'2', '1', '2'}));
    EXPECT_EQ(tap.lastTriggerTime(cmdE), std::nullopt);

    // Re-registering an owner moves its entry.
    tap.registerShortcut(first, cmdE, [] {});
    // first's Command+E entry is replaced by Command+2, so Command+E now passes.
    tap.registerShortcut(first, {VirtualKey::digit2, 0x100}, [] {});
    EXPECT_TRUE(tap.handleTapEvent(press.type, press).has_value());
}

// --- Keeping the tap alive ------------------------------------------------------------------------------

TEST_F(EventTapTest, PermanentlyFailingTapBacksOffThenKeepsOneLastResortPending)
{
    failTapCreation(true);
    const Instant origin = scheduler.now();
    tap.rebuildEventTap();

    scheduler.advanceTo(origin + Duration(20));
    // With creation always failing, attempts back off with doubling gaps of 0.5, 1, 2 and 4 s,
    // landing at 0, 0.5, 1.5, 3.5 and 7.5; after a further 8 s, at 15.5, the five attempts count
    // as exhausted and the last resort is set 60 s ahead.
    EXPECT_EQ(log.timesOf("Rebuilding event tap (attempt", origin), (std::vector<double>{0, 0.5, 1.5, 3.5, 7.5}));
    EXPECT_EQ(log.timesOf("Max attempts (5) exhausted — scheduling last-resort retry in 60s", origin),
              std::vector<double>{15.5});
    EXPECT_TRUE(tap.lastResortScheduled());
    // Every attempt tries the HID level, logs the fallback, then fails at the session level as
    // well, hence five of each line.
    EXPECT_EQ(log.count("HID tap failed, falling back to session-level tap"), 5);
    EXPECT_EQ(log.count("CGEvent.tapCreate returned nil - Input Monitoring permission likely missing"), 5);

    // Further calls without a reset neither attempt nor schedule another retry.
    for (int i = 0; i < 3; ++i) tap.rebuildEventTap();
    scheduler.advanceTo(origin + Duration(100));
    // The last resort fires at 15.5 + 60 = 75.5 and runs a full cycle with the same back-off:
    // 75.5, 76, 77, 79, 83, exhausted again at 83 + 8 = 91.
    EXPECT_EQ(log.timesOf("Rebuilding event tap (attempt", origin),
              (std::vector<double>{0, 0.5, 1.5, 3.5, 7.5, 75.5, 76, 77, 79, 83}));
    EXPECT_EQ(log.timesOf("Max attempts (5) exhausted", origin), (std::vector<double>{15.5, 91}));
    EXPECT_FALSE(tap.hasTap());
}

TEST_F(EventTapTest, ResettingTheAttemptsStartsANewCycleAtOnceAndSuccessEndsRetries)
{
    failTapCreation(true);
    const Instant origin = scheduler.now();
    tap.rebuildEventTap();
    scheduler.advanceTo(origin + Duration(20));

    // Resetting the attempt count lets the next rebuild start a fresh cycle at once, logging
    // attempt 1/5 again at 20 s.
    tap.resetRebuildAttempts();
    tap.rebuildEventTap();
    EXPECT_EQ(log.timesOf("Rebuilding event tap (attempt 1/5)", origin), (std::vector<double>{0, 20}));

    // Creation now succeeds, so the new cycle's second attempt, 0.5 s after its first at 20 s,
    // builds the tap and zeroes the count.
    failTapCreation(false);
    scheduler.advanceTo(origin + Duration(20.5));
    EXPECT_TRUE(tap.isTapValid());
    EXPECT_EQ(tap.rebuildAttempts(), 0);
    EXPECT_EQ(log.count("Event tap rebuilt successfully"), 1);

    // Neither the back-off chain nor the pending last resort tears the working tap down.
    const int created = keyboard().tapsCreated();
    // Running to 200 s covers the first cycle's last resort, due at 15.5 + 60 = 75.5 s, and the
    // number of created taps must not move.
    scheduler.advanceTo(origin + Duration(200));
    EXPECT_EQ(keyboard().tapsCreated(), created);
}

TEST_F(EventTapTest, ActivationResetDropsThePendingLastResort)
{
    failTapCreation(true);
    tap.rebuildEventTap();
    scheduler.advance(Duration(20));
    ASSERT_TRUE(tap.lastResortScheduled());

    // resetRebuildCycle drops the pending last resort; ensureTapEnabled then begins a new failing
    // cycle, which is exhausted within the next 20 s.
    tap.resetRebuildCycle();
    tap.ensureTapEnabled();
    scheduler.advance(Duration(20));
    EXPECT_EQ(log.count("Max attempts (5) exhausted"), 2);
    // Attempt 1/5 is logged at 0, at the start of the new cycle, and by that cycle's own last
    // resort 60 s after it is exhausted; had the first last resort, due at 75.5 s, survived, there
    // would be four.
    scheduler.advance(Duration(60));
    EXPECT_EQ(log.count("Rebuilding event tap (attempt 1/5)"), 3) << "one last resort, not two";
}

TEST_F(EventTapTest, SystemDisableIsRepairedAfterTheRecoveryDelay)
{
    // Both kinds of system disable must be recovered the same way.
    for (auto disable : {&SimKeyboardEvents::disableTapsByTimeout, &SimKeyboardEvents::disableTapsByUserInput}) {
        tap.rebuildEventTap();
        int triggers = 0;
        const auto owner = tap.makeOwner();
        tap.registerShortcut(owner, {VirtualKey::digit2, 0x100}, [&] { ++triggers; });
        // Cleared so the log checks see only this iteration's lines.
        capture.clear();

        (keyboard().*disable)();
        EXPECT_TRUE(capture.contains(disable == &SimKeyboardEvents::disableTapsByTimeout
                                         ? "Event tap disabled by system (4294967294), attempting recovery..."
                                         : "Event tap disabled by system (4294967295), attempting recovery..."));
        // While disabled, the tap sees nothing, so the shortcut reaches the editor without firing.
        EXPECT_TRUE(keyboard().pressKey(VirtualKey::digit2, kCmdFlag)) << "a disabled tap lets keys pass";
        // 0.1 s lets the stabilization delay pass, after which the existing tap is re-enabled
        // rather than replaced.
        scheduler.advance(Duration(0.1));
        EXPECT_TRUE(capture.contains("Re-enabled existing event tap after stabilization delay"));
        EXPECT_FALSE(keyboard().pressKey(VirtualKey::digit2, kCmdFlag));
        scheduler.runUntilIdle();
        EXPECT_EQ(triggers, 1);
        // Unregistering and waiting a second start the next iteration with no entry and clear of
        // the repeat guard.
        tap.unregister(owner);
        scheduler.advance(Duration(1));
    }
}

TEST_F(EventTapTest, RecoveryRebuildsATapThatBecameInvalidAndRunsOncePerNotification)
{
    tap.rebuildEventTap();
    // Two notifications in a row each schedule their own recovery, giving two re-enable lines
    // after the delay.
    tap.handleTapEvent(EventType::tapDisabledByTimeout, {});
    tap.handleTapEvent(EventType::tapDisabledByUserInput, {});
    scheduler.advance(Duration(0.1));
    EXPECT_EQ(log.count("Re-enabled existing event tap after stabilization delay"), 2);

    const int created = keyboard().tapsCreated();
    keyboard().disableTapsByTimeout();
    // When the recovery finds the tap invalid after the delay, it rebuilds instead of re-enabling
    // and creates exactly one new tap.
    keyboard().invalidateAllTaps();
    scheduler.advance(Duration(0.1));
    EXPECT_EQ(log.count("Event tap invalid, attempting rebuild..."), 1);
    EXPECT_EQ(keyboard().tapsCreated(), created + 1);
    EXPECT_TRUE(tap.isTapValid());
}

TEST_F(EventTapTest, TapIsRecreatedEvery300sUntilARecreationFails)
{
    tap.rebuildEventTap();
    int triggers = 0;
    tap.registerShortcut(tap.makeOwner(), {VirtualKey::digit2, 0x100}, [&] { ++triggers; });
    const int created = keyboard().tapsCreated();

    // Nothing is re-created at 299 s; at 300 s a new tap replaces the old one, leaving a single
    // valid tap.
    scheduler.advance(Duration(299));
    EXPECT_EQ(keyboard().tapsCreated(), created);
    scheduler.advance(Duration(1));
    EXPECT_EQ(keyboard().tapsCreated(), created + 1);
    EXPECT_EQ(keyboard().validTapCount(), 1);
    scheduler.advance(Duration(300));
    EXPECT_EQ(keyboard().tapsCreated(), created + 2);
    EXPECT_FALSE(keyboard().pressKey(VirtualKey::digit2, kCmdFlag)) << "registrations survive re-creation";
    scheduler.runUntilIdle();
    EXPECT_EQ(triggers, 1);

    // If a re-creation fails, no tap remains and the 300 s timer is not re-armed, so 900 s more
    // create nothing even though creation works again.
    failTapCreation(true);
    scheduler.advance(Duration(300));
    EXPECT_FALSE(tap.hasTap());
    failTapCreation(false);
    scheduler.advance(Duration(900));
    EXPECT_EQ(keyboard().tapsCreated(), created + 2) << "no timer remains after a failed re-creation";
    EXPECT_EQ(tap.rebuildAttempts(), 0) << "re-creations are not rebuild attempts";
}

// The keyboard keeps repeating a held shortcut's key-down while the tap is re-created or
// re-enabled underneath; none of the repeats fires again or reaches the application.
TEST_F(EventTapTest, AHeldShortcutFiresOnceAcrossRecreationAndReenabling)
{
    tap.rebuildEventTap();
    int triggers = 0;
    tap.registerShortcut(tap.makeOwner(), {VirtualKey::digit2, 0x100}, [&] { ++triggers; });
    // Each interruption comes with the number of taps it should create: one for the periodic
    // re-creation, none for a re-enable.
    const struct {
        std::function<void()> interrupt;
        int tapsCreated;
    } interruptions[] = {
        {[&] { scheduler.advance(Duration(300)); }, 1}, // the periodic re-creation
        {[&] {
             keyboard().disableTapsByTimeout();
             scheduler.advance(Duration(0.1)); // re-enabled after the stabilization delay
         },
         0},
    };
    for (const auto& [interrupt, tapsCreated] : interruptions) {
        // Ten seconds clear the previous iteration's repeat guard before the fresh press.
        scheduler.advance(Duration(10));
        triggers = 0;
        const int created = keyboard().tapsCreated();
        EXPECT_FALSE(keyboard().keyDown(VirtualKey::digit2, kCmdFlag));
        // 0.5 s is already past the repeat guard, so only the held state keeps this repeated
        // key-down from firing again.
        scheduler.advance(Duration(0.5));
        EXPECT_FALSE(keyboard().keyDown(VirtualKey::digit2, kCmdFlag));
        interrupt();
        // The interruption must leave a working tap, so the repeats that follow are judged by it.
        ASSERT_TRUE(tap.hasTap() && tap.isTapValid());
        for (int i = 0; i < 3; ++i) {
            scheduler.advance(Duration(0.05));
            EXPECT_FALSE(keyboard().keyDown(VirtualKey::digit2, kCmdFlag)) << "repeat " << i;
        }
        // The key-up is swallowed too, which shows the held state survived the interruption.
        EXPECT_FALSE(keyboard().keyUp(VirtualKey::digit2, kCmdFlag));
        scheduler.runUntilIdle();
        EXPECT_EQ(triggers, 1);
        // No key-down of the shortcut reached the editor before, during or after the interruption.
        EXPECT_EQ(keyDownsReceived(VirtualKey::digit2), 0);
        EXPECT_EQ(keyboard().tapsCreated(), created + tapsCreated);
    }
}

TEST_F(EventTapTest, VerifyAndRecoverRebuildsOnlyAMissingOrInvalidTap)
{
    // With no tap yet, verifyAndRecover builds one.
    tap.verifyAndRecover();
    EXPECT_TRUE(capture.contains("verifyAndRecover: tap nil — rebuilding"));
    EXPECT_TRUE(tap.isTapValid());

    const int created = keyboard().tapsCreated();
    // A valid tap is left alone and no new one is created.
    tap.verifyAndRecover();
    EXPECT_EQ(keyboard().tapsCreated(), created);

    keyboard().invalidateAllTaps();
    failTapCreation(true);
    // This rebuild fails and leaves its attempt counted.
    tap.rebuildEventTap(); // attempts pile up...
    keyboard().invalidateAllTaps();
    failTapCreation(false);
    // verifyAndRecover starts a fresh cycle, so the leftover attempt is cleared and the new tap's
    // success leaves the count at zero.
    tap.verifyAndRecover(); // ...and are reset by a fresh cycle
    EXPECT_EQ(log.count("verifyAndRecover: tap nil — rebuilding"), 2);
    EXPECT_TRUE(tap.isTapValid());
    EXPECT_EQ(tap.rebuildAttempts(), 0);

    keyboard().invalidateAllTaps();
    // The log tells an existing but invalid tap apart from a missing one; both are rebuilt.
    tap.verifyAndRecover();
    EXPECT_TRUE(capture.contains("verifyAndRecover: tap invalid — rebuilding"));
    EXPECT_TRUE(tap.isTapValid());
}

TEST_F(EventTapTest, SessionLevelTapServesWhenTheHidLevelIsRefused)
{
    // Only the HID level refuses, and the session-level fallback then gives a valid tap.
    keyboard().setTapCreationFails(EventTapLocation::hid, true);
    tap.rebuildEventTap();
    EXPECT_TRUE(capture.contains("HID tap failed, falling back to session-level tap"));
    EXPECT_TRUE(capture.contains("Event tap created and enabled successfully"));
    EXPECT_TRUE(tap.isTapValid());
}

// --- Status ----------------------------------------------------------------------------------------------

TEST_F(EventTapTest, StatusFollowsPermissionTapAndRegistry)
{
    // Without a tap the status is tapFailed; with a tap but no entries it is
    // noShortcutsRegistered; with an entry it is active.
    EXPECT_EQ(tap.currentStatus(), ShortcutStatus::tapFailed);
    tap.rebuildEventTap();
    EXPECT_EQ(tap.currentStatus(), ShortcutStatus::noShortcutsRegistered);
    const auto owner = tap.makeOwner();
    tap.registerShortcut(owner, {VirtualKey::digit2, 0x100}, [] {});
    EXPECT_EQ(tap.currentStatus(), ShortcutStatus::active);
    keyboard().invalidateAllTaps();
    EXPECT_EQ(tap.currentStatus(), ShortcutStatus::tapFailed);
    desktop.permissions().setGranted(SimPermission::inputMonitoring, false);
    // The tap is still invalid here, yet the missing Input Monitoring permission takes precedence
    // in the status.
    EXPECT_EQ(tap.currentStatus(), ShortcutStatus::inputMonitoringRequired);
    EXPECT_FALSE(tap.hasInputMonitoringAccess());
    desktop.permissions().setGranted(SimPermission::inputMonitoring, true);
    EXPECT_TRUE(tap.hasInputMonitoringAccess());
    // The fixture sets no installed check, so nothing about the install location is logged.
    EXPECT_FALSE(capture.contains("App not running from /Applications"));
}

TEST(EventTapStatusTest, OutsideApplicationsTheStatusIsStillActiveAndTheLocationIsLogged)
{
    ManualScheduler scheduler;
    SimApplicationSetup own = SimDesktop::defaultOwnProcess();
    // A bundle outside /Applications; the installed check below reads this path through the
    // workspace.
    own.bundlePath = QStringLiteral("/Users/me/Downloads/Lumenquill.app");
    SimDesktop desktop(scheduler, own);
    LogCapture capture;
    KeyboardEventTap tap(desktop.keyboardEvents(), desktop.workspace(), scheduler);
    tap.setInstalledCheck([&] { return isInstalledProgram(desktop.workspace().mainBundlePath()); });
    tap.rebuildEventTap();
    tap.registerShortcut(tap.makeOwner(), {VirtualKey::digit2, 0x100}, [] {});

    // Running outside /Applications leaves the status active and is only logged.
    EXPECT_EQ(tap.currentStatus(), ShortcutStatus::active);
    EXPECT_TRUE(capture.contains("App not running from /Applications - shortcuts may not persist", "GlobalShortcut"));
}

// Each status has a fixed user-facing text, notInApplications included, even though the location
// alone did not produce that status above.
TEST(ShortcutStatusTest, Texts)
{
    EXPECT_EQ(statusText(ShortcutStatus::inputMonitoringRequired), "Input Monitoring permission required");
    EXPECT_EQ(statusText(ShortcutStatus::tapFailed), "Failed to capture shortcuts (please restart)");
    EXPECT_EQ(statusText(ShortcutStatus::notInApplications), "Move app to /Applications for reliable shortcuts");
    EXPECT_EQ(statusText(ShortcutStatus::noShortcutsRegistered), "No shortcuts registered");
    EXPECT_EQ(statusText(ShortcutStatus::active), "Shortcuts Active");
}

} // namespace
} // namespace lq
