// The shortcut recorder as the settings page uses it: clicks, key presses through the X11 key
// table, what is recorded and refused, the idle field passing keys on, and its layout.
#include "appviews/ShortcutRecorderView.h"
#include "base/Observable.h"
#include "platform/DesktopConventions.h"
#include "platform/VirtualKeys.h"
#include "platform/linux/x11/X11ViewKeys.h"
#include "ui/ViewHost.h"
#include "support/ModifierMasks.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using ui::KeyEvent;

using testing::kCmd, testing::kShift, testing::kOpt, testing::kCtrl;

class ShortcutRecorderViewTest : public ::testing::Test {
protected:
    // The host watches the shortcut value and lays out once, so the field shows ⌘2 before any test
    // step.
    ShortcutRecorderViewTest()
    {
        host.observe(value);
        host.update();
    }

    // Checks accessibility labels only, not drawn text.
    bool shows(const QString& text) const
    {
        for (const ui::AccessibilityItem& item : host.accessibilityItems())
            if (item.label == text) return true;
        return false;
    }
    void startRecording()
    {
        host.click(host.centerOf("recorderField"));
        host.update();
    }
    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The result says whether the view used the key; false means it would go on to the window.
        const bool used = host.key(KeyEvent::press(key, modifiers));
        host.update();
        return used;
    }
    // The field is taken to be recording while it shows its placeholder prompt.
    bool isRecording() const { return shows(QStringLiteral("Press shortcut…")); }

    // Starts equal to the default passed to the view, so the reset test can tell a reset from a
    // changed value.
    Observable<Shortcut> value{Shortcut{VirtualKey::digit2, kCmd}};
    // Read by the builder each time it runs, so changing it before an update changes which
    // modifier the field treats as the editing one.
    std::uint64_t editingModifier = EventFlags::maskCommand;
    ui::ViewHost host{[this] {
        return ui::View(ShortcutRecorderView{ui::bind(value), Shortcut{VirtualKey::digit2, kCmd},
                                             [](const KeyEvent& key) {
                                                 // Presses are turned into shortcuts through the X11
                                                 // key table, so Super arrives as Command and
                                                 // Shift+1's ! as the 1 key.
                                                 return x11keys::keyEventForViewKey(key.key, key.modifiers);
                                             },
                                             editingModifier});
    }};
};

TEST_F(ShortcutRecorderViewTest, RecordsOnlyPressesWithCommandOrControl)
{
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool keepsRecording;
        std::optional<Shortcut> recorded; // none: the shortcut stays ⌘2
    };
    const Case cases[] = {
        {"K alone is ignored", Qt::Key_K, Qt::NoModifier, true, std::nullopt},
        {"Shift+K would eat every typed K", Qt::Key_K, Qt::ShiftModifier, true, std::nullopt},
        {"Option+K alone likewise", Qt::Key_K, Qt::AltModifier, true, std::nullopt},
        {"a modifier pressed alone", Qt::Key_Meta, Qt::MetaModifier, true, std::nullopt},
        {"Escape cancels", Qt::Key_Escape, Qt::NoModifier, false, std::nullopt},
        {"Control+Option+K", Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, false, Shortcut{VirtualKey::k, kCtrl | kOpt}},
        {"Super is Command", Qt::Key_5, Qt::MetaModifier, false, Shortcut{VirtualKey::digit5, kCmd}},
        {"Command+Q is refused", Qt::Key_Q, Qt::MetaModifier, false, std::nullopt},
        {"Command+V would catch the program's own paste", Qt::Key_V, Qt::MetaModifier, false, std::nullopt},
        {"Command+Shift+Q is accepted", Qt::Key_Q, Qt::MetaModifier | Qt::ShiftModifier, false, Shortcut{VirtualKey::q, kCmd | kShift}},
        {"Shift+1 arrives as ! and is the 1 key", Qt::Key_Exclam, Qt::MetaModifier | Qt::ShiftModifier, false,
         Shortcut{VirtualKey::digit1, kCmd | kShift}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from ⌘2 with an idle field, so a kept value is detectable.
        value.set(Shortcut{VirtualKey::digit2, kCmd});
        host.update();
        startRecording();
        ASSERT_TRUE(isRecording());
        // While recording the field uses every key, including those it ignores or refuses.
        EXPECT_TRUE(press(c.key, c.modifiers)) << "a recording field uses every key";
        EXPECT_EQ(isRecording(), c.keepsRecording);
        EXPECT_EQ(value(), c.recorded.value_or(Shortcut{VirtualKey::digit2, kCmd}));
        // Cases that leave the field recording are ended with Escape so the next case can start
        // recording again.
        if (c.keepsRecording) press(Qt::Key_Escape);
    }
    // The last case recorded ⌘⇧1 and the field shows it.
    EXPECT_TRUE(shows(QStringLiteral("⇧⌘1")));
}

