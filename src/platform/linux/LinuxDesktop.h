#pragma once
// The real Linux desktop: every facility with its Linux implementation, built once and handed
// out as a Platform. In a Wayland session the clipboard, the copy and paste keys, the window list,
// the front application and window pictures come from what the compositor offers (WaylandDesktop:
// sway and other wlroots compositors, KDE Plasma, GNOME); the rest is the same everywhere. Build it once the application object exists (the clipboard, screens and
// windows are Qt's); alerts need a QApplication.

#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/desktop/AccessibilitySwitch.h"
#include "platform/linux/desktop/DevToolsScriptHost.h"
#include "platform/linux/x11/LinuxActivationPolicy.h"
#include "platform/linux/desktop/LinuxAlerts.h"
#include "platform/linux/desktop/LinuxPermissions.h"
#include "platform/linux/desktop/LinuxUpdater.h"
#include "platform/linux/x11/EwmhWindowList.h"
#include "platform/linux/desktop/LinuxFiles.h"
#include "platform/linux/desktop/LinuxKeychain.h"
#include "platform/linux/desktop/LinuxLoginItem.h"
#include "platform/linux/desktop/LinuxMotionPreferences.h"
#include "platform/linux/desktop/LinuxProcesses.h"
#include "platform/linux/desktop/LinuxUserDefaults.h"
#include "platform/linux/x11/LinuxWorkspace.h"
#include "platform/linux/qt/QtScreens.h"
#include "platform/linux/desktop/TesseractTextRecognizer.h"
#include "platform/linux/x11/X11GlobalKeyMonitors.h"
#include "platform/linux/x11/X11KeyboardEvents.h"
#include "platform/linux/x11/X11Pasteboard.h"
#include "platform/linux/x11/X11ScreenCapture.h"
#include "platform/linux/wayland/KGlobalAccelShortcutKeyboard.h"
#include "platform/linux/wayland/SwayShortcutKeyboard.h"
#include "platform/linux/wayland/SwayTree.h"
#include "platform/linux/wayland/WaylandDesktop.h"
#include "platform/linux/wayland/WaylandSession.h"
#include "platform/linux/atspi/ScreenPlacedAccessibility.h"

#include <memory>

namespace lq {

class LinuxDesktop {
public:
    /// Connects to the session's X display, compositor and accessibility bus; `loginItem` names
    /// this application's autostart entry.
    LinuxDesktop(Scheduler& scheduler, LinuxLoginItem::Configuration loginItem);

    /// The facilities, owned by this object.
    Platform platform();

    LinuxWorkspace& workspace() { return workspace_; }
    AtspiAccessibility& accessibility() { return accessibility_; }
    X11Pasteboard& pasteboard() { return pasteboard_; }
    X11KeyboardEvents& keyboardEvents() { return keyboardEvents_; }
    /// The compositor's global shortcuts (sway), none elsewhere.
    KeyboardEvents* compositorKeys() { return swayKeys_.get(); }
    /// Whether the application can set global shortcuts of its own here; the reason when not.
    Availability globalShortcuts() const;

private:
    Scheduler& scheduler_;
    LinuxWorkspace workspace_;
    AccessibilitySwitch accessibilitySwitch_;
    AtspiAccessibility accessibility_;
    X11Pasteboard pasteboard_;
    X11KeyboardEvents keyboardEvents_;
    X11GlobalKeyMonitors globalKeyMonitors_{keyboardEvents_};
    WaylandSession session_ = WaylandSession::detect();
    /// On sway, its tree for placements and the window list, read again only when it changed;
    /// null elsewhere.
    std::unique_ptr<SwayTreeCache> swayTree_;
    /// On sway, global shortcuts through its IPC around the X11 keyboard; null elsewhere.
    std::unique_ptr<SwayShortcutKeyboard> swayKeys_;
    /// On KDE Plasma, global shortcuts through its shortcut service; null elsewhere.
    std::unique_ptr<KGlobalAccelShortcutKeyboard> kdeKeys_;
    /// On sway, accessibility positions of native Wayland windows moved onto the screen.
    std::unique_ptr<ScreenPlacedAccessibility> placedAccessibility_;
    QtScreens screens_;
    EwmhWindowList windowList_;
    X11ScreenCapture screenCapture_;
    TesseractTextRecognizer textRecognizer_;
    LinuxUserDefaults userDefaults_;
    LinuxKeychain keychain_;
    NotificationCenter notificationCenter_;
    LinuxProcesses processes_;
    LinuxFiles files_;
    LinuxLoginItem loginItem_;
    LinuxMotionPreferences motionPreferences_;
    LinuxAlerts alerts_;
    LinuxActivationPolicy activationPolicy_;
    LinuxUpdater updater_{alerts_};
    LinuxPermissions permissions_;
    DevToolsScriptHost scriptHost_;
    /// What the session's compositor gives in place of the X11 facilities (nothing on X11).
    std::unique_ptr<WaylandDesktop> wayland_;
};

} // namespace lq
