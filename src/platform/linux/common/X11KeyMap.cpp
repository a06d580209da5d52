/*
 * Translates between the platform's key codes and event flags and X11 keysyms and modifier masks
 * through two constant tables. Key lookups scan the key table in either direction. The modifier
 * table maps flags to masks and back, and also decides which modifier keysyms a synthetic event
 * presses. Nothing but the constant tables is shared, so calls need no order.
 */
#include "platform/linux/common/X11KeyMap.h"

#include "platform/KeyboardEvents.h"
#include "platform/VirtualKeys.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include <array>
#include <utility>

namespace lq::x11keys {
namespace {

// macOS virtual key codes (ANSI layout positions) and the keysyms of a US layout.
constexpr std::array<std::pair<std::uint16_t, unsigned long>, 79> kKeys{{
    {VirtualKey::a, XK_a}, {VirtualKey::s, XK_s}, {VirtualKey::d, XK_d}, {VirtualKey::f, XK_f}, {VirtualKey::h, XK_h},
    {VirtualKey::g, XK_g}, {VirtualKey::z, XK_z}, {VirtualKey::x, XK_x}, {VirtualKey::c, XK_c}, {VirtualKey::v, XK_v},
    {VirtualKey::b, XK_b}, {VirtualKey::q, XK_q}, {VirtualKey::w, XK_w}, {VirtualKey::e, XK_e}, {VirtualKey::r, XK_r},
    {VirtualKey::y, XK_y}, {VirtualKey::t, XK_t}, {VirtualKey::digit1, XK_1}, {VirtualKey::digit2, XK_2},
    {VirtualKey::digit3, XK_3}, {VirtualKey::digit4, XK_4}, {VirtualKey::digit6, XK_6}, {VirtualKey::digit5, XK_5},
    {VirtualKey::equal, XK_equal}, {VirtualKey::digit9, XK_9}, {VirtualKey::digit7, XK_7}, {VirtualKey::minus, XK_minus},
    {VirtualKey::digit8, XK_8}, {VirtualKey::digit0, XK_0}, {VirtualKey::rightBracket, XK_bracketright}, {VirtualKey::o, XK_o},
    {VirtualKey::u, XK_u}, {VirtualKey::leftBracket, XK_bracketleft}, {VirtualKey::i, XK_i}, {VirtualKey::p, XK_p},
    {VirtualKey::returnKey, XK_Return}, {VirtualKey::l, XK_l}, {VirtualKey::j, XK_j}, {VirtualKey::quote, XK_apostrophe},
    {VirtualKey::k, XK_k}, {VirtualKey::semicolon, XK_semicolon}, {VirtualKey::backslash, XK_backslash},
    {VirtualKey::comma, XK_comma}, {VirtualKey::slash, XK_slash}, {VirtualKey::n, XK_n}, {VirtualKey::m, XK_m},
    {VirtualKey::period, XK_period}, {VirtualKey::tab, XK_Tab}, {VirtualKey::space, XK_space}, {VirtualKey::grave, XK_grave},
    {VirtualKey::backspace, XK_BackSpace}, {VirtualKey::escape, XK_Escape}, {VirtualKey::f5, XK_F5}, {VirtualKey::f6, XK_F6},
    {VirtualKey::f7, XK_F7}, {VirtualKey::f3, XK_F3}, {VirtualKey::f8, XK_F8}, {VirtualKey::f9, XK_F9}, {VirtualKey::f11, XK_F11},
    {VirtualKey::f13, XK_F13}, {VirtualKey::f16, XK_F16}, {VirtualKey::f14, XK_F14}, {VirtualKey::f10, XK_F10},
    {VirtualKey::f12, XK_F12}, {VirtualKey::f15, XK_F15}, {VirtualKey::help, XK_Help}, {VirtualKey::home, XK_Home},
    {VirtualKey::pageUp, XK_Page_Up}, {VirtualKey::forwardDelete, XK_Delete}, {VirtualKey::f4, XK_F4},
    {VirtualKey::end, XK_End}, {VirtualKey::f2, XK_F2}, {VirtualKey::pageDown, XK_Page_Down}, {VirtualKey::f1, XK_F1},
    {VirtualKey::leftArrow, XK_Left}, {VirtualKey::rightArrow, XK_Right}, {VirtualKey::downArrow, XK_Down},
    {VirtualKey::upArrow, XK_Up}, {VirtualKey::keypadEnter, XK_KP_Enter},
}};

// One pairing of a platform event flag with the X mask standing for it; Command goes to Mod4 and
// Caps Lock to Lock.
struct Modifier {
    std::uint64_t flag;
    unsigned mask;
};
constexpr std::array<Modifier, 5> kModifiers{{
    {EventFlags::maskShift, ShiftMask},
    {EventFlags::maskControl, ControlMask},
    {EventFlags::maskAlternate, Mod1Mask},
    {EventFlags::maskCommand, Mod4Mask},
    {EventFlags::maskAlphaShift, LockMask},
}};

} // namespace

// Linear scan; the first matching code wins, and a code absent from the table gives none.
std::optional<unsigned long> keysymFor(std::uint16_t keyCode)
{
    for (const auto& [code, sym] : kKeys) {
        if (code == keyCode) return sym;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> keyCodeFor(unsigned long keysym)
{
    // Letters arrive shifted when Shift or Caps Lock is down.
    if (keysym >= XK_A && keysym <= XK_Z) keysym += XK_a - XK_A;
    // Upper-case letters having been folded, e.g. XK_A to XK_a and so VirtualKey::a; shifted
    // symbols such as XK_exclam are not in the table and give none.
    for (const auto& [code, sym] : kKeys) {
        if (sym == keysym) return code;
    }
    return std::nullopt;
}

unsigned grabModifiers(std::uint64_t flags)
{
    unsigned mask = 0;
    for (const auto& m : kModifiers) {
        // Caps Lock is left out of grab masks, so a shortcut whose flags include it is grabbed
        // without Lock.
        if ((flags & m.flag) && m.flag != EventFlags::maskAlphaShift) mask |= m.mask;
    }
    return mask;
}

std::uint64_t flagsFor(unsigned state)
{
    std::uint64_t flags = 0;
    // Every listed mask maps back, Lock included, so a key pressed with Caps Lock on reports
    // maskAlphaShift; other bits such as Mod2 are ignored.
    for (const auto& m : kModifiers) {
        if (state & m.mask) flags |= m.flag;
    }
    return flags;
}

SyntheticModifiers syntheticModifiers(std::uint64_t flags)
{
    SyntheticModifiers result;
    // Order is Control, Super, Shift, Alt, one keysym per checked flag, so count reaches at most
    // four, the array's size; Caps Lock is never pressed.
    auto add = [&](unsigned long sym) { result.keysyms[result.count++] = sym; };
    if (flags & EventFlags::maskControl) add(XK_Control_L);
    if (flags & EventFlags::maskCommand) add(XK_Super_L);
    if (flags & EventFlags::maskShift) add(XK_Shift_L);
    if (flags & EventFlags::maskAlternate) add(XK_Alt_L);
    return result;
}

} // namespace lq::x11keys
