// The key and modifier table between the platform's keys and X11's.

#include "platform/KeyboardEvents.h"
#include "platform/VirtualKeys.h"
#include "platform/linux/common/X11KeyMap.h"

// gtest before X11's macros (None), which break its headers
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/keysym.h>

namespace lq {
namespace {

// Each pair must convert in both directions: the platform key code to an X keysym, and that keysym
// back to the same code.
TEST(X11KeyMap, KeysMapBothWays)
{
    struct Case {
        std::uint16_t keyCode;
        unsigned long keysym;
    };
    const Case cases[] = {{VirtualKey::c, XK_c}, {VirtualKey::v, XK_v}, {VirtualKey::a, XK_a}, {VirtualKey::escape, XK_Escape}, {VirtualKey::space, XK_space}, {VirtualKey::returnKey, XK_Return},
                          {VirtualKey::f1, XK_F1}, {VirtualKey::leftArrow, XK_Left}, {VirtualKey::digit0, XK_0}, {VirtualKey::grave, XK_grave}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyCode);
        EXPECT_EQ(x11keys::keysymFor(c.keyCode), c.keysym);
        EXPECT_EQ(x11keys::keyCodeFor(c.keysym), c.keyCode);
    }
    // An uppercase keysym resolves to a key code as well, because Shift changes the keysym but not
    // the physical key.
    EXPECT_EQ(x11keys::keyCodeFor(XK_C), 8); // shifted letters are the same key
    // A code or keysym outside the table gives an empty optional in either direction, never a
    // default key.
    EXPECT_FALSE(x11keys::keysymFor(10).has_value());
    EXPECT_FALSE(x11keys::keyCodeFor(XK_Hyper_L).has_value());
}

// Command becomes Super (Mod4Mask) and Alternate becomes Mod1Mask when grabbing. Caps lock
// (maskAlphaShift) is dropped from grabs, and Mod2Mask adds no flag when reading events back.
TEST(X11KeyMap, CommandIsSuperAndTheEditingKeysUseControl)
{
    using namespace EventFlags;
    EXPECT_EQ(x11keys::grabModifiers(maskCommand | maskShift), unsigned(Mod4Mask | ShiftMask));
    EXPECT_EQ(x11keys::grabModifiers(maskAlternate | maskControl | maskAlphaShift), unsigned(Mod1Mask | ControlMask));
    EXPECT_EQ(x11keys::flagsFor(Mod4Mask | LockMask | Mod2Mask), maskCommand | maskAlphaShift);

    // Editing shortcuts such as copy use Control on this platform, not Command.
    EXPECT_EQ(x11keys::editingModifier, maskControl);
    const auto copy = x11keys::syntheticModifiers(x11keys::editingModifier);
    ASSERT_EQ(copy.count, 1);
    EXPECT_EQ(copy.keysyms[0], XK_Control_L);
    // Synthetic presses come out in a fixed order, Control, Super, Shift, whatever the order of
    // the flags.
    const auto all = x11keys::syntheticModifiers(maskCommand | maskControl | maskShift);
    ASSERT_EQ(all.count, 3);
    EXPECT_EQ(all.keysyms[0], XK_Control_L);
    EXPECT_EQ(all.keysyms[1], XK_Super_L);
    EXPECT_EQ(all.keysyms[2], XK_Shift_L);
}

} // namespace
} // namespace lq