// A refused press leaves the shortcut as it was and says why beside the field, naming the keys as
// the desktop writes them; the next recording clears it. On Linux the editing keys are Control's.
TEST_F(ShortcutRecorderViewTest, SaysWhyAPressIsRefusedInTheDesktopsOwnWords)
{
    struct Case {
        const char* name;
        bool onLinux;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString refusal; // empty: recorded
    };
    const Case cases[] = {
        {"Linux: Control+C", true, Qt::Key_C, Qt::ControlModifier, QStringLiteral("Ctrl+C is an editing shortcut of every application")},
        {"Linux: Shift+Control+Z", true, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier,
         QStringLiteral("Ctrl+Shift+Z is an editing shortcut of every application")},
        {"Linux: Super+Q", true, Qt::Key_Q, Qt::MetaModifier, QStringLiteral("Super+Q is reserved by the system")},
        {"Linux: Super+C is an ordinary shortcut", true, Qt::Key_C, Qt::MetaModifier, QString()},
        {"sim: Command+V", false, Qt::Key_V, Qt::MetaModifier, QStringLiteral("⌘V is an editing shortcut of every application")},
        {"sim: Command+W", false, Qt::Key_W, Qt::MetaModifier, QStringLiteral("⌘W is reserved by the system")},
        {"sim: Control+C is an ordinary shortcut", false, Qt::Key_C, Qt::ControlModifier, QString()},
    };
    const Shortcut before{VirtualKey::digit2, kCmd};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The conventions last for one loop iteration, so each case chooses its own platform's
        // rules.
        const ScopedDesktopConventions conventions(c.onLinux ? DesktopConventions::linuxDesktop() : DesktopConventions::macOS());
        // Follows the platform: the editing shortcuts are Control ones on Linux, so Ctrl+C is
        // refused there and ⌘V elsewhere.
        editingModifier = c.onLinux ? EventFlags::maskControl : EventFlags::maskCommand;
        value.set(before);
        host.update();
        startRecording();
        press(c.key, c.modifiers);
        EXPECT_FALSE(isRecording());
        // Accepted presses must change the value and show no refusal.
        if (c.refusal.isEmpty()) {
            EXPECT_NE(value(), before);
            EXPECT_FALSE(host.accessibilityItem("recorderRefusal").has_value());
            continue;
        }
        EXPECT_EQ(value(), before);
        // value_or keeps the comparison from dereferencing an absent item; a missing refusal then
        // fails as an empty label.
        EXPECT_EQ(host.accessibilityItem("recorderRefusal").value_or(ui::AccessibilityItem{}).label, c.refusal);
        // Starting a new recording removes the refusal before any key is pressed.
        startRecording();
        EXPECT_FALSE(host.accessibilityItem("recorderRefusal").has_value()) << "a new recording clears it";
        press(Qt::Key_Escape);
    }
}

TEST_F(ShortcutRecorderViewTest, AnIdleFieldPassesKeysOnAndRecordingGivesUpTheFocus)
{
    // Idle, even a press with a modifier is not used.
    EXPECT_FALSE(press(Qt::Key_K, Qt::MetaModifier)) << "idle: the key goes on to the window";
    startRecording();
    EXPECT_TRUE(host.isFocused("recorderField"));
    press(Qt::Key_K, Qt::ControlModifier);
    // A recorded press ends recording and gives up focus, so the next press reaches the window.
    EXPECT_FALSE(host.isFocused("recorderField"));
    EXPECT_FALSE(press(Qt::Key_J, Qt::ControlModifier));
    // Ctrl+J went past the field, so the value stays ⌃K from the earlier press.
    EXPECT_EQ(value(), (Shortcut{VirtualKey::k, kCtrl}));
}

TEST_F(ShortcutRecorderViewTest, ResetIsHiddenWhileRecordingAndAlwaysRestoresTheDefault)
{
    value.set(Shortcut{VirtualKey::k, kCtrl});
    host.update();
    host.click(host.centerOf("resetShortcut"));
    host.update();
    // Reset restores the default given to the view, ⌘2.
    EXPECT_EQ(value(), (Shortcut{VirtualKey::digit2, kCmd}));
    EXPECT_EQ(host.accessibilityItem("resetShortcut")->tooltip, "Reset to default");

    startRecording();
    // The reset button leaves the layout while recording and returns once Escape ends it.
    EXPECT_FALSE(host.frameOf("resetShortcut").has_value());
    press(Qt::Key_Escape);
    EXPECT_TRUE(host.frameOf("resetShortcut").has_value());
}

TEST_F(ShortcutRecorderViewTest, FieldLayout)
{
    const QRectF label = *host.frameOf("recorderLabel");
    const QRectF field = *host.frameOf("recorderField");
    EXPECT_GE(label.width(), 90);
    // The field pads its label by 12 on each side and by 4 above and below.
    EXPECT_DOUBLE_EQ(field.width(), label.width() + 2 * 12);
    EXPECT_DOUBLE_EQ(field.height(), label.height() + 2 * 4);
    // The reset button sits 8 to the right of the field.
    EXPECT_DOUBLE_EQ(host.frameOf("resetShortcut")->left() - field.right(), 8);
}

} // namespace
} // namespace lq
