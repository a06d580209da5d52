#pragma once
// The application on the user's own X11 desktop: every facility of LinuxDesktop (AT-SPI, X11 keys
// and selections, the window list, Secret Service, the defaults file, the autostart entry...),
// real Qt panels and windows, the tray icon and the microphone. Build it once the QApplication
// exists, on an X11 display.

#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/LinuxStatusBar.h"
#include "platform/linux/QtAudioInput.h"
#include "platform/linux/QtFloatingPanels.h"
#include "platform/linux/QtTitledWindows.h"
#include "shell/AppDelegate.h"

namespace lq {

class X11Composition {
public:
    explicit X11Composition(Scheduler& scheduler);

    /// What the application delegate is built from; terminate and the onboarding seams are the
    /// caller's to set.
    AppEnvironment environment();

    LinuxDesktop& desktop() { return desktop_; }

    /// The autostart entry's and the single instance's name.
    static inline const QString kApplicationId = QStringLiteral("com.lumenquill.app");

private:
    Scheduler& scheduler_;
    LinuxDesktop desktop_;
    QtFloatingPanels panels_;
    LinuxStatusBar statusBar_;
    QtTitledWindows windows_;
    QtAudioInput microphone_;
};

} // namespace lq
