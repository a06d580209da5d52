/*
 * Opens the single settings window, building it on the first call and reusing it on every later
 * one. Each opening takes a Dock show only when the window is absent or hidden, brings the process
 * forward, refreshes the conflict store, then fronts the window. The close handler ends the show,
 * so shows and closes stay paired. The content is rebuilt from the controller's selectedSection,
 * which is why the section survives closing.
 */
#include "settings/SettingsWindowController.h"

#include "app/DockIconService.h"
#include "platform/TitledWindow.h"
#include "platform/Workspace.h"
#include "settings/PreferencesView.h"
#include "settings/SettingsServices.h"
#include "settings/ShortcutConflictStore.h"
#include "ui/ViewHost.h"

namespace lq {

SettingsWindowController::SettingsWindowController(SettingsWindowEnvironment environment, SettingsServices& services)
    : env_(std::move(environment)), services_(services)
{
}

SettingsWindowController::~SettingsWindowController() = default;

void SettingsWindowController::openSettingsWindow()
{
    // One show while on screen: every close ends exactly one, so a second opening must not add one.
    if (!window_ || !window_->isVisible()) env_.dock.beginTemporaryShow();
    // Without this the window could open behind the application the user was in.
    env_.workspace.activate(env_.workspace.currentProcessIdentifier());
    // Copied on every opening, not only at creation; without a provider the list is emptied rather
    // than left holding an older scan.
    services_.conflicts.conflicts.set(env_.currentShortcutConflicts ? env_.currentShortcutConflicts()
                                                                    : std::vector<MenuShortcutConflict>{});
    if (!window_) {
        // The builder captures this, so the controller must outlive the window it owns; each
        // evaluation makes a fresh view bound to selectedSection.
        window_ = env_.windows.createWindow(kTitle, QSizeF(PreferencesView::kWidth, PreferencesView::kHeight), [this] {
            return ui::View(PreferencesView{ui::bind(selectedSection), &services_});
        });
        ui::ViewHost& host = window_->content();
        if (env_.scheduler) host.setScheduler(env_.scheduler);
        ui::Environment environment = host.environment();
        Workspace* workspace = &env_.workspace;
        // An opener given by the environment wins; otherwise links go to the workspace, which the
        // header requires to outlive the controller.
        environment.set<ui::OpenURLKey>(env_.openURL ? env_.openURL : [workspace](const QString& url) { workspace->openURL(url); });
        host.setEnvironment(environment);
        observeSettingsModels(host, services_);
        // The host evaluates again when the sidebar selection changes.
        host.observe(selectedSection);
        window_->onWillClose = [this] { windowWillClose(); };
        // Centred only at creation, so later openings keep any position the user gave it.
        window_->center();
    }
    window_->makeKeyAndOrderFront();
}

void SettingsWindowController::windowWillClose()
{
    env_.dock.endTemporaryShow();
}

} // namespace lq
