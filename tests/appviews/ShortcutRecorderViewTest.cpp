// The shortcut recorder as the settings page uses it: clicks, key presses through the X11 key
// table, what is recorded and refused, the idle field passing keys on, and its layout.
#include "appviews/ShortcutRecorderView.h"
#include "base/Observable.h"
#include "platform/VirtualKeys.h"
#include "platform/linux/X11ViewKeys.h"
#include "ui/ViewHost.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using ui::KeyEvent;

constexpr std::uint32_t kCmd = Shortcut::kCommand, kShift = Shortcut::kShift, kOpt = Shortcut::kOption,
                        kCtrl = Shortcut::kControl;

class ShortcutRecorderViewTest : public ::testing::Test {
protected:
    ShortcutRecorderViewTest()
    {
        host.observe(value);
        host.update();
    }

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
        const bool used = host.key(KeyEvent::press(key, modifiers));
        host.update();
        return used;
    }
    bool isRecording() const { return shows(QStringLiteral("Press shortcut…")); }

    Observable<Shortcut> value{Shortcut{VirtualKey::digit2, kCmd}};
    std::uint64_t editingModifier = EventFlags::maskCommand;
    ui::ViewHost host{[this] {
        return ui::View(ShortcutRecorderView{ui::bind(value), Shortcut{VirtualKey::digit2, kCmd},
                                             [](const KeyEvent& key) {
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
        value.set(Shortcut{VirtualKey::digit2, kCmd});
        host.update();
        startRecording();
        ASSERT_TRUE(isRecording());
        EXPECT_TRUE(press(c.key, c.modifiers)) << "a recording field uses every key";
        EXPECT_EQ(isRecording(), c.keepsRecording);
        EXPECT_EQ(value(), c.recorded.value_or(Shortcut{VirtualKey::digit2, kCmd}));
        if (c.keepsRecording) press(Qt::Key_Escape);
    }
    // The last case recorded ⌘⇧1 and the field shows it.
    EXPECT_TRUE(shows(QStringLiteral("⇧⌘1")));
}

// On Linux the editing keys are Control's: Control+C is refused, Super+C is an ordinary shortcut.
TEST_F(ShortcutRecorderViewTest, RefusesTheEditingShortcutsOfThePlatformsModifier)
{
    editingModifier = EventFlags::maskControl;
    host.update();
    startRecording();
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(isRecording());
    EXPECT_EQ(value(), (Shortcut{19, kCmd}));
    startRecording();
    press(Qt::Key_C, Qt::MetaModifier);
    EXPECT_EQ(value(), (Shortcut{8, kCmd}));
}

TEST_F(ShortcutRecorderViewTest, AnIdleFieldPassesKeysOnAndRecordingGivesUpTheFocus)
{
    EXPECT_FALSE(press(Qt::Key_K, Qt::MetaModifier)) << "idle: the key goes on to the window";
    startRecording();
    EXPECT_TRUE(host.isFocused("recorderField"));
    press(Qt::Key_K, Qt::ControlModifier);
    EXPECT_FALSE(host.isFocused("recorderField"));
    EXPECT_FALSE(press(Qt::Key_J, Qt::ControlModifier));
    EXPECT_EQ(value(), (Shortcut{VirtualKey::k, kCtrl}));
}

TEST_F(ShortcutRecorderViewTest, ResetIsHiddenWhileRecordingAndAlwaysRestoresTheDefault)
{
    value.set(Shortcut{VirtualKey::k, kCtrl});
    host.update();
    host.click(host.centerOf("resetShortcut"));
    host.update();
    EXPECT_EQ(value(), (Shortcut{VirtualKey::digit2, kCmd}));
    EXPECT_EQ(host.accessibilityItem("resetShortcut")->tooltip, "Reset to default");

    startRecording();
    EXPECT_FALSE(host.frameOf("resetShortcut").has_value());
    press(Qt::Key_Escape);
    EXPECT_TRUE(host.frameOf("resetShortcut").has_value());
}

TEST_F(ShortcutRecorderViewTest, FieldLayout)
{
    const QRectF label = *host.frameOf("recorderLabel");
    const QRectF field = *host.frameOf("recorderField");
    EXPECT_GE(label.width(), 90);
    EXPECT_DOUBLE_EQ(field.width(), label.width() + 2 * 12);
    EXPECT_DOUBLE_EQ(field.height(), label.height() + 2 * 4);
    EXPECT_DOUBLE_EQ(host.frameOf("resetShortcut")->left() - field.right(), 8);
}

} // namespace
} // namespace lq
