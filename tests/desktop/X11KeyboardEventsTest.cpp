// Keyboard events on X11 against a real application: the session's keys seen through RECORD
// (auto-repeat included), shortcut keys grabbed away from applications, synthetic keys through
// XTEST with exactly the modifiers they name (Control for the editing keys), whatever the user holds.

#include "QtEditorSuite.h"
#include "platform/AccessibilityNames.h"
#include "platform/VirtualKeys.h"

#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/x11/X11KeyboardEvents.h"

#include <QKeyEvent>
#include <QRasterWindow>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace lq {
namespace {

using namespace desktoptest;


class X11KeyboardEventsTest : public QtEditorSuite<X11KeyboardEventsTest> {
public:
    static constexpr const char* kEditorTitle = "Keyboard test editor";

protected:
    X11KeyboardEvents keyboard;
    std::vector<KeyEvent> seen;

    std::unique_ptr<EventTap> makeTap()
    {
        return keyboard.createTap(EventTapLocation::session, EventTapOptions::listenOnly,
                                  eventMaskBit(EventType::keyDown) | eventMaskBit(EventType::keyUp),
                                  [this](EventType, const KeyEvent& event) -> std::optional<KeyEvent> {
                                      seen.push_back(event);
                                      return event;
                                  });
    }
};

TEST_F(X11KeyboardEventsTest, TapSeesKeysWithTheirFlagsAndMarksRepeats)
{
    ASSERT_TRUE(keyboard.preflightListenEventAccess()) << keyboard.availability().reason.toStdString();
    auto tap = makeTap();
    ASSERT_TRUE(tap && tap->isValid());

    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+shift+k")});
    ASSERT_TRUE(waitUntil([&] { return std::any_of(seen.begin(), seen.end(), [](auto& e) { return e.keyCode == VirtualKey::k && !e.isKeyDown(); }); }, 10));
    const auto down = std::find_if(seen.begin(), seen.end(), [](auto& e) { return e.keyCode == VirtualKey::k && e.isKeyDown(); });
    ASSERT_NE(down, seen.end());
    EXPECT_EQ(down->flags & (EventFlags::maskControl | EventFlags::maskShift | EventFlags::maskCommand),
              EventFlags::maskControl | EventFlags::maskShift);
    EXPECT_FALSE(down->isAutoRepeat);

    // A held key repeats after the server's delay; its repeats are marked, its first press not.
    seen.clear();
    xdotool({QStringLiteral("keydown"), QStringLiteral("a")});
    const bool repeated = waitUntil([&] { return std::count_if(seen.begin(), seen.end(), [](auto& e) { return e.keyCode == VirtualKey::a && e.isKeyDown(); }) >= 3; }, 10);
    xdotool({QStringLiteral("keyup"), QStringLiteral("a")});
    ASSERT_TRUE(repeated);
    ASSERT_TRUE(waitUntil([&] { return !seen.empty() && !seen.back().isKeyDown(); }, 10));
    std::vector<KeyEvent> keyA;
    std::copy_if(seen.begin(), seen.end(), std::back_inserter(keyA), [](auto& e) { return e.keyCode == VirtualKey::a; });
    ASSERT_GE(keyA.size(), 4u);
    EXPECT_TRUE(keyA.front().isKeyDown());
    EXPECT_FALSE(keyA.front().isAutoRepeat);
    for (std::size_t i = 1; i + 1 < keyA.size(); ++i) {
        EXPECT_TRUE(keyA[i].isKeyDown() && keyA[i].isAutoRepeat) << "event " << i;
    }
    EXPECT_FALSE(keyA.back().isKeyDown()); // one key-up, when the key is let go

    // A disabled tap lets keys pass unseen.
    tap->enable(false);
    seen.clear();
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    waitUntil([] { return false; }, 0.5);
    EXPECT_TRUE(seen.empty());
}

TEST_F(X11KeyboardEventsTest, GrabbedShortcutIsSwallowedWhileThePlainKeyReachesTheApplication)
{
    auto tap = makeTap();
    ASSERT_TRUE(tap);
    const std::uint64_t commandShift = EventFlags::maskCommand | EventFlags::maskShift;
    ASSERT_TRUE(keyboard.grabKey(VirtualKey::e, commandShift));
    const QString before = editorText();

    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("super+shift+e")});
    ASSERT_TRUE(waitUntil([&] { return std::any_of(seen.begin(), seen.end(), [&](auto& e) { return e.keyCode == VirtualKey::e && e.isKeyDown() && (e.flags & commandShift) == commandShift; }); }, 10));
    // The plain key after it is typed into the editor; the shortcut was not.
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("e")});
    ASSERT_TRUE(waitUntil([&] { return editorText().size() == before.size() + 1; }, 10)) << editorText().toStdString();
    EXPECT_EQ(editorText().count(QLatin1Char('e')) + editorText().count(QLatin1Char('E')), before.count(QLatin1Char('e')) + 1);

    // Without the grab the same combination reaches the editor, which types it.
    keyboard.ungrabKey(VirtualKey::e, commandShift);
    const QString afterPlain = editorText();
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("super+shift+e")});
    EXPECT_TRUE(waitUntil([&] { return editorText().size() == afterPlain.size() + 1; }, 10));
}

