// One global hot key on the shared tap: starting without Input Monitoring, services that share a
// key combination without unregistering each other, rebinding, and presses that arrive after the
// service went away.

#include "app/GlobalShortcutService.h"
#include "base/Log.h"
#include "base/ManualScheduler.h"
#include "platform/VirtualKeys.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimWorkspace.h"
#include "support/ModifierMasks.h"

#include <gtest/gtest.h>

#include <memory>

namespace lq {

// Defined with the shortcut store's tests, in the same test program.
void PrintTo(const Shortcut& s, std::ostream* os);

namespace {

using testing::kCmdFlag;
// Command+2, the combination most cases register.
const Shortcut kCmd2{VirtualKey::digit2, Shortcut::kCommand};
// Escape with no modifier at all.
const Shortcut kEscapeAlone{VirtualKey::escape, 0};

class GlobalShortcutServiceTest : public ::testing::Test {
protected:
    GlobalShortcutServiceTest()
    {
        // The editor is made the front application, so keys the tap passes on end up in its
        // received events.
        editor = &desktop.addApplication(SimApplicationSetup{0, QStringLiteral("com.example.editor"),
                                                            QStringLiteral("Editor")});
        desktop.workspace().activate(editor->pid());
    }

    /// Presses the key through the system; whether the front application received the key-down.
    bool press(std::uint16_t keyCode, std::uint64_t flags)
    {
        // A second of virtual time keeps consecutive presses clear of the repeat guard, so each
        // one is judged on its own.
        scheduler.advance(Duration(1)); // clear of the repeat guard
        // False means the front application never got the key-down, so the tap swallowed it.
        const bool delivered = desktop.keyboardEvents().pressKey(keyCode, flags);
        // Shortcut handlers are posted rather than run inside the callback, so they must drain
        // before counts are read.
        scheduler.runUntilIdle();
        return delivered;
    }

