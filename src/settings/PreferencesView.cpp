/*
 * Builds the settings window: a sidebar over the four sections with a quit row, and a detail pane
 * holding the selected page. The selection is an optional section, bridged to the sidebar's string
 * tags, and no selection shows General. observeSettingsModels registers with the view host each
 * observable the pages read. While the settings store refuses writes, a warning sits above the
 * page.
 */
#include "settings/PreferencesView.h"

#include "app/PermissionManager.h"
#include "app/PreferencesManager.h"
#include "app/ShortcutConfiguration.h"
#include "design/DSButtonStyles.h"
#include "design/DSColor.h"
#include "design/DSFont.h"
#include "settings/AccountPreferencesPage.h"
#include "settings/GeneralPreferencesPage.h"
#include "settings/ModelsPreferencesPage.h"
#include "settings/SettingsServices.h"
#include "settings/ShortcutConflictStore.h"
#include "settings/ShortcutsPreferencesPage.h"
#include "platform/UserDefaults.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/NavigationSplitView.h"
#include "ui/SidebarList.h"
#include "ui/Tint.h"
#include "ui/ViewHost.h"
#include "ui/Views.h"

using namespace lq::ui;

namespace lq {

void observeSettingsModels(ViewHost& host, SettingsServices& s)
{
    host.observe(s.preferences.launchAtLogin);
    host.observe(s.preferences.showInDock);
    host.observe(s.preferences.screenContextMode);
    host.observe(s.preferences.screenContextExcludedBundleIDs);
    host.observe(s.preferences.explainerModel);
    host.observe(s.preferences.askAnythingModel);
    host.observe(s.preferences.transcribeModel);
    host.observe(s.shortcuts.shortcuts);
    host.observe(s.conflicts.conflicts);
    host.observe(s.permissionRows.accessibilityEnabled);
    host.observe(s.permissionRows.inputMonitoringEnabled);
    host.observe(s.permissionRows.microphoneEnabled);
    host.observe(s.permissionRows.screenRecordingEnabled);
    host.observe(s.sessionReady);
    // The two session values are optional and are observed only when present.
    if (s.sessionRegistered) host.observe(*s.sessionRegistered);
    if (s.sessionError) host.observe(*s.sessionError);
    host.observe(s.keychainNotice);
}

View PreferencesView::page(std::optional<PreferencesSection> section, const SettingsServices* services)
{
    // No selection falls back to General, matching the detail id below.
    switch (section.value_or(PreferencesSection::general)) {
    case PreferencesSection::general: return GeneralPreferencesPage{services};
    case PreferencesSection::shortcuts: return ShortcutsPreferencesPage{services};
    case PreferencesSection::intelligence: return ModelsPreferencesPage{services};
    case PreferencesSection::account: return AccountPreferencesPage{services};
    }
    // Only a value outside the four enumerators reaches this line.
    return GeneralPreferencesPage{services};
}

namespace {

View cannotSaveNotice(const UserDefaults& defaults)
{
    // A reason for unreadable storage takes precedence and fills the read notice's placeholder;
    // otherwise the general cannot-save text is shown.
    const std::optional<QString> unreadable = defaults.unreadableReason();
    const QString text = unreadable ? PreferencesView::kCannotReadNotice.arg(*unreadable) : PreferencesView::kCannotSaveNotice;
    return HStack(6, VerticalAlignment::center(),
                  {Image::systemName(QStringLiteral("exclamationmark.triangle")).foregroundColor(DSColor::warning),
                   Text(text).font(DSFont::footnote).foregroundColor(DSColor::warning), Spacer()})
        .padding(Edges::horizontal, 20)
        .padding(Edges::top, 12)
        .accessibilityIdentifier(QStringLiteral("cannotSaveNotice"));
}

} // namespace

View PreferencesView::body() const
{
    std::vector<SidebarItem> items;
    // The sidebar tags are the raw strings, so the binding below converts in both directions.
    for (PreferencesSection s : kAllPreferencesSections) items.push_back({rawValue(s), sidebarTitle(s), sidebarSymbol(s)});
    const auto selection = selectedSection;
    // The getter keeps none as none and turns a section into its raw tag. The setter clears the
    // selection for an unknown tag too; e.g. "settings" gives none, and the detail then falls back
    // to General.
    Binding<std::optional<QString>> tagSelection(
        [selection]() -> std::optional<QString> {
            const auto section = selection.get();
            if (!section) return std::nullopt;
            return rawValue(*section);
        },
        [selection](std::optional<QString> tag) { selection.set(tag ? preferencesSectionFromRaw(*tag) : std::nullopt); });

    const SettingsServices* s = services;
    // The quit button does nothing when the services carry no quit callback.
    const View quitRow = HStack(8, VerticalAlignment::center(),
                                {Button(QStringLiteral("Quit Lumenquill"), [s] { if (s->quit) s->quit(); })
                                     .buttonStyle(DSGhostButtonStyle{})
                                     .fixedSize()
                                     .accessibilityIdentifier(QStringLiteral("quit")),
                                 Spacer()})
                             .padding(Edges::horizontal, 8)
                             .padding(Edges::bottom, 8)
                             .accessibilityIdentifier(QStringLiteral("quitRow"));

    const std::optional<PreferencesSection> section = selectedSection.get();
    // Keying the detail by the section's raw string gives each page its own identity, using
    // General's key when nothing is selected.
    View detail = page(section, services).id(rawValue(section.value_or(PreferencesSection::general)));
    // A change the store refuses would otherwise look saved and be gone at the next launch.
    if (services->preferences.userDefaults().refusesWrites())
        detail = VStack(0, HorizontalAlignment::leading(),
                        {cannotSaveNotice(services->preferences.userDefaults()), std::move(detail)});
    // The split view receives the sidebar's minimum, ideal and maximum widths; the whole window is
    // fixed at kWidth by kHeight and tinted with the accent colour.
    return tint(View(NavigationSplitView{SidebarList{std::move(items), tagSelection, quitRow},
                                         {kSidebarMinWidth, kSidebarIdealWidth, kSidebarMaxWidth}, detail})
                    .frame(kWidth, kHeight),
                DSColor::accent)
        .accessibilityIdentifier(QStringLiteral("preferences"));
}

} // namespace lq
