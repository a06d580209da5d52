/*
 * Wires the application to the user's X11 desktop. The constructor builds the LinuxDesktop, the Qt
 * panels and the windows that share one QtFloatingPanels, the tray status bar, and a FeedUpdater
 * with its own HTTP transport. It then installs the Linux desktop conventions, routes compositor
 * keys into the panels and, in the background, switches accessibility back on. environment() hands
 * out pointers to these members, so the composition has to outlive whatever is built from that
 * environment.
 */
#include "main/composition/X11Composition.h"

#include "base/ComponentLog.h"
#include "base/BlockingPool.h"
#include "base/Log.h"
#include "capture/AXTreeEnhancer.h"
#include "onboarding/InstallerCleanupService.h"
#include "platform/linux/freedesktop/LinuxPermissionGrants.h"
#include "platform/DesktopConventions.h"
#include "platform/linux/x11/X11ViewKeys.h"
#include "ui/Events.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace lq {

namespace {

constexpr auto permissionsLog = &componentLog<"Permissions">;

// The Chromium-family browsers running now, by name: started while accessibility was off, they
// stay off the accessibility bus until they restart.
QStringList chromiumBrowsers(const Workspace& workspace)
{
    QStringList names;
    // Only Chromium-family applications are listed; all others are skipped.
    for (const RunningApplication& app : workspace.runningApplications()) {
        if (AXTreeEnhancer::appKind(app.bundleIdentifier) != AXTreeEnhancer::AppKind::chromium) continue;
        // The name falls back from the localized name to the bundle identifier. Empty names are
        // dropped and repeats are merged, so several processes of one browser appear only once.
        const QString name = app.localizedName.value_or(app.bundleIdentifier.value_or(QString()));
        if (!name.isEmpty() && !names.contains(name)) names.append(name);
    }
    return names;
}

} // namespace

void X11Composition::keepAccessibilityOn()
{
    // The user granted Accessibility in the install wizard; a session that has it off since (a
    // new login, a desktop setting) gets it back, once, at start.
    if (!desktop_.platform().userDefaults->boolValue(QStringLiteral("installWizardCompleted")).value_or(false)) return;
    // The D-Bus work runs on the blocking pool, off the main thread. The lambda captures only the
    // workspace pointer, not `this`.
    BlockingPool::shared().post([workspace = desktop_.platform().workspace] {
        // When accessibility is already on, nothing is changed or logged.
        if (LinuxPermissionGrants::accessibilityEnabled()) return;
        if (!LinuxPermissionGrants::enableAccessibility()) {
            permissionsLog().error(QStringLiteral("Accessibility is off for this session and could not be switched on."));
            return;
        }
        permissionsLog().info(QStringLiteral("Accessibility was off for this session: switched it on."));
        // Browsers are listed only after accessibility has just been switched on, because only
        // those running now started without it.
        const QStringList browsers = chromiumBrowsers(*workspace);
        if (!browsers.isEmpty())
            permissionsLog().info(browsers.join(QStringLiteral(", "))
                          + QStringLiteral(" started while accessibility was off: quit and start it once more so "
                                           "that Lumenquill can read its pages (no settings or flags are needed)."));
    });
}

// Member order matters here: desktop_ and feedTransport_ are declared before updater_, which takes
// the desktop's alerts, defaults and workspace along with the transport.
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
    // Compositor keys are handed to the panels only when the desktop provides them.
    if (KeyboardEvents* keys = desktop_.compositorKeys()) panels_.useCompositorKeys(*keys);
    keepAccessibilityOn();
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
    // The feed updater replaces whatever updater the desktop's platform carried.
    e.platform.updater = &updater_;
    e.wizardWindows = &wizardWindows_;
    e.diskImages = &diskImages_;
    // The bundle root is computed again on each call, through the platform's files facility.
    e.bundlePath = [files = e.platform.files] {
        return InstallerCleanupService::bundleRootForExecutable(*files, QCoreApplication::applicationFilePath());
    };
    e.launchArguments = {QStringLiteral("--desktop=x11")};
    e.globalShortcuts = desktop_.globalShortcuts();
    e.shortcutsNote = desktop_.shortcutsNote();
    e.desktopShortcuts = desktop_.desktopShortcuts();
    return e;
}

} // namespace lq
