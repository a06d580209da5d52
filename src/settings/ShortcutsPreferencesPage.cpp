/*
 * Builds the Shortcuts page. It has three recorder rows. Each row's binding reads the shortcut in
 * effect. On a write, the binding either refuses a duplicate, noting which row holds it, or stores
 * the new shortcut. The page may add the desktop's note and, where programs get no global
 * shortcuts, the trigger commands to bind by hand. A Conflicts section lists the conflict store's
 * copy. The refusal note is view state under "duplicateNote", so it survives re-evaluation until
 * the next recording replaces or clears it.
 */
#include "settings/ShortcutsPreferencesPage.h"

#include "app/MenuShortcutConflict.h"
#include "app/ShortcutConfiguration.h"
#include "appviews/ShortcutRecorderView.h"
#include "design/DSColor.h"
#include "design/DSFont.h"
#include "settings/SettingsServices.h"
#include "settings/ShortcutConflictStore.h"
#include "ui/Form.h"
#include "ui/Views.h"

using namespace lq::ui;

namespace lq {

namespace {

/// A refused duplicate: which row tried, and the label of the row that holds the shortcut.
struct DuplicateNote {
    // The row whose recording was refused; only that row shows the note.
    ShortcutAction action;
    QString holder;
    friend bool operator==(const DuplicateNote&, const DuplicateNote&) = default;
};

} // namespace

const std::vector<ShortcutAction>& ShortcutsPreferencesPage::rowActions()
{
    // This order sets the rows' order on the page and the rows rowUsing compares against;
    // cancelTranscription is absent, so it gets no recorder and is never checked for duplicates.
    static const std::vector<ShortcutAction> rows{ShortcutAction::askAnything, ShortcutAction::explainSelection,
                                                  ShortcutAction::transcribeOnly};
    return rows;
}

QString ShortcutsPreferencesPage::rowLabel(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::askAnything: return QStringLiteral("Ask Anything");
    case ShortcutAction::explainSelection: return QStringLiteral("Explain Selection");
    case ShortcutAction::transcribeOnly: return QStringLiteral("Transcribe Voice");
    case ShortcutAction::cancelTranscription: return QStringLiteral("Cancel Recording");
    }
    // Reached only for a value outside the enumerators, giving an empty label.
    return {};
}

std::optional<ShortcutAction> ShortcutsPreferencesPage::rowUsing(const ShortcutConfiguration& config, const Shortcut& shortcut,
                                                                 ShortcutAction action)
{
    // Returns the first match in row order. Example: recording ⌘1 on explainSelection while
    // askAnything has ⌘1 in effect returns askAnything.
    for (ShortcutAction other : rowActions())
        if (other != action && config.shortcutInEffect(other) == shortcut) return other;
    return std::nullopt;
}

void ShortcutsPreferencesPage::setShortcut(ShortcutConfiguration& config, ShortcutAction action, const Shortcut& shortcut)
{
    // The whole map is copied, changed in one entry and set back, so observers of shortcuts see a
    // single change holding every action.
    ShortcutMap map = config.shortcuts.get();
    map[action] = shortcut;
    config.shortcuts.set(map);
    config.setShortcut(shortcut, action);
}

// The suffix is chosen by heldByDesktop: true gives the advice to pick other keys, false says this
// program takes the keys while running.
QString ShortcutsPreferencesPage::conflictText(const MenuShortcutConflict& conflict)
{
    // The desktop hears its own keys before any program does.
    return ShortcutConfiguration::displayString(conflict.shortcut) + QStringLiteral(" also used by ") + conflict.appName
        + (conflict.heldByDesktop ? QStringLiteral(" — the desktop keeps it; choose other keys")
                                  : QStringLiteral(" — Lumenquill wins while running"));
}

