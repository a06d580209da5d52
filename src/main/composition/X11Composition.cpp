#include "main/composition/X11Composition.h"

#include "onboarding/InstallerCleanupService.h"
#include "platform/DesktopConventions.h"
#include "platform/linux/X11ViewKeys.h"
#include "ui/Events.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace lq {

X11Composition::X11Composition(Scheduler& scheduler)
    : scheduler_(scheduler),
      desktop_(scheduler, LinuxLoginItem::Configuration{kApplicationId, QStringLiteral("Lumenquill"),
                                                        QCoreApplication::applicationFilePath(), {}, {}}),
      statusBar_(scheduler, QString()), windows_(panels_), wizardWindows_(panels_, &scheduler), feedTransport_(scheduler),
      updater_(FeedUpdater::Environment{
          .scheduler = scheduler,
          .transport = feedTransport_,
          .alerts = *desktop_.platform().alerts,
          .defaults = *desktop_.platform().userDefaults,
          .version = AppVersion::compiledIn,
          .openPage = [workspace = desktop_.platform().workspace](const QUrl& page) {
              workspace->openURL(page.toString());
          }})
{
    // Every text made from here on names the Linux desktop's keys and places.
    DesktopConventions::install(DesktopConventions::linuxDesktop());
    if (KeyboardEvents* keys = desktop_.compositorKeys()) panels_.useCompositorKeys(*keys);
}

AppEnvironment X11Composition::environment()
{
    AppEnvironment e;
    e.platform = desktop_.platform();
    e.floatingPanels = &panels_;
    e.statusBar = &statusBar_;
    e.titledWindows = &windows_;
    e.microphone = &microphone_;
    // Recordings live only until they are sent; the user's cache folder keeps them private.
    e.recordingsDirectory = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                                .filePath(QStringLiteral("recordings"));
    e.translateKey = x11keys::keyEventForView;
    e.fetchPagesOverHTTP = true;
    e.platform.updater = &updater_;
    e.wizardWindows = &wizardWindows_;
    e.diskImages = &diskImages_;
    e.bundlePath = [files = e.platform.files] {
        return InstallerCleanupService::bundleRootForExecutable(*files, QCoreApplication::applicationFilePath());
    };
    e.launchArguments = {QStringLiteral("--desktop=x11")};
    e.globalShortcuts = desktop_.globalShortcuts();
    return e;
}

} // namespace lq
