#pragma once
// Opens the settings window: one window for the life of the process, created at the first
// opening on General and kept when closed, so every later opening shows it again on the section
// the user left. While it is open it holds a temporary Dock-icon show.
//
// Main thread only. Everything handed in must outlive the controller.

#include "app/MenuShortcutConflict.h"
#include "base/Observable.h"
#include "settings/PreferencesSection.h"
#include "ui/Link.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lq {

class DockIconService;
class Scheduler;
class TitledWindow;
class TitledWindows;
class Workspace;
struct SettingsServices;

struct SettingsWindowEnvironment {
    TitledWindows& windows;
    DockIconService& dock;
    Workspace& workspace;
    /// The shortcut manager's conflicts from its last menu scan.
    std::function<std::vector<MenuShortcutConflict>()> currentShortcutConflicts;
    /// Where the window's views get their time (animations, the recorders' focus).
    Scheduler* scheduler = nullptr;
    /// Opens links (the Account page's website links); absent: the workspace's opener.
    ui::OpenURLKey::Value openURL;
};

class SettingsWindowController {
public:
    static inline const QString kTitle = QStringLiteral("Lumenquill Settings");

    SettingsWindowController(SettingsWindowEnvironment environment, SettingsServices& services);
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    /// In order: a temporary Dock show unless the window is on screen already, activate the application, copy the current conflicts
    /// into the conflict store, create the window the first time, make it key and in front.
    void openSettingsWindow();

    /// The window once it was first opened.
    TitledWindow* window() const { return window_.get(); }
    /// The section shown; survives closing and reopening.
    Observable<std::optional<PreferencesSection>> selectedSection{PreferencesSection::general};

private:
    void windowWillClose();

    SettingsWindowEnvironment env_;
    SettingsServices& services_;
    std::unique_ptr<TitledWindow> window_;
};

} // namespace lq
