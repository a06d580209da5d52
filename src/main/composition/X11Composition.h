#pragma once
// The application on the user's own X11 desktop: every facility of LinuxDesktop (AT-SPI, X11 keys
// and selections, the window list, Secret Service, the defaults file, the autostart entry...),
// real Qt panels and windows (the install wizard's too), the tray icon, the microphone, the
// desktop's disk images and update checks against the release feed. Build it once the
// QApplication exists, on an X11 display.

#include "net/HttpTransport.h"
#include "onboarding/FeedUpdater.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/freedesktop/LinuxDiskImages.h"
#include "platform/linux/freedesktop/LinuxStatusBar.h"
#include "platform/linux/qt/QtAudioInput.h"
#include "platform/linux/qt/QtFloatingPanels.h"
#include "platform/linux/qt/QtTitledWindows.h"
#include "platform/linux/qt/QtWizardWindows.h"
#include "shell/AppDelegate.h"

namespace lq {

class X11Composition {
public:
    explicit X11Composition(Scheduler& scheduler);

    /// What the application delegate is built from, the real onboarding included; terminate is
    /// the caller's to set.
    AppEnvironment environment();

    LinuxDesktop& desktop() { return desktop_; }

    /// The autostart entry's and the single instance's name.
    static inline const QString kApplicationId = QStringLiteral("com.lumenquill.app");

private:
    /// Switches accessibility back on for the session at start when the user granted it.
    void keepAccessibilityOn();

    Scheduler& scheduler_;
    LinuxDesktop desktop_;
    QtFloatingPanels panels_;
    LinuxStatusBar statusBar_;
    QtTitledWindows windows_;
    QtWizardWindows wizardWindows_;
    QtAudioInput microphone_;
    LinuxDiskImages diskImages_;
    /// The update checks' own connection, there before the application's services.
    HttpTransport feedTransport_;
    FeedUpdater updater_;
};

} // namespace lq
