// Global shortcuts on the real X11 desktop, through the application's own keyboard tap: a
// registered shortcut fires and is kept from the application in front while its plain key still
// reaches it; keys another client holds make a half-working shortcut that shows in the status
// until they are free.

#include "QtEditorSuite.h"
#include "platform/VirtualKeys.h"

#include "app/GlobalShortcutService.h"
#include "app/KeyboardEventTap.h"
#include "base/ManualScheduler.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/x11/LinuxWorkspace.h"
#include "platform/linux/x11/X11KeyboardEvents.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace lq {
namespace {

using namespace desktoptest;


class GlobalShortcutDesktopTest : public QtEditorSuite<GlobalShortcutDesktopTest> {
public:
    static constexpr const char* kEditorTitle = "Shortcut test editor";

protected:
    /// The virtual scheduler is the main thread here: the tap's callbacks and the shortcut's
    /// handler run when it runs what was posted to it.
    bool settles(const std::function<bool()>& done, double seconds)
    {
        return waitUntil([&] {
            scheduler.runUntilIdle();
            return done();
        }, seconds);
    }
    void typed(const QString& keys) { xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys}); }

    ManualScheduler scheduler;
    X11KeyboardEvents keyboard;
    LinuxWorkspace workspace;
    KeyboardEventTap tap{keyboard, workspace, scheduler};
};

TEST_F(GlobalShortcutDesktopTest, ARegisteredShortcutFiresAndIsKeptFromTheApplication)
{
    int fired = 0;
    GlobalShortcutService explain(tap, Shortcut{VirtualKey::e, Shortcut::kCommand | Shortcut::kShift}, [&] { ++fired; });
    explain.startMonitoring();
    ASSERT_TRUE(explain.isRegistered());
    EXPECT_EQ(explain.registrationError(), std::nullopt);
    EXPECT_EQ(tap.currentStatus(), ShortcutStatus::active);

    const QString before = editorText();
    typed(QStringLiteral("super+shift+e"));
    ASSERT_TRUE(settles([&] { return fired == 1; }, 10));
    typed(QStringLiteral("e"));
    ASSERT_TRUE(settles([&] { return editorText().size() == before.size() + 1; }, 10)) << editorText().toStdString();
    // Only the plain key reached the editor (typed at its caret): one more 'e', no 'E'.
    EXPECT_EQ(editorText().count(QLatin1Char('e')), before.count(QLatin1Char('e')) + 1);
    EXPECT_EQ(editorText().count(QLatin1Char('E')), before.count(QLatin1Char('E')));

    // Once stopped, the combination is the application's again.
    explain.stopMonitoring();
    typed(QStringLiteral("super+shift+e"));
    EXPECT_TRUE(settles([&] { return editorText().size() == before.size() + 2; }, 10));
    EXPECT_EQ(fired, 1);
}

TEST_F(GlobalShortcutDesktopTest, KeysAnotherClientHoldsShowInTheStatusUntilTheyAreFree)
{
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const KeyCode f8 = XKeysymToKeycode(other, XK_F8);
    for (unsigned lock : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        XGrabKey(other, f8, Mod4Mask | lock, DefaultRootWindow(other), True, GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    GlobalShortcutService service(tap, Shortcut{VirtualKey::f8, Shortcut::kCommand}, [] {});
    service.startMonitoring();
    EXPECT_TRUE(service.isRegistered());
    EXPECT_EQ(service.registrationError(), GlobalShortcutService::kKeysTakenError);
    EXPECT_EQ(tap.currentStatus(), ShortcutStatus::tapFailed);

    // The other client goes; the next re-creation of the tap takes the keys.
    XCloseDisplay(other);
    scheduler.advance(KeyboardEventTap::healthInterval);
    EXPECT_EQ(tap.currentStatus(), ShortcutStatus::active);
    // Now we hold them: another client is refused.
    Display* probe = XOpenDisplay(nullptr);
    ASSERT_NE(probe, nullptr);
    static bool refused = false;
    refused = false;
    XSync(probe, False);
    auto* previous = XSetErrorHandler([](Display*, XErrorEvent* error) {
        refused = refused || error->error_code == BadAccess;
        return 0;
    });
    XGrabKey(probe, f8, Mod4Mask, DefaultRootWindow(probe), True, GrabModeAsync, GrabModeAsync);
    XSync(probe, False);
    XSetErrorHandler(previous);
    XCloseDisplay(probe);
    EXPECT_TRUE(refused);
}

} // namespace
} // namespace lq
