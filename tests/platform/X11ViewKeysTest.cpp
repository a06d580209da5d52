// View keys (Qt keys and modifiers) as macOS key codes and event flags through the X11 table.
#include "platform/VirtualKeys.h"
#include "platform/linux/x11/X11ViewKeys.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using namespace EventFlags;

// A Qt key becomes the code of its position on a US ANSI keyboard, so a shifted symbol lands on
// its unshifted key with Shift kept as a flag. For example, Key_Exclam with Shift gives digit1
// with maskShift, and Key_BraceLeft gives leftBracket.
TEST(X11ViewKeysTest, KeysTakeTheirUsAnsiPositions)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::uint16_t keyCode;
        std::uint64_t flags;
    };
    // MetaModifier maps to maskCommand and KeypadModifier to maskNumericPad. Key_Backtab, Qt's
    // shifted Tab, lands on the tab key.
    const Case cases[] = {
        {Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, VirtualKey::k, maskControl | maskAlternate},
        {Qt::Key_2, Qt::MetaModifier, VirtualKey::digit2, maskCommand},
        {Qt::Key_Exclam, Qt::MetaModifier | Qt::ShiftModifier, VirtualKey::digit1, maskCommand | maskShift},
        {Qt::Key_Question, Qt::ShiftModifier, VirtualKey::slash, maskShift},
        {Qt::Key_BraceLeft, Qt::ShiftModifier, VirtualKey::leftBracket, maskShift},
        {Qt::Key_Space, Qt::MetaModifier, VirtualKey::space, maskCommand},
        {Qt::Key_Escape, Qt::NoModifier, VirtualKey::escape, 0},
        {Qt::Key_Backtab, Qt::ShiftModifier, VirtualKey::tab, maskShift},
        {Qt::Key_Enter, Qt::KeypadModifier, VirtualKey::keypadEnter, maskNumericPad},
        {Qt::Key_F5, Qt::ControlModifier, VirtualKey::f5, maskControl},
        {Qt::Key_Down, Qt::NoModifier, VirtualKey::downArrow, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const auto event = x11keys::keyEventForViewKey(c.key, c.modifiers);
        // Asserted because the following lines dereference the optional.
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(event->keyCode, c.keyCode);
        EXPECT_EQ(event->flags, c.flags);
        // Every event built from a view key is a key-down.
        EXPECT_TRUE(event->isKeyDown());
    }
}

// Modifier keys pressed alone, unknown keys, and characters with no place on the US layout give no
// event at all.
TEST(X11ViewKeysTest, KeysWithoutAPositionHaveNone)
{
    for (int key : {int(Qt::Key_Meta), int(Qt::Key_Shift), int(Qt::Key_unknown), 0x00e9 /* é */})
        EXPECT_FALSE(x11keys::keyEventForViewKey(key, Qt::NoModifier).has_value()) << key;
}

} // namespace
} // namespace lq
