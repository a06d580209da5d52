#pragma once
// The four sections of the settings window, in sidebar order.

#include <QString>

#include <array>
#include <optional>

namespace lq {

enum class PreferencesSection { general, shortcuts, intelligence, account };

inline constexpr std::array<PreferencesSection, 4> kAllPreferencesSections = {
    PreferencesSection::general, PreferencesSection::shortcuts, PreferencesSection::intelligence,
    PreferencesSection::account};

QString rawValue(PreferencesSection section);
/// None for any other string.
std::optional<PreferencesSection> preferencesSectionFromRaw(const QString& raw);
/// The sidebar title: "General", "Shortcuts", "Intelligence", "Account".
QString sidebarTitle(PreferencesSection section);
/// The sidebar's system symbol name.
QString sidebarSymbol(PreferencesSection section);

} // namespace lq