    ManualScheduler scheduler;
    SimDesktop desktop{scheduler};
    SimApplication* editor = nullptr;
    LogCapture log;
    // Declared after the desktop and scheduler it references, so both already exist when it is
    // built.
    KeyboardEventTap tap{desktop.keyboardEvents(), desktop.workspace(), scheduler};
};

TEST_F(GlobalShortcutServiceTest, StartWithoutInputMonitoringRecordsTheErrorUntilAStartSucceeds)
{
    int fired = 0;
    GlobalShortcutService service(tap, kCmd2, [&] { ++fired; });
    EXPECT_FALSE(service.isRegistered());
    // Before any start, no error is recorded, even though nothing is registered either.
    EXPECT_EQ(service.registrationError(), std::nullopt);

    desktop.permissions().setGranted(SimPermission::inputMonitoring, false);
    service.startMonitoring();
    EXPECT_FALSE(service.isRegistered());
    EXPECT_EQ(service.registrationError(), "Failed to create event tap. Grant Input Monitoring permission.");
    EXPECT_TRUE(log.contains("Cannot start monitoring: event tap is nil", "GlobalShortcut"));

    desktop.permissions().setGranted(SimPermission::inputMonitoring, true);
    // Starts a fresh rebuild cycle, so the next start tries to create the tap at once rather than
    // waiting on what the failed start left behind.
    tap.resetRebuildAttempts();
    service.startMonitoring();
    EXPECT_TRUE(service.isRegistered());
    EXPECT_EQ(service.registrationError(), std::nullopt);
    EXPECT_TRUE(log.contains("Started monitoring shortcut: ⌘2", "GlobalShortcut"));
    // The press is swallowed and its handler runs exactly once.
    EXPECT_FALSE(press(VirtualKey::digit2, kCmdFlag));
    EXPECT_EQ(fired, 1);
}

TEST_F(GlobalShortcutServiceTest, StoppingOneServiceLeavesAnotherOnTheSameKeysRegistered)
{
    int first = 0, second = 0;
    GlobalShortcutService a(tap, kCmd2, [&] { ++first; });
    // Both services register the same combination on the one shared tap.
    GlobalShortcutService b(tap, kCmd2, [&] { ++second; });
    a.startMonitoring();
    b.startMonitoring();
    EXPECT_FALSE(press(VirtualKey::digit2, kCmdFlag));
    // The first service's handler does not run at all for this press.
    EXPECT_EQ(second, 1) << "the later start handles the keys";

    // Stopping the later service hands the keys back to the earlier one instead of dropping them.
    b.stopMonitoring();
    EXPECT_FALSE(b.isRegistered());
    EXPECT_TRUE(a.isRegistered());
    EXPECT_EQ(tap.currentStatus(), ShortcutStatus::active);
    EXPECT_FALSE(press(VirtualKey::digit2, kCmdFlag));
    EXPECT_EQ(first, 1);

    // Once stopped, a second stop neither touches the other service's registration nor changes the
    // tap.
    b.stopMonitoring(); // stopping twice is harmless
    EXPECT_TRUE(a.isRegistered());

    a.stopMonitoring();
    // With no service left, the tap reports an empty registry and the press reaches the editor, so
    // the total stays at one trigger each.
    EXPECT_EQ(tap.currentStatus(), ShortcutStatus::noShortcutsRegistered);
    EXPECT_TRUE(press(VirtualKey::digit2, kCmdFlag));
    EXPECT_EQ(first + second, 2);
}

TEST_F(GlobalShortcutServiceTest, EscapeIsSwallowedOnlyWhileTheCancelServiceIsRegistered)
{
    int cancels = 0;
    GlobalShortcutService cancel(tap, kEscapeAlone, [&] { ++cancels; });
    // Before the start and again after the stop, Escape reaches the editor; only the press in
    // between is swallowed and counted.
    EXPECT_TRUE(press(VirtualKey::escape, 0));
    cancel.startMonitoring();
    EXPECT_FALSE(press(VirtualKey::escape, 0));
    cancel.stopMonitoring();
    EXPECT_TRUE(press(VirtualKey::escape, 0));
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(log.contains("Stopped monitoring shortcut: ⎋", "GlobalShortcut"));
}

TEST_F(GlobalShortcutServiceTest, RebindingMovesTheRegistration)
{
    int fired = 0;
    GlobalShortcutService service(tap, kCmd2, [&] { ++fired; });
    service.startMonitoring();
    service.stopMonitoring();
    // The shortcut can only be rebound here between a stop and the next start; the old combination
    // is released.
    service.setCurrentShortcut({VirtualKey::e, Shortcut::kControl | Shortcut::kOption});
    service.startMonitoring();

    EXPECT_TRUE(press(VirtualKey::digit2, kCmdFlag));
    // Control and Option in the shortcut correspond to the event flags maskControl and
    // maskAlternate.
    EXPECT_FALSE(press(VirtualKey::e, EventFlags::maskControl | EventFlags::maskAlternate));
    EXPECT_EQ(fired, 1);
}

// Where keys go to one client only (X11), a shortcut's keys are reserved for us. Keys another
// application holds are a half-working shortcut: it shows in the status until they are free.
TEST_F(GlobalShortcutServiceTest, KeysHeldByAnotherApplicationShowUntilTheyAreReservedAfterAll)
{
    auto& keyboard = desktop.keyboardEvents();
    // Shortcut::kOption corresponds to this event flag, which is how grabs are looked up.
    const std::uint64_t kOptionFlag = EventFlags::maskAlternate;
    keyboard.setHeldByAnotherApplication(VirtualKey::digit2, kCmdFlag, true);
    int fired = 0;
    GlobalShortcutService held(tap, kCmd2, [&] { ++fired; });
    GlobalShortcutService free(tap, {VirtualKey::e, Shortcut::kOption}, [] {});
    held.startMonitoring();
    free.startMonitoring();

    // The registration still counts even though its keys could not be reserved; only the error
    // message reports the problem.
    EXPECT_TRUE(held.isRegistered());
    EXPECT_EQ(held.registrationError(), "The shortcut's keys are held by another application.");
    EXPECT_EQ(free.registrationError(), std::nullopt);
    EXPECT_FALSE(keyboard.isGrabbed(VirtualKey::digit2, kCmdFlag));
    EXPECT_TRUE(keyboard.isGrabbed(VirtualKey::e, kOptionFlag));
    // One unreserved shortcut is enough to make the tap's overall status tapFailed, while the
    // other shortcut's keys are grabbed.
    EXPECT_EQ(tap.currentStatus(), ShortcutStatus::tapFailed);
    EXPECT_TRUE(log.contains("are held by another application", "GlobalShortcut"));
    EXPECT_FALSE(press(VirtualKey::digit2, kCmdFlag));
    EXPECT_EQ(fired, 1) << "the tap still sees the keys";

    // The other application lets go; the next re-creation of the tap reserves the keys.
    keyboard.setHeldByAnotherApplication(VirtualKey::digit2, kCmdFlag, false);
    // The health interval triggers a re-creation of the tap, which now manages to reserve the
    // released keys.
    scheduler.advance(KeyboardEventTap::healthInterval);
    EXPECT_TRUE(keyboard.isGrabbed(VirtualKey::digit2, kCmdFlag));
    EXPECT_EQ(tap.currentStatus(), ShortcutStatus::active);
    // The error only clears on the next start; the re-creation alone leaves it in place.
    held.startMonitoring();
    EXPECT_EQ(held.registrationError(), std::nullopt);

    held.stopMonitoring();
    free.stopMonitoring();
    // Stopping releases every grab the services held.
    EXPECT_FALSE(keyboard.isGrabbed(VirtualKey::digit2, kCmdFlag));
    EXPECT_FALSE(keyboard.isGrabbed(VirtualKey::e, kOptionFlag));
}

TEST_F(GlobalShortcutServiceTest, DestroyedServiceUnregistersAndIgnoresPressesStillQueued)
{
    int fired = 0;
    auto service = std::make_unique<GlobalShortcutService>(tap, kCmd2, [&] { ++fired; });
    service->startMonitoring();
    // Clears the repeat guard by hand, because the press helper, which would drain the queue, is
    // not used here.
    scheduler.advance(Duration(1));
    EXPECT_FALSE(desktop.keyboardEvents().pressKey(VirtualKey::digit2, kCmdFlag)); // handler queued, not run
    // The service is destroyed while its handler is still queued; the queued handler must not run
    // afterwards.
    service.reset();
    scheduler.runUntilIdle();
    EXPECT_EQ(fired, 0);
    EXPECT_FALSE(tap.hasRegistrations());
    // With the registration gone, the same keys now reach the editor.
    EXPECT_TRUE(press(VirtualKey::digit2, kCmdFlag));
}

} // namespace
} // namespace lq
