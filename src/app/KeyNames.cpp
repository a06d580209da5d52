/*
 * Maps key codes to display names for shortcuts. A lookup table is built once from a fixed list of
 * letters, main-row digits, editing and arrow keys and F1 to F12. keyDisplayName starts from
 * keyName's symbol and, where the desktop spells editing keys out, swaps five symbols for words.
 */
#include "app/KeyNames.h"

#include "platform/DesktopConventions.h"
#include "platform/VirtualKeys.h"

#include <QHash>

namespace lq {

namespace {

// Turns the fixed entry list into a hash so each lookup is a single find rather than a scan of the
// list.
QHash<std::uint32_t, QString> makeKeyNameTable()
{
    struct Entry {
        std::uint32_t keyCode;
        const char16_t* name;
    };
    // Kept as UTF-16 literals so the arrow and editing-key symbols need no runtime encoding step
    // before QString::fromUtf16 wraps them.
    static constexpr Entry entries[] = {
        // Letters
        {VirtualKey::a, u"A"}, {VirtualKey::b, u"B"}, {VirtualKey::c, u"C"}, {VirtualKey::d, u"D"}, {VirtualKey::e, u"E"},
        {VirtualKey::f, u"F"}, {VirtualKey::g, u"G"}, {VirtualKey::h, u"H"}, {VirtualKey::i, u"I"}, {VirtualKey::j, u"J"},
        {VirtualKey::k, u"K"}, {VirtualKey::l, u"L"}, {VirtualKey::m, u"M"}, {VirtualKey::n, u"N"}, {VirtualKey::o, u"O"},
        {VirtualKey::p, u"P"}, {VirtualKey::q, u"Q"}, {VirtualKey::r, u"R"}, {VirtualKey::s, u"S"}, {VirtualKey::t, u"T"},
        {VirtualKey::u, u"U"}, {VirtualKey::v, u"V"}, {VirtualKey::w, u"W"}, {VirtualKey::x, u"X"}, {VirtualKey::y, u"Y"},
        {VirtualKey::z, u"Z"},
        // Digits of the main row
        {VirtualKey::digit0, u"0"}, {VirtualKey::digit1, u"1"}, {VirtualKey::digit2, u"2"}, {VirtualKey::digit3, u"3"},
        {VirtualKey::digit4, u"4"}, {VirtualKey::digit5, u"5"}, {VirtualKey::digit6, u"6"}, {VirtualKey::digit7, u"7"},
        {VirtualKey::digit8, u"8"}, {VirtualKey::digit9, u"9"},
        // Editing and navigation
        {VirtualKey::returnKey, u"↩"}, {VirtualKey::space, u"Space"}, {VirtualKey::tab, u"⇥"}, {VirtualKey::escape, u"⎋"},
        {VirtualKey::backspace, u"⌫"}, {VirtualKey::forwardDelete, u"⌦"}, {VirtualKey::leftArrow, u"←"},
        {VirtualKey::rightArrow, u"→"}, {VirtualKey::upArrow, u"↑"}, {VirtualKey::downArrow, u"↓"},
        // Function keys
        {VirtualKey::f1, u"F1"}, {VirtualKey::f2, u"F2"}, {VirtualKey::f3, u"F3"}, {VirtualKey::f4, u"F4"},
        {VirtualKey::f5, u"F5"}, {VirtualKey::f6, u"F6"}, {VirtualKey::f7, u"F7"}, {VirtualKey::f8, u"F8"},
        {VirtualKey::f9, u"F9"}, {VirtualKey::f10, u"F10"}, {VirtualKey::f11, u"F11"}, {VirtualKey::f12, u"F12"},
    };
    QHash<std::uint32_t, QString> table;
    // Reserving the entry count up front means the hash does not rehash while the table is filled.
    table.reserve(std::size(entries));
    for (const auto& entry : entries) table.insert(entry.keyCode, QString::fromUtf16(entry.name));
    return table;
}

} // namespace

// Returns nullopt for any code missing from the table, such as keypad keys or F13, so callers must
// handle keys that have no name.
std::optional<QString> keyName(std::uint32_t keyCode)
{
    // Built once, on first use; the initialisation of a local static is thread-safe.
    static const QHash<std::uint32_t, QString> table = makeKeyNameTable();
    const auto it = table.constFind(keyCode);
    if (it == table.cend()) return std::nullopt;
    return *it;
}

std::optional<QString> keyDisplayName(std::uint32_t keyCode)
{
    std::optional<QString> name = keyName(keyCode);
    // A key with no name stays nullopt; on desktops that keep symbols, the symbol comes back
    // unchanged.
    if (!name || !DesktopConventions::current().spellsEditingKeys) return name;
    static const QHash<QString, QString> spelled = {
        {QStringLiteral("↩"), QStringLiteral("Enter")}, {QStringLiteral("⇥"), QStringLiteral("Tab")},
        {QStringLiteral("⎋"), QStringLiteral("Esc")},   {QStringLiteral("⌫"), QStringLiteral("Backspace")},
        {QStringLiteral("⌦"), QStringLiteral("Delete")},
    };
    // Falls back to the name itself, so "A", "Space" or "←" pass through. For example, returnKey
    // gives "↩", which becomes "Enter".
    return spelled.value(*name, *name);
}

} // namespace lq
