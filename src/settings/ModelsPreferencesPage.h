#pragma once
// The Intelligence page: the model for each kind of request (pop-up pickers over the built-in
// catalogue, storing the model's id) and the screen-context policy: how much of other windows a
// capture may read, and the applications whose windows are never read.

#include "ui/View.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace lq {

class PreferencesManager;
struct SettingsServices;

struct ModelsPreferencesPage {
    const SettingsServices* services;
    ui::View body() const;
};

/// Two sections of the Intelligence form: "Screen context" (a radio group of the three modes)
/// and "Excluded apps" (the list, each entry removable, and the add row).
struct ScreenContextSettingsSection {
    PreferencesManager* prefs;

    static QString modeTitle(int modeIndex);
    static QString modeCaption(int modeIndex);
    /// The list after adding `typed`: trimmed, appended as typed unless empty or already listed
    /// in any letter case; none when nothing is added.
    static std::optional<QStringList> addingExcluded(const QStringList& list, const QString& typed);
    /// The list without every entry spelled exactly `bundleID`.
    static QStringList removingExcluded(const QStringList& list, const QString& bundleID);

    ui::View body(ui::ViewContext& ctx) const;
};

} // namespace lq
