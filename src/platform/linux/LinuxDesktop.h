#pragma once
// The real Linux desktop: every facility with its Linux implementation, built once and handed
// out as a Platform. In a Wayland session the clipboard, the copy and paste keys, the window list,
// the front application and window pictures come from what the compositor offers (WaylandDesktop:
// sway and other wlroots compositors, KDE Plasma, GNOME); the rest is the same everywhere. Build it once the application object exists (the clipboard, screens and
// windows are Qt's); alerts need a QApplication.

#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/freedesktop/AccessibilitySwitch.h"
#include "platform/linux/pagescripts/DevToolsScriptHost.h"
#include "platform/linux/x11/LinuxActivationPolicy.h"
#include "platform/linux/freedesktop/LinuxAlerts.h"
#include "platform/linux/freedesktop/LinuxPermissions.h"
#include "platform/linux/freedesktop/LinuxUpdater.h"
#include "platform/linux/x11/EwmhWindowList.h"
#include "platform/linux/freedesktop/LinuxFiles.h"
#include "platform/linux/freedesktop/LinuxKeychain.h"
#include "platform/linux/freedesktop/LinuxLoginItem.h"
#include "platform/linux/freedesktop/LinuxMotionPreferences.h"
#include "platform/linux/freedesktop/LinuxProcesses.h"
#include "platform/linux/freedesktop/LinuxUserDefaults.h"
#include "platform/linux/freedesktop/GnomeCustomShortcuts.h"
#include "platform/linux/x11/LinuxWorkspace.h"
#include "platform/linux/common/QtScreens.h"
#include "platform/linux/recognition/TesseractTextRecognizer.h"
#include "platform/linux/x11/X11GlobalKeyMonitors.h"
#include "platform/linux/x11/X11KeyboardEvents.h"
#include "platform/linux/x11/X11Pasteboard.h"
#include "platform/linux/x11/X11ScreenCapture.h"
#include "platform/linux/wayland/KGlobalAccelShortcutKeyboard.h"
#include "platform/linux/wayland/KWinWindowPlaces.h"
#include "platform/linux/wayland/SwayShortcutKeyboard.h"
#include "platform/linux/wayland/SwayTree.h"
#include "platform/linux/wayland/WaylandDesktop.h"
#include "platform/linux/common/WaylandSession.h"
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
    /// The compositor's global shortcuts (sway, KDE Plasma's shortcut service), none elsewhere.
    KeyboardEvents* compositorKeys()
    {
        return swayKeys_ ? static_cast<KeyboardEvents*>(swayKeys_.get()) : kdeKeys_.get();
    }
    /// Whether the application can set global shortcuts of its own here; the reason when not.
    Availability globalShortcuts() const;
    /// On GNOME, its own custom shortcuts running ours; null elsewhere.
    DesktopShortcuts* desktopShortcuts() { return gnomeShortcuts_.get(); }
    /// What holds the global shortcuts here, for the Shortcuts settings.
    QString shortcutsNote() const { return session_.shortcutsNote(gnomeShortcuts_ != nullptr); }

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
    /// On GNOME with its settings daemon's schemas, its custom shortcuts; null elsewhere.
    std::unique_ptr<GnomeCustomShortcuts> gnomeShortcuts_;
    /// On KDE Plasma, where KWin shows each window's surface (told by a script of ours); null elsewhere.
    std::unique_ptr<KWinWindowPlaces> kwinPlaces_;
    /// On Wayland, accessibility positions of native windows moved onto the screen.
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