std::vector<View> ShortcutsPreferencesPage::sections(ViewContext& ctx) const
{
    ShortcutConfiguration* config = &services->shortcuts;
    // Per-view state: it persists across evaluations of this page, not across pages.
    const State<std::optional<DuplicateNote>> note = ctx.state<std::optional<DuplicateNote>>("duplicateNote", std::nullopt);

    std::vector<View> rows;
    for (ShortcutAction action : rowActions()) {
        // The getter reads the configuration on every evaluation, so the recorder shows what is
        // stored rather than what was last typed.
        Binding<Shortcut> binding([config, action] { return config->shortcutInEffect(action); },
                                  [config, action, note](Shortcut shortcut) {
                                      // Returning before setShortcut leaves the configuration
                                      // untouched, so the recorder reads back its old shortcut.
                                      if (const auto holder = rowUsing(*config, shortcut, action)) {
                                          note.set(DuplicateNote{action, rowLabel(*holder)});
                                          return;
                                      }
                                      // Any accepted recording clears the note, even one left on
                                      // another row.
                                      note.set(std::nullopt);
                                      setShortcut(*config, action, shortcut);
                                  });
        std::vector<View> row{HStack(8, VerticalAlignment::center(),
                                     {Text(rowLabel(action)), Spacer(),
                                      ShortcutRecorderView{binding, defaultShortcut(action), services->translateKey,
                                                           services->editingModifier}})};
        // Only the row that tried shows the warning under its recorder.
        if (note->has_value() && (*note)->action == action)
            row.push_back(Text(QStringLiteral("Already used by ") + (*note)->holder)
                              .font(DSFont::footnote)
                              .foregroundColor(DSColor::warning)
                              .accessibilityIdentifier(QStringLiteral("duplicateNote")));
        rows.push_back(VStack(4, HorizontalAlignment::leading(), std::move(row))
                           .accessibilityIdentifier(QStringLiteral("shortcut:") + rawValue(action)));
    }

    // An empty note adds no row.
    if (!services->shortcutsNote.isEmpty())
        rows.push_back(Text(services->shortcutsNote)
                           .font(DSFont::footnote)
                           .foregroundColor(DSColor::textSecondary)
                           .accessibilityIdentifier(QStringLiteral("shortcutsNote")));
    // The desktop runs our command from a shortcut of its own: the exact commands to paste.
    if (!services->globalShortcuts) {
        // The reason the desktop gave for the missing global shortcuts heads the command list.
        rows.push_back(Text(services->globalShortcuts.reason)
                           .font(DSFont::footnote)
                           .foregroundColor(DSColor::textSecondary)
                           .accessibilityIdentifier(QStringLiteral("desktopShortcuts")));
        // Four commands, including cancel, which has no recorder row above.
        for (const auto& [label, name] : {std::pair{QStringLiteral("Explain"), QStringLiteral("explain")},
                                          std::pair{QStringLiteral("Transcribe"), QStringLiteral("transcribe")},
                                          std::pair{QStringLiteral("Ask"), QStringLiteral("ask")},
                                          std::pair{QStringLiteral("Cancel recording"), QStringLiteral("cancel")}})
            rows.push_back(HStack(8, VerticalAlignment::center(),
                                  {Text(label).font(DSFont::footnote), Spacer(),
                                   Text(QStringLiteral("lumenquill --trigger ") + name).font(DSFont::footnote)})
                               .accessibilityIdentifier(QStringLiteral("trigger:") + name));
    }

    std::vector<View> conflictRows;
    const std::vector<MenuShortcutConflict>& conflicts = services->conflicts.conflicts.get();
    // The position is the row's identity, so a reordered list reuses ids by place.
    for (std::size_t i = 0; i < conflicts.size(); ++i)
        conflictRows.push_back(Text(conflictText(conflicts[i])).foregroundColor(DSColor::textSecondary).id(qint64(i)));
    // A placeholder keeps the Conflicts section from showing empty.
    if (conflicts.empty())
        conflictRows.push_back(Text(QStringLiteral("No conflicts detected.")).foregroundColor(DSColor::textTertiary));

    return {FormSection{QStringLiteral("Shortcuts"), std::move(rows)},
            FormSection{QStringLiteral("Conflicts"), std::move(conflictRows)}};
}

View ShortcutsPreferencesPage::body(ViewContext& ctx) const
{
    return Form{sections(ctx)};
}

} // namespace lq
