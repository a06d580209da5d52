#pragma once
// The virtual key codes of the keyboard interface (see KeyboardEvents.h): hardware-independent
// positions of an ANSI keyboard, named once. Key events, shortcuts, key grabs and the key-name table
// all speak these numbers; a shortcut stores its code as a plain integer, so the enum converts to one.
//
// Constants only; usable from any thread.

#include <cstdint>

namespace lq {
namespace keys {

enum VirtualKey : std::uint16_t {
    a = 0,
    s = 1,
    d = 2,
    f = 3,
    h = 4,
    g = 5,
    z = 6,
    x = 7,
    c = 8,
    v = 9,
    b = 11,
    q = 12,
    w = 13,
    e = 14,
    r = 15,
    y = 16,
    t = 17,
    digit1 = 18,
    digit2 = 19,
    digit3 = 20,
    digit4 = 21,
    digit6 = 22,
    digit5 = 23,
    equal = 24,
    digit9 = 25,
    digit7 = 26,
    minus = 27,
    digit8 = 28,
    digit0 = 29,
    rightBracket = 30,
    o = 31,
    u = 32,
    leftBracket = 33,
    i = 34,
    p = 35,
    returnKey = 36,
    l = 37,
    j = 38,
    quote = 39,
    k = 40,
    semicolon = 41,
    backslash = 42,
    comma = 43,
    slash = 44,
    n = 45,
    m = 46,
    period = 47,
    tab = 48,
    space = 49,
    grave = 50,
    backspace = 51,
    escape = 53,
    keypadEnter = 76,
    f5 = 96,
    f6 = 97,
    f7 = 98,
    f3 = 99,
    f8 = 100,
    f9 = 101,
    f11 = 103,
    f13 = 105,
    f16 = 106,
    f14 = 107,
    f10 = 109,
    f12 = 111,
    f15 = 113,
    help = 114,
    home = 115,
    pageUp = 116,
    forwardDelete = 117,
    f4 = 118,
    end = 119,
    f2 = 120,
    pageDown = 121,
    f1 = 122,
    leftArrow = 123,
    rightArrow = 124,
    downArrow = 125,
    upArrow = 126,
};

} // namespace keys

/// Written `VirtualKey::escape`; the enumerators stay inside `keys`.
using keys::VirtualKey;

/// The modifier bits a shortcut and a menu entry's key equivalent carry (Carbon's mask).
namespace ModifierMask {
inline constexpr std::uint32_t command = 0x100;
inline constexpr std::uint32_t shift = 0x200;
inline constexpr std::uint32_t option = 0x800;
inline constexpr std::uint32_t control = 0x1000;
} // namespace ModifierMask

} // namespace lq
