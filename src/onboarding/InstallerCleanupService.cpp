/*
 * Installs the running program's folder into an applications directory, hands control to the
 * installed copy and later cleans up where it started from. installFromDiskImageIfNeeded and
 * moveToApplications both pick a destination with applicationsDirectory and give way to an
 * installed copy that is already running. Otherwise they copy the folder in with install, write
 * the desktop entry, icons and command link, and start the new copy with launchInstalledApp, which
 * passes this process's id and then ends this instance. In the disk-image case the image is
 * recorded in user defaults. offerDiskImageCleanupIfNeeded and cleanUpDiskImage, run later in the
 * installed copy, detach that image and trash its file. handingOff_ marks that control is passing
 * to another copy.
 */
#include "onboarding/InstallerCleanupService.h"

#include "base/ComponentLog.h"
#include "base/BlockingPool.h"
#include "base/Log.h"
#include "onboarding/OnboardingService.h"
#include "platform/Alerts.h"
#include "platform/DesktopConventions.h"
#include "platform/DiskImages.h"
#include "platform/Files.h"
#include "platform/Processes.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "ui/AppArtwork.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace lq {

namespace {

// Log sink for this file, under the "Installer" component.
constexpr auto installerLog = &componentLog<"Installer">;

// cleanPath runs first so a trailing slash does not leave an empty last component: "/opt/app/"
// gives "/opt".
QString parentOf(const QString& path)
{
    return QFileInfo(QDir::cleanPath(path)).path();
}

QString nameOf(const QString& path)
{
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

/// One argument of a desktop entry's Exec key, quoted when it needs it.
QString execArgument(const QString& argument)
{
    // Characters a shell-style Exec parser treats specially. Any of them, or an empty argument,
    // forces double quotes.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument)
        if (reserved.contains(c)) needsQuotes = true;
    if (!needsQuotes) return argument;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

/// A string value of a desktop entry: backslashes and line breaks escaped.
QString entryValue(const QString& value)
{
    // For Exec this runs after execArgument, so each backslash quoting added is doubled again at
    // the string-value level; an escaped \$ is written as \\$.
    QString out;
    for (const QChar c : value) {
        if (c == u'\\') out += QStringLiteral("\\\\");
        else if (c == u'\n') out += QStringLiteral("\\n");
        else if (c == u'\t') out += QStringLiteral("\\t");
        else if (c == u'\r') out += QStringLiteral("\\r");
        else out += c;
    }
    return out;
}

} // namespace

InstallerCleanupService::InstallerCleanupService(Environment environment) : env_(std::move(environment)) {}

InstallerCleanupService::~InstallerCleanupService() = default;

// Accepts only paths shaped root/bin/executable whose root holds kBundleMarker. Example:
// /opt/app/bin/run gives /opt/app when /opt/app holds the marker; otherwise, or when the folder is
// not named bin, the result is none.
std::optional<QString> InstallerCleanupService::bundleRootForExecutable(const Files& files, const QString& executablePath)
{
    const QString executable = QDir::cleanPath(executablePath);
    const QString bin = parentOf(executable);
    if (nameOf(bin) != QStringLiteral("bin")) return std::nullopt;
    const QString root = parentOf(bin);
    if (!files.exists(root + u'/' + kBundleMarker)) return std::nullopt;
    return root;
}

// Builds the entry as text and returns it as UTF-8; icon name, Exec and TryExec are the only parts
// that vary.
QByteArray InstallerCleanupService::desktopEntry(const QString& executable)
{
    QString entry;
    entry += QStringLiteral("[Desktop Entry]\n");
    entry += QStringLiteral("Type=Application\n");
    entry += QStringLiteral("Version=1.0\n");
    entry += QStringLiteral("Name=Lumenquill\n");
    entry += QStringLiteral("Comment=Explains what you select, in any application\n");
    entry += QStringLiteral("Icon=") + kIconName + u'\n';
    // Quoting comes before value escaping because the quoting adds backslashes that must
    // themselves be escaped. TryExec is a plain path and only gets value escaping.
    entry += QStringLiteral("Exec=") + entryValue(execArgument(executable)) + u'\n';
    entry += QStringLiteral("TryExec=") + entryValue(executable) + u'\n';
    entry += QStringLiteral("Terminal=false\n");
    entry += QStringLiteral("Categories=Utility;\n");
    entry += QStringLiteral("StartupNotify=false\n");
    // KDE Plasma on Wayland offers these only to a program whose installed entry declares them:
    // the copy and paste keys, the window list, and window pictures.
    entry += QStringLiteral("X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_plasma_window_management\n");
    entry += QStringLiteral("X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n");
    return entry.toUtf8();
}

// Returns the number after kSuccessorOption. The first occurrence wins, because indexOf returns
// the first match. The option in last place, a non-number or a pid of 0 or less gives none.
// Example: [..., option, "4312"] gives 4312.
std::optional<qint64> InstallerCleanupService::successorOf(const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(kSuccessorOption);
    if (at < 0 || at + 1 >= arguments.size()) return std::nullopt;
    bool ok = false;
    const qint64 pid = arguments[at + 1].toLongLong(&ok);
    if (!ok || pid <= 0) return std::nullopt;
    return pid;
}

// Polls every kPredecessorPoll until the process is gone (true) or kPredecessorWait has passed
// since the call (false). A pid that is already gone gives true without waiting.
Task<bool> InstallerCleanupService::waitForPredecessor(Scheduler& scheduler, const Processes& processes, qint64 pid)
{
    const Instant deadline = scheduler.now() + kPredecessorWait;
    while (processes.isRunning(pid)) {
        if (scheduler.now() >= deadline) {
            installerLog().info(QStringLiteral("The instance that started this one (pid %1) still runs").arg(pid));
            co_return false;
        }
        co_await scheduler.sleep(kPredecessorPoll);
    }
    co_return true;
}

// The system folder is used only when it is set, is a directory and is writable. Otherwise the
// per-user ~/.local/opt is used, which install creates when missing.
QString InstallerCleanupService::applicationsDirectory() const
{
    const QString system = env_.systemApplicationsFolder;
    if (!system.isEmpty() && env_.files.isDirectory(system) && env_.files.isWritable(system)) return system;
    return env_.files.homeDirectory() + QStringLiteral("/.local/opt");
}

// An explicit dataHome in the environment wins over XDG_DATA_HOME, which wins over ~/.local/share.
QString InstallerCleanupService::dataHome() const
{
    if (!env_.dataHome.isEmpty()) return env_.dataHome;
    // The base directory specification ignores a relative $XDG_DATA_HOME.
    const QString fromEnvironment = qEnvironmentVariable("XDG_DATA_HOME");
    if (QDir::isAbsolutePath(fromEnvironment)) return QDir::cleanPath(fromEnvironment);
    return env_.files.homeDirectory() + QStringLiteral("/.local/share");
}

QString InstallerCleanupService::desktopEntryPath() const
{
    return dataHome() + QStringLiteral("/applications/") + kDesktopEntryName;
}

// Writes a PNG icon at each of kIconSizes plus an SVG into the hicolor theme under dataHome, then
// the desktop entry, then a link at commandPath. Each failure is logged and the remaining steps
// still run.
void InstallerCleanupService::writeDesktopEntry(const QString& destination)
{
    const auto write = [this](const QString& path, const QByteArray& contents) {
        // The parent folder is created first because a fresh data home has none of these
        // subfolders; writeFile runs only if that succeeded.
        FileResult written = env_.files.createDirectory(parentOf(path));
        if (written) written = env_.files.writeFile(path, contents);
        if (!written) installerLog().error(QStringLiteral("Could not write %1: %2").arg(path, written.errorDescription));
    };
    const QString theme = dataHome() + QStringLiteral("/icons/hicolor/");
    for (const int size : kIconSizes) {
        QByteArray png;
        // The buffer writes into png, so png holds the encoded image by the time it is passed to
        // write.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ui::AppArtwork::applicationIcon(size).save(&buffer, "PNG");
        write(theme + QStringLiteral("%1x%1/apps/").arg(size) + kIconName + QStringLiteral(".png"), png);
    }
    write(theme + QStringLiteral("scalable/apps/") + kIconName + QStringLiteral(".svg"), ui::AppArtwork::applicationIconSvg());
    write(desktopEntryPath(), desktopEntry(destination + u'/' + kBundleExecutable));
    // The command the desktop's own shortcuts and the settings name, on the user's PATH.
    const QString bin = commandPath();
    FileResult linked = env_.files.createDirectory(parentOf(bin));
    // The link at commandPath points at the installed bundle's executable.
    if (linked) linked = env_.files.placeSymbolicLink(destination + u'/' + kBundleExecutable, bin);
    if (!linked) installerLog().error(QStringLiteral("Could not put the lumenquill command in place: %1").arg(linked.errorDescription));
}

QString InstallerCleanupService::commandPath() const
{
    return env_.files.homeDirectory() + QStringLiteral("/.local/bin/lumenquill");
}

// Looks for another process with this program's identifier whose path is the destination or lies
// inside it. This process is skipped, and a missing identifier gives none.
std::optional<std::int32_t> InstallerCleanupService::findRunningInstalledCopy(const QString& destination) const
{
    const std::optional<QString> identifier = env_.workspace.mainBundleIdentifier();
    if (!identifier) return std::nullopt;
    const QString wanted = QDir::cleanPath(destination);
    const std::int32_t self = env_.workspace.currentProcessIdentifier();
    for (const RunningApplication& app : env_.workspace.runningApplicationsWithBundleIdentifier(*identifier)) {
        if (app.processIdentifier == self || !app.bundlePath) continue;
        // Example: destination /opt/app matches /opt/app/bin/run but not /opt/app2/bin/run, thanks
        // to the added slash.
        const QString path = QDir::cleanPath(*app.bundlePath);
        // On Linux an application's path is its executable, inside the bundle folder.
        if (path == wanted || path.startsWith(wanted + u'/')) return app.processIdentifier;
    }
    return std::nullopt;
}

// handingOff_ is set before activation. This instance then ends after kHandoverTermination, if the
// service still exists and a termination handler is set.
void InstallerCleanupService::handOverToRunningCopy(std::int32_t pid)
{
    installerLog().info(QStringLiteral("Installed copy already running (pid %1) — activating it instead of overwriting").arg(pid));
    handingOff_ = true;
    env_.workspace.activate(pid);
    lifetime_.afterIfAlive(env_.scheduler, kHandoverTermination, [this] {
        if (env_.terminateApplication) env_.terminateApplication();
    });
}

// Compares file identities rather than path text, so links and different spellings of the same
// folder match. The result is true when a and b are the same item or either lies inside the other.
// A destination that does not exist yet has no identity, but its existing ancestors are still
// compared against the other path.
bool InstallerCleanupService::sameOrNested(const QString& a, const QString& b) const
{
    // Whether `path` or one of the folders above it is the item `target`.
    auto atOrBelow = [this](const QString& path, const FileIdentity& target) {
        QString current = QDir::cleanPath(path);
        while (true) {
            if (const auto id = env_.files.identity(current); id && *id == target) return true;
            const QString parent = parentOf(current);
            // parentOf returns "/" for "/", which ends the walk at the root.
            if (parent == current) return false;
            current = parent;
        }
    };
    const auto idA = env_.files.identity(a);
    const auto idB = env_.files.identity(b);
    return (idA && atOrBelow(b, *idA)) || (idB && atOrBelow(a, *idB));
}

// Copies into a hidden staging name beside the destination, moves any existing copy aside, moves
// the staging copy into place, and only then removes the old copy. A failed step tries to restore
// the old copy and removes the staging copy.
InstallerCleanupService::InstallOutcome InstallerCleanupService::install(const QString& source, const QString& destination)
{
    // Copying a folder into itself or over its own source would recurse or destroy the source, so
    // this is refused first.
    if (sameOrNested(source, destination))
        return {false, QStringLiteral("%1 and %2 are the same folder or one holds the other").arg(source, destination)};
    const QString folder = parentOf(destination);
    if (FileResult created = env_.files.createDirectory(folder); !created) return {false, created.errorDescription};

    // A random 12-hex-digit suffix keeps the staging and replaced names from clashing with
    // leftovers of earlier attempts; the leading dot hides them.
    const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString staging = folder + QStringLiteral("/.") + nameOf(destination) + QStringLiteral(".installing-") + suffix;
    const QString replaced = folder + QStringLiteral("/.") + nameOf(destination) + QStringLiteral(".replaced-") + suffix;

    if (FileResult copied = env_.files.copyItem(source, staging); !copied) {
        if (env_.files.exists(staging)) env_.files.removeItem(staging);
        return {false, copied.errorDescription};
    }
    const bool hadCopy = env_.files.exists(destination);
    if (hadCopy) {
        if (FileResult aside = env_.files.moveItem(destination, replaced); !aside) {
            env_.files.removeItem(staging);
            return {false, aside.errorDescription};
        }
    }
    if (FileResult placed = env_.files.moveItem(staging, destination); !placed) {
        // The old copy goes back in place before returning; otherwise the destination would be
        // left empty.
        if (hadCopy) env_.files.moveItem(replaced, destination);
        env_.files.removeItem(staging);
        return {false, placed.errorDescription};
    }
    if (hadCopy) {
        // The new copy is already in place, so a failure to remove the old one is only logged and
        // the install still succeeds.
        if (FileResult removed = env_.files.removeItem(replaced); !removed)
            installerLog().error(QStringLiteral("Could not remove the replaced copy: %1").arg(removed.errorDescription));
    }
    return {true, {}};
}

// Returns true when this instance is handing over, either to a running installed copy or to a
// freshly launched one. Returns false when not running from an attached image or when the install
// failed.
bool InstallerCleanupService::installFromDiskImageIfNeeded(std::function<void()> onLaunchFailed)
{
    const std::optional<QString> bundle = env_.bundlePath ? env_.bundlePath() : std::nullopt;
    if (!bundle) return false;
    const std::vector<AttachedImage> images = env_.diskImages.attachedImages();
    // With no attached image holding the bundle, there is nothing to install from.
    const AttachedImage* image = imageHolding(images, *bundle);
    if (!image) return false;

    installerLog().info(QStringLiteral("Running from DMG — auto-installing to /Applications"));
    const QString destination = applicationsDirectory() + u'/' + nameOf(*bundle);
    if (const auto running = findRunningInstalledCopy(destination)) {
        handOverToRunningCopy(*running);
        return true;
    }
    const InstallOutcome installed = install(*bundle, destination);
    if (!installed.ok) {
        installerLog().error(QStringLiteral("Auto-install failed: %1").arg(installed.errorDescription));
        showInstallFailedAlert(parentOf(destination));
        return false;
    }
    writeDesktopEntry(destination);
    // Recorded durably before the copy starts: the copy cleans up this image and no other.
    env_.onboarding.userDefaults().setDictionary(
        installedFromImageKey, QVariantMap{{QStringLiteral("imagePath"), image->imagePath}, {QStringLiteral("device"), image->device}});
    installerLog().info(QStringLiteral("Copied to %1").arg(destination));
    // No completion is passed: the original stays on the image, which the installed copy cleans up
    // later.
    launchInstalledApp(destination, {}, std::move(onLaunchFailed));
    return true;
}

void InstallerCleanupService::moveToApplications()
{
    // Takes the stored handler and clears it, so a handler given to setNextLaunchFailureHandler
    // applies to one move only.
    moveToApplications(std::exchange(nextLaunchFailureHandler_, {}));
}

void InstallerCleanupService::setNextLaunchFailureHandler(std::function<void()> onLaunchFailed)
{
    nextLaunchFailureHandler_ = std::move(onLaunchFailed);
}

// Reports what moveToApplications would do, without doing it. Gives none when already installed or
// without a bundle path; otherwise the destination, plus the original path when canTrashOriginal
// allows trashing it.
std::optional<InstallPlan> InstallerCleanupService::installPlan() const
{
    if (env_.isRunningFromApplications && env_.isRunningFromApplications()) return std::nullopt;
    const std::optional<QString> source = env_.bundlePath ? env_.bundlePath() : std::nullopt;
    if (!source) return std::nullopt;
    InstallPlan plan{applicationsDirectory() + u'/' + nameOf(*source), std::nullopt};
    if (canTrashOriginal(*source)) plan.trashedOriginal = *source;
    return plan;
}

void InstallerCleanupService::moveToApplications(std::function<void()> onLaunchFailed)
{
    if (env_.isRunningFromApplications && env_.isRunningFromApplications()) return;
    const std::optional<QString> source = env_.bundlePath ? env_.bundlePath() : std::nullopt;
    if (!source) {
        installerLog().info(QStringLiteral("Not running from a bundle — nothing to move"));
        return;
    }
    // The destination keeps the bundle's own folder name inside the chosen directory.
    const QString folder = applicationsDirectory();
    const QString destination = folder + u'/' + nameOf(*source);
    if (const auto running = findRunningInstalledCopy(destination)) {
        handOverToRunningCopy(*running);
        return;
    }
    installerLog().info(QStringLiteral("Moving %1 from %2 to %3").arg(nameOf(*source), *source, folder));
    const InstallOutcome installed = install(*source, destination);
    if (!installed.ok) {
        installerLog().error(QStringLiteral("Move to Applications failed: %1").arg(installed.errorDescription));
        showInstallFailedAlert(folder);
        return;
    }
    writeDesktopEntry(destination);
    std::optional<QString> original;
    if (canTrashOriginal(*source)) original = *source;
    // The original is trashed only after the new copy has started, and only if it was trashable
    // before the copy.
    launchInstalledApp(destination, [this, original] { trashOriginal(original); }, std::move(onLaunchFailed));
}

// Starts the installed executable with this process's launch arguments plus the successor option
// and this pid, which successorOf reads back in the new copy.
void InstallerCleanupService::launchInstalledApp(const QString& bundle, std::function<void()> completion,
                                                 std::function<void()> onLaunchFailed)
{
    // Set at once so a handover is visible as soon as the launch is requested; it is reset below
    // if the launch failed.
    handingOff_ = true;
    QStringList arguments = env_.launchArguments;
    arguments << kSuccessorOption << QString::number(env_.workspace.currentProcessIdentifier());
    const ProcessLaunch launch = env_.processes.launch(bundle + u'/' + kBundleExecutable, arguments);
    // Handled a main-loop turn later, as a launch the system reports back.
    lifetime_.afterIfAlive(env_.scheduler, Duration(0),
                           [this, launch, bundle, completion = std::move(completion), onLaunchFailed = std::move(onLaunchFailed)] {
        if (launch.started()) {
            installerLog().info(QStringLiteral("Installed app launched (pid %1) — terminating this instance").arg(*launch.pid));
            if (completion) completion();
            // The completion, which trashes the original, runs first. This instance then
            // terminates after kLaunchTermination.
            lifetime_.afterIfAlive(env_.scheduler, kLaunchTermination, [this] {
                if (env_.terminateApplication) env_.terminateApplication();
            });
            return;
        }
        installerLog().error(QStringLiteral("Failed to launch installed app: %1").arg(launch.errorDescription));
        // Cleared so this instance carries on as the running copy after the alert.
        handingOff_ = false;
        showInstallFailedAlert(parentOf(bundle));
        if (onLaunchFailed) onLaunchFailed();
    });
}

// Leaves alone an original that is on a disk image, on a read-only volume, or in a folder that
// cannot be written. An unknown read-only state counts as not read-only.
bool InstallerCleanupService::canTrashOriginal(const QString& path) const
{
    if (imageHolding(env_.diskImages.attachedImages(), path)) return false;
    if (env_.files.isOnReadOnlyVolume(path).value_or(false)) return false;
    return env_.files.isWritable(parentOf(path));
}

void InstallerCleanupService::trashOriginal(const std::optional<QString>& path)
{
    if (!path) return;
    const TrashResult trashed = env_.files.trashItem(*path);
    if (trashed) installerLog().info(QStringLiteral("Trashed original app copy at %1").arg(*path));
    else installerLog().error(QStringLiteral("Could not trash original app copy: %1").arg(trashed.result.errorDescription));
}

void InstallerCleanupService::showInstallFailedAlert(const QString& destinationFolder)
{
    // Brings this process forward before the modal alert.
    env_.workspace.activate(env_.workspace.currentProcessIdentifier());
    AlertRequest alert;
    alert.style = AlertStyle::Warning;
    alert.message = QStringLiteral("Installation Failed");
    if (DesktopConventions::current().isMacOS) {
        alert.informativeText = QStringLiteral(
            "Lumenquill couldn't copy itself to Applications. Please drag Lumenquill.app to your Applications folder manually.");
        alert.buttons = {QStringLiteral("Open Applications Folder"), QStringLiteral("OK")};
    } else {
        alert.informativeText =
            QStringLiteral("Lumenquill couldn't copy itself to %1. Please copy its folder there manually.").arg(destinationFolder);
        alert.buttons = {QStringLiteral("Open Folder"), QStringLiteral("OK")};
    }
    // Button 0 opens the folder; any other answer ends here. Without a showFolder handler,
    // xdg-open is launched on the folder.
    if (env_.alerts.runModal(alert) != 0) return;
    if (env_.showFolder) env_.showFolder(destinationFolder);
    else env_.processes.launch(QStringLiteral("xdg-open"), {destinationFolder});
}

// Returns whether the program runs from the applications folder. Cleanup is tried only when the
// wizard is not due, and the flag is set before the attempt, so it runs at most once even if it
// fails.
bool InstallerCleanupService::offerDiskImageCleanupIfNeeded()
{
    const bool shouldShow = env_.onboarding.shouldShowInstallWizard();
    const bool inApplications = env_.isRunningFromApplications && env_.isRunningFromApplications();
    if (shouldShow || !inApplications) return inApplications;
    UserDefaults& defaults = env_.onboarding.userDefaults();
    if (defaults.boolValue(dmgCleanupOfferedKey).value_or(false)) return true;
    defaults.setBool(dmgCleanupOfferedKey, true);
    // Coroutine started without waiting: it runs until its first suspension, then this method
    // returns.
    cleanUpDiskImage();
    return true;
}

// Rebuilds an image from the stored path and device, leaving the other two fields empty. A record
// without a path gives none.
std::optional<AttachedImage> InstallerCleanupService::recordedImage() const
{
    const auto record = env_.onboarding.userDefaults().dictionaryValue(installedFromImageKey);
    if (!record) return std::nullopt;
    const QString imagePath = record->value(QStringLiteral("imagePath")).toString();
    if (imagePath.isEmpty()) return std::nullopt;
    return AttachedImage{imagePath, record->value(QStringLiteral("device")).toString(), {}, {}};
}

Task<> InstallerCleanupService::cleanUpDiskImage()
{
    const LifetimeWatch alive = lifetime_.watch();
    const std::optional<AttachedImage> recorded = recordedImage();
    if (!recorded) co_return;
    // Only the installed copy cleans up: the started copy may still run from the image.
    if (!env_.isRunningFromApplications || !env_.isRunningFromApplications()) co_return;

    // Matches on both path and device, so the same file attached under a different device is not
    // taken for the recorded image.
    std::optional<AttachedImage> attached;
    for (const AttachedImage& image : env_.diskImages.attachedImages())
        if (image.imagePath == recorded->imagePath && image.device == recorded->device) attached = image;
    if (!attached) {
        installerLog().info(QStringLiteral("Disk image %1 is no longer attached").arg(recorded->imagePath));
        // The record is dropped so later launches stop looking for this image.
        env_.onboarding.userDefaults().remove(installedFromImageKey);
        co_return;
    }
    const std::optional<QString> bundle = env_.bundlePath ? env_.bundlePath() : std::nullopt;
    // The running bundle itself may still be on the image; in that case nothing is detached.
    if (bundle && imageHolding({*attached}, *bundle)) co_return;

    installerLog().info(QStringLiteral("Cleaning up DMG: %1").arg(attached->imagePath));
    DiskImages* images = &env_.diskImages;
    const AttachedImage image = *attached;
    // The detach runs through runBlocking, with the image copied and env_.diskImages captured by
    // pointer.
    Task<DetachResult> detaching = runBlocking([images, image] { return images->detach(image); });
    const DetachResult detached = co_await detaching;
    // Stops if the service was destroyed during the detach.
    if (!alive.isAlive()) co_return;
    if (!detached.ok) {
        // The image may be in use; its file stays where it is.
        installerLog().error(QStringLiteral("Could not detach %1: %2").arg(image.imagePath, detached.errorDescription));
        co_return;
    }
    env_.onboarding.userDefaults().remove(installedFromImageKey);
    // The file is trashed kRecycleDelay after the detach; the watch skips this if the service is
    // gone by then.
    env_.scheduler.after(kRecycleDelay, [this, alive, path = image.imagePath] {
        if (!alive.isAlive()) return;
        const TrashResult trashed = env_.files.trashItem(path);
        if (!trashed) installerLog().error(QStringLiteral("Could not trash %1: %2").arg(path, trashed.result.errorDescription));
    });
    // Keeps the coroutine pending for kCleanupSettle before it completes.
    co_await env_.scheduler.sleep(kCleanupSettle);
}

} // namespace lq
