#include "app/KeyNames.h"

#include "platform/DesktopConventions.h"

#include <QHash>

namespace lq {

namespace {

QHash<std::uint32_t, QString> makeKeyNameTable()
{
    struct Entry {
        std::uint32_t keyCode;
        const char16_t* name;
    };
    static constexpr Entry entries[] = {
        // Letters
        {0, u"A"}, {11, u"B"}, {8, u"C"}, {2, u"D"}, {14, u"E"}, {3, u"F"}, {5, u"G"}, {4, u"H"},
        {34, u"I"}, {38, u"J"}, {40, u"K"}, {37, u"L"}, {46, u"M"}, {45, u"N"}, {31, u"O"},
        {35, u"P"}, {12, u"Q"}, {15, u"R"}, {1, u"S"}, {17, u"T"}, {32, u"U"}, {9, u"V"},
        {13, u"W"}, {7, u"X"}, {16, u"Y"}, {6, u"Z"},
        // Digits of the main row
        {29, u"0"}, {18, u"1"}, {19, u"2"}, {20, u"3"}, {21, u"4"}, {23, u"5"}, {22, u"6"},
        {26, u"7"}, {28, u"8"}, {25, u"9"},
        // Editing and navigation
        {36, u"↩"}, {49, u"Space"}, {48, u"⇥"}, {53, u"⎋"}, {51, u"⌫"}, {117, u"⌦"},
        {123, u"←"}, {124, u"→"}, {126, u"↑"}, {125, u"↓"},
        // Function keys
        {122, u"F1"}, {120, u"F2"}, {99, u"F3"}, {118, u"F4"}, {96, u"F5"}, {97, u"F6"},
        {98, u"F7"}, {100, u"F8"}, {101, u"F9"}, {109, u"F10"}, {103, u"F11"}, {111, u"F12"},
    };
    QHash<std::uint32_t, QString> table;
    table.reserve(std::size(entries));
    for (const auto& entry : entries) table.insert(entry.keyCode, QString::fromUtf16(entry.name));
    return table;
}

} // namespace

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
    if (!name || !DesktopConventions::current().spellsEditingKeys) return name;
    static const QHash<QString, QString> spelled = {
        {QStringLiteral("↩"), QStringLiteral("Enter")}, {QStringLiteral("⇥"), QStringLiteral("Tab")},
        {QStringLiteral("⎋"), QStringLiteral("Esc")},   {QStringLiteral("⌫"), QStringLiteral("Backspace")},
        {QStringLiteral("⌦"), QStringLiteral("Delete")},
    };
    return spelled.value(*name, *name);
}

} // namespace lq
