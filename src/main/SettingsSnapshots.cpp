/*
 * Builds the settings window's pages as pictures over a simulated desktop. Each page gets its own
 * world of settings objects with in-memory defaults and is put into one state. A PreferencesView
 * then draws that world at a chosen section. The setup step runs before the services are built, so
 * they start from the state it leaves. An optional interaction then drives pointer and keys on the
 * view before the picture is taken.
 */
#include "SettingsSnapshots.h"

#include "app/DockIconService.h"
#include "app/PermissionManager.h"
#include "app/PreferencesManager.h"
#include "app/ShortcutConfiguration.h"
#include "base/Scheduler.h"
#include "main/composition/SimPermissionServices.h"
#include "platform/InstallLocation.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/VirtualKeys.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimActivationPolicy.h"
#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimWorkspace.h"
#include "settings/GeneralPreferencesPage.h"
#include "settings/PreferencesView.h"
#include "settings/SettingsServices.h"
#include "settings/ShortcutConflictStore.h"
#include "settings/UpdateService.h"

#include <memory>

namespace lq {

namespace {

// The settings objects over the simulated desktop, one set per picture. Nothing runs in time:
// the pictures show the state each is set up with.
struct SettingsWorld {
    QtScheduler scheduler;
    SimDesktop desktop{scheduler};
    MemoryUserDefaults defaults;
    SimActivationPolicy policy;
    DockIconService dock{policy};
    // Whether the program counts as installed is asked of isInstalledProgram for one fixed
    // downloads path, not for this process's own location.
    PreferencesManager prefs{defaults, dock, [] { return isInstalledProgram(QStringLiteral("/home/user/Downloads/Lumenquill.app")); }};
    ShortcutConfiguration shortcuts{defaults};
    ShortcutConflictStore conflicts;
    SimAlerts alerts;
    // The permission manager, its rows and the services are built only in build(), after a page's
    // setup has changed the desktop and preferences they sit on.
    std::unique_ptr<PermissionManager> permissions;
    std::unique_ptr<PermissionRowsModel> rows;
    // Starts ready; the account page's initializing picture comes from setting it false in setup.
    Observable<bool> sessionReady{true};
    Observable<std::optional<QString>> keychainNotice;
    RecordingUpdateService updates;
    std::unique_ptr<SettingsServices> services;
    Observable<std::optional<PreferencesSection>> section{PreferencesSection::general};

