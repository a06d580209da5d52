#include "platform/linux/LinuxDesktop.h"

#include "base/ComponentLog.h"
#include "base/Log.h"
#include "platform/linux/wayland/WaylandWindowSource.h"

#include <QCoreApplication>

#include <utility>

namespace lq {

LinuxDesktop::LinuxDesktop(Scheduler& scheduler, LinuxLoginItem::Configuration loginItem)
    : scheduler_(scheduler),
      accessibilitySwitch_(LinuxProbeEnvironment{}.hasSessionBus ? QDBusConnection::sessionBus() : QDBusConnection(QString()),
                           [] { return LinuxPermissionGrants::accessibilityEnabled(); }),
      accessibility_(AtspiElementTable::kDefaultCapacity, [this] { return accessibilitySwitch_.isOn(); },
                     [this]() -> std::optional<FrontWindow> {
                         const auto active = windowList_.activeWindow();
                         if (!active) return std::nullopt;
                         return FrontWindow{active->processIdentifier, active->title, active->frame};
                     }),
      windowList_([this](const std::vector<QString>& classes) { return workspace_.applicationOfWindow(classes); }),
      screenCapture_([this](std::int32_t pid) { return workspace_.applicationIdentifier(pid); }),
      loginItem_(std::move(loginItem)),
      scriptHost_(scheduler, DevToolsScriptHost::workspaceFinder(workspace_, windowList_))
{
    // The screen context of a first press reads the target's picture in its bands, side by side.
    textRecognizer_.warmUp(TesseractTextRecognizer::kMostBands);
    // On sway Xwayland's key grabs fire only while an X11 window has the focus, so sway binds the
    // shortcuts; native Wayland applications place their elements within their windows, and
    // sway's tree tells where those are.
    if (session_.compositor == WaylandSession::Compositor::sway)
    {
        swayKeys_ = std::make_unique<SwayShortcutKeyboard>(keyboardEvents_, scheduler);
        swayTree_ = std::make_unique<SwayTreeCache>(scheduler.clock());
        placedAccessibility_ = std::make_unique<ScreenPlacedAccessibility>(
            accessibility_, ScreenPlacedAccessibility::Positions::windowRelative,
            [tree = swayTree_.get()](std::int32_t pid, const QString&) -> ScreenPlacedAccessibility::WindowPlace {
                const auto shown = tree->tree();
                // A busy sway that does not answer in time tells nothing of where a native window
                // is: its places are withheld, not shown as the screen's.
                if (!shown) return ScreenPlacedAccessibility::WindowPlace::unplaced();
                return swayipc::nativeWindowFrame(QJsonDocument(*shown), pid);
            },
            scheduler.clock());
    }
    // Elsewhere on Wayland, KWin tells where native windows are: the surface each application
    // measures from, as KWin reports it to a script of ours, else its window management's frame
    // with the decorations inferred; GNOME tells no one, and a place relative to an unknown window
    // is withheld rather than shown anywhere. An application with X11 windows is on Xwayland: its
    // places are the screen's already.
    if (session_.compositor == WaylandSession::Compositor::kde && LinuxProbeEnvironment{}.hasSessionBus)
        kwinPlaces_ = std::make_unique<KWinWindowPlaces>(QDBusConnection::sessionBus());
    if (session_.isWayland() && !placedAccessibility_) {
        placedAccessibility_ = std::make_unique<ScreenPlacedAccessibility>(
            accessibility_, ScreenPlacedAccessibility::Positions::windowRelative,
            [this](std::int32_t pid, const QString& title) -> ScreenPlacedAccessibility::WindowPlace {
                if (windowList_.frameOf(pid, title)) return {};
                if (const auto shown = kwinPlaces_ ? kwinPlaces_->windowOf(pid, title) : std::nullopt)
                    return ScreenPlacedAccessibility::WindowPlace::ofSurface(shown->surface);
                const WaylandWindowSource* windows = wayland_ ? wayland_->windowSource() : nullptr;
                if (const auto frame = windows ? windows->frameOf(pid, title) : std::nullopt) return frame;
                return ScreenPlacedAccessibility::WindowPlace::unplaced();
            },
            scheduler.clock());
    }
    // An X11 application drawing at a scale (GTK on a high-density screen) reports its elements in
    // its own pixels; the window manager's frames are the screen's.
    if (!session_.isWayland()) {
        placedAccessibility_ = std::make_unique<ScreenPlacedAccessibility>(
            accessibility_, ScreenPlacedAccessibility::Positions::scaledScreen,
            [this](std::int32_t pid, const QString& title) { return windowList_.frameOf(pid, title); }, scheduler.clock());
    }
    // KDE Plasma's shortcut service keeps the keys from every application and tells us of presses.
    if (session_.compositor == WaylandSession::Compositor::kde && session_.shortcutService)
        kdeKeys_ = std::make_unique<KGlobalAccelShortcutKeyboard>(keyboardEvents_);
    // GNOME keeps no shortcut for another program, but runs custom shortcuts of its own: ours run
    // this program's --trigger command.
    if (session_.compositor == WaylandSession::Compositor::gnome && GnomeCustomShortcuts::schemaInstalled())
        gnomeShortcuts_ = std::make_unique<GnomeCustomShortcuts>(QCoreApplication::applicationFilePath());
    // The clipboard, the copy and paste keys, the windows and their pictures: the compositor's.
    KeyboardEvents& shortcutKeys = swayKeys_ ? static_cast<KeyboardEvents&>(*swayKeys_)
                                   : kdeKeys_ ? static_cast<KeyboardEvents&>(*kdeKeys_)
                                              : static_cast<KeyboardEvents&>(keyboardEvents_);
    wayland_ = std::make_unique<WaylandDesktop>(WaylandDesktop::sessionOf(session_), workspace_, shortcutKeys,
                                                [this](std::int32_t pid) { return workspace_.applicationIdentifier(pid); },
                                                swayTree_.get(), &pasteboard_);
    const Logger& log = componentLog<"Desktop">();
    for (const Availability& facility : {globalShortcuts(), session_.windowOrigins()})
        if (!facility) log.notice(facility.reason);
}

Availability LinuxDesktop::globalShortcuts() const
{
    if (gnomeShortcuts_) return Availability::here();
    return session_.globalShortcuts();
}

Platform LinuxDesktop::platform()
{
    Platform platform;
    platform.scheduler = &scheduler_;
    platform.workspace = &workspace_;
    platform.accessibility = placedAccessibility_ ? static_cast<Accessibility*>(placedAccessibility_.get()) : &accessibility_;
    platform.pasteboard = &pasteboard_;
    platform.keyboardEvents = swayKeys_ ? static_cast<KeyboardEvents*>(swayKeys_.get())
                            : kdeKeys_ ? static_cast<KeyboardEvents*>(kdeKeys_.get())
                                       : &keyboardEvents_;
    platform.globalKeyMonitors = &globalKeyMonitors_;
    platform.screens = &screens_;
    platform.windowList = &windowList_;
    platform.screenCapture = &screenCapture_;
    platform.textRecognizer = &textRecognizer_;
    platform.userDefaults = &userDefaults_;
    platform.keychain = &keychain_;
    platform.notificationCenter = &notificationCenter_;
    platform.processes = &processes_;
    platform.files = &files_;
    platform.loginItem = &loginItem_;
    platform.motionPreferences = &motionPreferences_;
    platform.alerts = &alerts_;
    platform.activationPolicy = &activationPolicy_;
    platform.updater = &updater_;
    platform.permissions = &permissions_;
    platform.scriptHost = &scriptHost_;
    if (wayland_->workspace()) platform.workspace = wayland_->workspace();
    if (wayland_->pasteboard()) platform.pasteboard = wayland_->pasteboard();
    if (wayland_->keyboardEvents()) platform.keyboardEvents = wayland_->keyboardEvents();
    if (wayland_->windowList()) platform.windowList = wayland_->windowList();
    if (wayland_->screenCapture()) platform.screenCapture = wayland_->screenCapture();
    return platform;
}

} // namespace lq