TEST_F(X11KeyboardEventsTest, GrabHeldByAnotherClientIsRefused)
{
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const KeyCode f8 = XKeysymToKeycode(other, XK_F8);
    XGrabKey(other, f8, Mod4Mask, DefaultRootWindow(other), True, GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    EXPECT_FALSE(keyboard.grabKey(VirtualKey::f8, EventFlags::maskCommand));
    EXPECT_TRUE(keyboard.grabKey(VirtualKey::f8, EventFlags::maskCommand | EventFlags::maskAlternate)); // another combination
    EXPECT_FALSE(keyboard.grabKey(10 /* no X11 key */, EventFlags::maskCommand));
    keyboard.ungrabKey(VirtualKey::f8, EventFlags::maskCommand | EventFlags::maskAlternate);
    XCloseDisplay(other);
}

// A password prompt grabs the whole keyboard; that is the secure input X11 can see.
TEST_F(X11KeyboardEventsTest, AKeyboardHeldByAnotherClientIsSecureInput)
{
    EXPECT_FALSE(keyboard.isSecureEventInputEnabled());
    EXPECT_FALSE(keyboard.isSecureEventInputEnabled()) << "the probe leaves no grab of its own behind";
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    XSync(other, False);
    EXPECT_TRUE(keyboard.isSecureEventInputEnabled());
    XUngrabKeyboard(other, CurrentTime);
    XSync(other, False);
    EXPECT_FALSE(keyboard.isSecureEventInputEnabled());
    XCloseDisplay(other);
}

TEST_F(X11KeyboardEventsTest, SyntheticKeysReachTheFocusedApplicationWithTheEditingModifier)
{
    const QString before = editorText();
    auto source = keyboard.createEventSource(EventSourceState::combinedSession);
    auto keyDown = keyboard.createKeyboardEvent(source, VirtualKey::k, true);
    auto keyUp = keyboard.createKeyboardEvent(source, VirtualKey::k, false);
    ASSERT_TRUE(keyDown && keyUp);
    keyboard.post(*keyDown, EventTapLocation::hid);
    keyboard.post(*keyUp, EventTapLocation::hid);
    ASSERT_TRUE(waitUntil([&] { return editorText().size() == before.size() + 1; }, 10));
    EXPECT_TRUE(editorText().contains(QLatin1Char('k')));

    // The editing modifier with A selects everything: Control+A.
    EXPECT_EQ(keyboard.editingModifier(), EventFlags::maskControl);
    auto selectAll = keyboard.createKeyboardEvent(source, VirtualKey::a, true);
    auto selectAllUp = keyboard.createKeyboardEvent(source, VirtualKey::a, false);
    selectAll->flags = selectAllUp->flags = keyboard.editingModifier();
    keyboard.post(*selectAll, EventTapLocation::hid);
    keyboard.post(*selectAllUp, EventTapLocation::hid);
    const text::Utf16Range all{0, editorText().size()};
    EXPECT_TRUE(waitUntil([&] { return ax->attribute(*area, AXAttribute::selectedTextRange).range() == all; }, 10));

    EXPECT_FALSE(keyboard.createKeyboardEvent(source, 10, true).has_value()); // no X11 key for it
}

/// A window of our own that records the keys it receives.
class KeyRecorder : public QRasterWindow {
public:
    std::vector<std::pair<int, Qt::KeyboardModifiers>> presses;

protected:
    void keyPressEvent(QKeyEvent* event) override { presses.emplace_back(event->key(), event->modifiers()); }
    void paintEvent(QPaintEvent*) override {}
};

class SyntheticCopyWhileTheUserHoldsSuper : public X11KeyboardEventsTest {
protected:
    void SetUp() override
    {
        X11KeyboardEventsTest::SetUp();
        window.setTitle(QStringLiteral("Key recorder"));
        window.resize(200, 100);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return window.isExposed(); }, 10));
        const QString id = QString::number(window.winId());
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
    }

    void post(std::uint16_t keyCode, bool down)
    {
        auto event = keyboard.createKeyboardEvent(keyboard.createEventSource(EventSourceState::combinedSession), keyCode, down);
        ASSERT_TRUE(event);
        event->flags = keyboard.editingModifier();
        keyboard.post(*event, EventTapLocation::session);
    }

    /// The modifiers of the window's first press of `key`.
    std::optional<Qt::KeyboardModifiers> pressOf(int key)
    {
        const auto find = [&] {
            return std::find_if(window.presses.begin(), window.presses.end(), [&](auto& p) { return p.first == key; });
        };
        if (!waitUntil([&] { return find() != window.presses.end(); }, 10)) return std::nullopt;
        return find()->second & ~Qt::KeypadModifier;
    }

    KeyRecorder window;
};