    void build()
    {
        permissions = std::make_unique<PermissionManager>(simPermissionServices(desktop, alerts, scheduler));
        rows = std::make_unique<PermissionRowsModel>(*permissions, desktop.permissions(), scheduler);
        services = std::make_unique<SettingsServices>(SettingsServices{
            .preferences = prefs,
            .shortcuts = shortcuts,
            .conflicts = conflicts,
            .permissionRows = *rows,
            .sessionReady = sessionReady,
            .keychainNotice = keychainNotice,
            .updates = updates,
            .version = [] { return AppVersion{QStringLiteral("1.4.2"), QStringLiteral("87")}; },
            .quit = [] {},
            .translateKey = [](const ui::KeyEvent& key) -> std::optional<KeyEvent> {
                // Enough of the key table for the pictures: Super+digit.
                if (!(key.modifiers & Qt::MetaModifier) || key.key < Qt::Key_1 || key.key > Qt::Key_3) return std::nullopt;
                // Indexed by key minus Qt::Key_1, so Super+1 takes the first code and Super+3 the
                // last. The range check above keeps the index within 0 to 2, and any other key, or
                // a digit without Super, translates to nothing.
                static const std::uint16_t codes[] = {18, 19, 20};
                return KeyEvent{EventType::keyDown, codes[key.key - Qt::Key_1], EventFlags::maskCommand, std::nullopt, false};
            },
            .editingModifier = EventFlags::maskCommand,
            .unlockKeyring = {}});
    }
};

// Runs setup on a fresh world, builds it, then sets the section. The view factory holds the world
// through a shared pointer, so every view it makes uses the same objects, and they live as long as
// any copy of the factory.
SettingsSnapshot page(const QString& name, PreferencesSection section, std::function<void(SettingsWorld&)> setup,
                      std::function<void(ui::ViewHost&)> interact = {})
{
    auto world = std::make_shared<SettingsWorld>();
    setup(*world);
    world->build();
    world->section.set(section);
    return {name,
            [world] {
                return ui::View(PreferencesView{ui::bind(world->section), world->services.get()});
            },
            std::move(interact)};
}

} // namespace

std::vector<SettingsSnapshot> settingsSnapshots()
{
    auto noop = [](SettingsWorld&) {};
    // Shared by both intelligence pages, so the scrolled picture lists the same two excluded apps,
    // in titles-only mode, as the unscrolled one.
    auto withTwoExcludedApps = [](SettingsWorld& w) {
        w.prefs.screenContextExcludedBundleIDs.set({QStringLiteral("com.apple.Mail"), QStringLiteral("org.example.Vault")});
        w.prefs.screenContextMode.set(ScreenContextMode::titlesOnly);
    };
    const MenuShortcutConflict notes{{VirtualKey::digit2, Shortcut::kCommand}, QStringLiteral("Notes"), QStringLiteral("Format → Heading")};
    const MenuShortcutConflict editor{{VirtualKey::digit1, Shortcut::kCommand}, QStringLiteral("Editor"), QStringLiteral("View → Tab 1")};
    return {
        page("settings-general-granted", PreferencesSection::general, noop),
        page("settings-general-mixed", PreferencesSection::general,
             [](SettingsWorld& w) {
                 // Mixed state: two permissions denied, the microphone not yet determined, and
                 // launch at login synced as on from the system.
                 w.desktop.permissions().setGranted(SimPermission::inputMonitoring, false);
                 w.desktop.permissions().setGranted(SimPermission::screenRecording, false);
                 w.desktop.permissions().setMicrophoneStatus(AuthorizationStatus::notDetermined);
                 w.prefs.syncLaunchAtLoginFromSystem(true);
             }),
        page("settings-shortcuts", PreferencesSection::shortcuts, noop),
        page("settings-shortcuts-conflicts", PreferencesSection::shortcuts,
             [=](SettingsWorld& w) { w.conflicts.conflicts.set({notes, editor}); }),
        page("settings-shortcuts-duplicate", PreferencesSection::shortcuts, noop,
             [](ui::ViewHost& host) {
                 // Explain's recorder is the second; record Ask's ⌘1 in it.
                 int seen = 0;
                 // Of the items named recorderField, seen++ == 1 holds only for the second in
                 // accessibility order. The first compares 0 and leaves seen at 1; the second
                 // compares 1, so only it is clicked.
                 for (const ui::AccessibilityItem& item : host.accessibilityItems())
                     if (item.identifier == QStringLiteral("recorderField") && seen++ == 1) host.click(item.frame.center());
                 // The update lays out the clicked recorder before the key arrives. Meta with 1
                 // then goes through translateKey above to its first code with the command mask.
                 host.update();
                 host.key(ui::KeyEvent::press(Qt::Key_1, Qt::MetaModifier));
             }),
        page("settings-intelligence", PreferencesSection::intelligence, withTwoExcludedApps),
        // The same page scrolled to its end, where the excluded apps are listed.
        page("settings-intelligence-excluded", PreferencesSection::intelligence, withTwoExcludedApps,
             [](ui::ViewHost& host) { host.scroll(host.centerOf(QStringLiteral("form")), 400); }),
        page("settings-account-initializing", PreferencesSection::account, [](SettingsWorld& w) { w.sessionReady.set(false); }),
        page("settings-account-active", PreferencesSection::account, noop),
    };
}

} // namespace lq
