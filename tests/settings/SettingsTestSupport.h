#pragma once
// The settings window on the simulated desktop, in virtual time: the application core's shared
// objects over in-memory defaults, the permission service over the simulated permissions, a
// recording update service, and the window opened through the simulated window server.

#include "app/DockIconService.h"
#include "app/PermissionManager.h"
#include "app/PreferencesManager.h"
#include "app/ShortcutConfiguration.h"
#include "base/ManualScheduler.h"
#include "main/composition/SimPermissionServices.h"
#include "platform/InstallLocation.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/linux/x11/X11ViewKeys.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimActivationPolicy.h"
#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimTitledWindows.h"
#include "platform/sim/SimWorkspace.h"
#include "settings/GeneralPreferencesPage.h"
#include "settings/SettingsServices.h"
#include "settings/SettingsWindowController.h"
#include "settings/ShortcutConflictStore.h"
#include "settings/UpdateService.h"
#include "support/ElementQueries.h"
#include "ui/ViewHost.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace lq::testing {

/// Forwards to a manual scheduler and remembers the repeating timers it starts, so a test can
/// count the ones still running.
class CountingScheduler final : public Scheduler {
public:
    explicit CountingScheduler(ManualScheduler& inner) : inner_(inner) {}
    const Clock& clock() const override { return inner_.clock(); }
    TimerHandle after(Duration delay, std::function<void()> work) override { return inner_.after(delay, std::move(work)); }
    TimerHandle every(Duration interval, std::function<void()> work) override
    {
        TimerHandle handle = inner_.every(interval, std::move(work));
        repeating_.push_back(handle);
        return handle;
    }
    void blockUntil(Instant deadline) override { inner_.blockUntil(deadline); }

    int runningRepeatingTimers() const
    {
        return int(std::count_if(repeating_.begin(), repeating_.end(), [](const TimerHandle& h) { return h.isActive(); }));
    }

private:
    ManualScheduler& inner_;
    std::vector<TimerHandle> repeating_;
};

class SettingsFixture {
public:
    SettingsFixture()
    {
        desktop.permissions().setMicrophoneStatus(AuthorizationStatus::authorized);
    }

    /// Opens the window (as the application delegate does) and lets it settle.
    ui::ViewHost& open()
    {
        controller.openSettingsWindow();
        settle();
        return host();
    }
    SimTitledWindow& window() const { return *windows.windows().front(); }
    ui::ViewHost& host() const { return window().content(); }
    void settle()
    {
        scheduler.runUntilIdle();
        if (!windows.windows().empty()) host().update();
    }
    /// Scrolls the page until the view is inside the window.
    void reveal(const QString& identifier)
    {
        for (int i = 0; i < 20; ++i) {
            const std::optional<QRectF> frame = host().frameOf(identifier);
            const double height = host().size().height();
            if (!frame || (frame->bottom() <= height && frame->top() >= 0)) return;
            host().scroll(host().centerOf(QStringLiteral("form")), frame->bottom() > height ? 80 : -80);
            settle();
        }
    }
    void click(const QString& identifier)
    {
        reveal(identifier);
        host().click(host().centerOf(identifier));
        settle();
    }
    void select(PreferencesSection section)
    {
        click(QStringLiteral("sidebar.") + rawValue(section));
    }
    std::optional<ui::AccessibilityItem> item(const QString& identifier) const { return host().accessibilityItem(identifier); }
    /// Every text drawn and every accessibility label, in tree order.
    QStringList labels() const
    {
        QStringList out;
        for (const ui::AccessibilityItem& i : host().accessibilityItems())
            if (!i.label.isEmpty()) out << i.label;
        collectTexts(*host().rootElement(), out);
        return out;
    }
    bool shows(const QString& text) const { return labels().contains(text); }
    /// The first text inside the view with this identifier (empty when there is none).
    QString textIn(const QString& identifier) const
    {
        const ui::Element* e = find(*host().rootElement(), identifier);
        QStringList texts;
        if (e) collectTexts(*e, texts);
        return texts.isEmpty() ? QString() : texts.front();
    }
    static const ui::Element* find(const ui::Element& e, const QString& identifier) { return findElement(e, identifier); }

    ManualScheduler scheduler;
    CountingScheduler counting{scheduler};
    SimDesktop desktop{scheduler};
    MemoryUserDefaults defaults;
    SimActivationPolicy policy;
    DockIconService dock{policy};
    // Not yet in Applications: launch at login starts off and nothing asks the login item.
    PreferencesManager prefs{defaults, dock, [] { return isInstalledProgram(QStringLiteral("/home/user/Downloads/Lumenquill.app")); }};
    ShortcutConfiguration shortcuts{defaults};
    ShortcutConflictStore conflictStore;
    SimAlerts alerts;
    PermissionManager permissions{simPermissionServices(desktop, alerts, scheduler)};
    PermissionRowsModel rows{permissions, desktop.permissions(), counting};
    Observable<bool> sessionReady{false};
    Observable<std::optional<QString>> keychainNotice;
    RecordingUpdateService updates;
    AppVersion version{QStringLiteral("1.4.2"), QStringLiteral("87")};
    int quits = 0;
    int unlockRequests = 0;
    QStringList openedURLs;
    std::vector<MenuShortcutConflict> managerConflicts;
    SettingsServices services{
        .preferences = prefs,
        .shortcuts = shortcuts,
        .conflicts = conflictStore,
        .permissionRows = rows,
        .sessionReady = sessionReady,
        .keychainNotice = keychainNotice,
        .updates = updates,
        .version = [this] { return version; },
        .quit = [this] { ++quits; },
        .translateKey = [](const ui::KeyEvent& key) { return x11keys::keyEventForViewKey(key.key, key.modifiers); },
        .editingModifier = EventFlags::maskCommand,
        .unlockKeyring = [this] { ++unlockRequests; }};
    SimTitledWindows windows;
    SettingsWindowController controller{
        SettingsWindowEnvironment{
            .windows = windows,
            .dock = dock,
            .workspace = desktop.workspace(),
            .currentShortcutConflicts = [this] { return managerConflicts; },
            .scheduler = &scheduler,
            .openURL = [this](const QString& url) { openedURLs << url; }},
        services};
};

} // namespace lq::testing