// The user still holds Super (of the shortcut that started a capture) when our copy key goes out:
// the application sees Control+C, not Super+Control+C, and afterwards Super is down again for as
// long as the user holds it, but not once they let go while the copy was out.
TEST_F(SyntheticCopyWhileTheUserHoldsSuper, TheApplicationSeesControlCAndSuperStaysWithTheUsersHand)
{
    struct Case {
        const char* name;
        bool letGoDuringTheCopy;
        Qt::KeyboardModifiers afterwards; // of the user's next K
    };
    const Case cases[] = {
        {"the user holds Super throughout", false, Qt::MetaModifier},
        {"the user lets go between our key-down and key-up", true, Qt::NoModifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.presses.clear();
        xdotool({QStringLiteral("keydown"), QStringLiteral("super")});
        post(VirtualKey::c, true);
        if (c.letGoDuringTheCopy) xdotool({QStringLiteral("keyup"), QStringLiteral("super")});
        post(VirtualKey::c, false);
        EXPECT_EQ(pressOf(Qt::Key_C), std::optional(Qt::KeyboardModifiers(Qt::ControlModifier)));
        xdotool({QStringLiteral("key"), QStringLiteral("k")});
        EXPECT_EQ(pressOf(Qt::Key_K), std::optional(c.afterwards));
        if (!c.letGoDuringTheCopy) xdotool({QStringLiteral("keyup"), QStringLiteral("super")});
    }
}

// A tap marks our keys as ours, and the user's own Control+C as theirs.
TEST_F(SyntheticCopyWhileTheUserHoldsSuper, TapsTellOurCopyKeyFromTheUsers)
{
    auto tap = makeTap();
    ASSERT_TRUE(tap && tap->isValid());
    // Keys posted before the tap's recording has started are not known to it as ours.
    xdotool({QStringLiteral("key"), QStringLiteral("k")});
    ASSERT_TRUE(waitUntil([&] { return !seen.empty(); }, 10));
    seen.clear();
    xdotool({QStringLiteral("keydown"), QStringLiteral("super")});
    post(VirtualKey::c, true);
    post(VirtualKey::c, false);
    xdotool({QStringLiteral("keyup"), QStringLiteral("super")});
    const auto isC = [](const KeyEvent& e) { return e.keyCode == VirtualKey::c; };
    ASSERT_TRUE(waitUntil([&] { return std::count_if(seen.begin(), seen.end(), isC) == 2; }, 10));
    for (const KeyEvent& e : seen) {
        if (isC(e)) {
            EXPECT_TRUE(e.isSynthetic);
        }
    }

    seen.clear();
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+c")});
    const auto userPress = [&] { return std::find_if(seen.begin(), seen.end(), [&](auto& e) { return isC(e) && e.isKeyDown(); }); };
    ASSERT_TRUE(waitUntil([&] { return userPress() != seen.end(); }, 10));
    EXPECT_FALSE(userPress()->isSynthetic);
    EXPECT_TRUE(userPress()->flags & keyboard.editingModifier());
}

} // namespace
} // namespace lq
