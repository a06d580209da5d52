/*
 * Maps each settings section to its stored raw string, its sidebar title and its symbol name, and
 * maps a raw string back to its section.
 */
#include "settings/PreferencesSection.h"

namespace lq {

QString rawValue(PreferencesSection section)
{
    switch (section) {
    case PreferencesSection::general: return QStringLiteral("general");
    case PreferencesSection::shortcuts: return QStringLiteral("shortcuts");
    case PreferencesSection::intelligence: return QStringLiteral("intelligence");
    case PreferencesSection::account: return QStringLiteral("account");
    }
    // Reached only for a value outside the four enumerators, which then falls back to the general
    // string.
    return QStringLiteral("general");
}

std::optional<PreferencesSection> preferencesSectionFromRaw(const QString& raw)
{
    // A linear, case-sensitive search over the four raw strings; e.g. "General" with a capital
    // letter gives none.
    for (PreferencesSection s : kAllPreferencesSections)
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

QString sidebarTitle(PreferencesSection section)
{
    switch (section) {
    case PreferencesSection::general: return QStringLiteral("General");
    case PreferencesSection::shortcuts: return QStringLiteral("Shortcuts");
    case PreferencesSection::intelligence: return QStringLiteral("Intelligence");
    case PreferencesSection::account: return QStringLiteral("Account");
    }
    // A value outside the enumerators gets an empty title here, and an empty symbol name below.
    return {};
}

QString sidebarSymbol(PreferencesSection section)
{
    switch (section) {
    case PreferencesSection::general: return QStringLiteral("gearshape");
    case PreferencesSection::shortcuts: return QStringLiteral("keyboard");
    case PreferencesSection::intelligence: return QStringLiteral("sparkles");
    case PreferencesSection::account: return QStringLiteral("person.crop.circle");
    }
    return {};
}

} // namespace lq
