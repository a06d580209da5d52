#pragma once
// The settings window's root view: a sidebar of the four sections with the quit button at its
// foot, and the selected section's page as a grouped form (General when none is selected), in a
// fixed 640 x 460 frame tinted with the accent colour.
//
// The selection is bound rather than kept in the view: the window hides its content while it is
// closed, and the section the user left must still be there when it opens again.

#include "settings/PreferencesSection.h"
#include "ui/Binding.h"
#include "ui/View.h"

#include <optional>

namespace lq {

struct SettingsServices;

struct PreferencesView {
    static constexpr double kWidth = 640;
    static constexpr double kHeight = 460;
    static constexpr double kSidebarMinWidth = 160;
    static constexpr double kSidebarIdealWidth = 176;
    static constexpr double kSidebarMaxWidth = 200;

    ui::Binding<std::optional<PreferencesSection>> selectedSection;
    const SettingsServices* services;

    static inline const QString kCannotSaveNotice =
        QStringLiteral("Settings can't be saved: they belong to a newer version of Lumenquill.");
    /// For settings that cannot be read; %1 says which file and why.
    static inline const QString kCannotReadNotice = QStringLiteral("Settings can't be saved: %1.");

    /// The page of `section`; General for none.
    static ui::View page(std::optional<PreferencesSection> section, const SettingsServices* services);
    ui::View body() const;
};

} // namespace lq
