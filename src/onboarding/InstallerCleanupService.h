#pragma once
// The program installs itself. A bundle is the relocatable folder `./run package` makes
// (bin/lumenquill beside bundle.json); a build tree is no bundle and is never copied, moved or
// trashed. Started from a disk image the desktop mounted, the bundle copies itself into the
// applications folder (/opt when writable, else ~/.local/opt), links ~/.local/bin/lumenquill to it
// (the command desktop shortcuts run), starts the copy and quits; started
// from elsewhere outside the installed location it offers to move there, and moves the started copy
// to the Trash when that is safe. Once installed it detaches the image it was installed from,
// the one recorded at install time only, and then moves the image file to the Trash.
//
// The copy never touches the installed copy until a complete new one lies beside it: it is copied
// to a temporary sibling and renamed into place, and the old copy is removed only then. Source and
// destination are compared by identity first, so a bundle is never copied onto itself.
// Main thread only; detaching runs on a worker.

#include "base/Lifetime.h"
#include "base/Scheduler.h"
#include "base/Task.h"
#include "onboarding/InstallerHandover.h"
#include "settings/AppRestartService.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace lq {

class Alerts;
class DiskImages;
class Files;
class OnboardingService;
class Processes;
class Workspace;
struct AttachedImage;

class InstallerCleanupService final : public InstallerHandover {
public:
    static constexpr Duration kHandoverTermination{0.3};
    static constexpr Duration kLaunchTermination{0.5};
    static constexpr Duration kRecycleDelay{0.5};
    static constexpr Duration kCleanupSettle{0.5};
    /// How long a successor waits for the process that started it to end.
    static constexpr Duration kPredecessorWait{5.0};
    static constexpr Duration kPredecessorPoll{0.1};

    static inline const QString kSuccessorOption = AppRestartService::kSuccessorOption;
    /// Inside a bundle.
    static inline const QString kBundleExecutable = QStringLiteral("bin/lumenquill");
    static inline const QString kBundleMarker = QStringLiteral("bundle.json");
    static inline const QString kDesktopEntryName = QStringLiteral("lumenquill.desktop");
    /// The icon the desktop entry names, installed into the user's hicolor theme.
    static inline const QString kIconName = QStringLiteral("lumenquill");
    static constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

    const QString dmgCleanupOfferedKey = QStringLiteral("hasDmgCleanupOffered");
    /// The image the installed copy came from: {"imagePath", "device"}.
    const QString installedFromImageKey = QStringLiteral("installedFromDiskImage");

    /// The references must outlive the service.
    struct Environment {
        Scheduler& scheduler;
        Files& files;
        Processes& processes;
        Alerts& alerts;
        Workspace& workspace;
        DiskImages& diskImages;
        OnboardingService& onboarding;
        /// The running bundle's folder; none when the program does not run from a bundle.
        std::function<std::optional<QString>()> bundlePath{};
        /// Whether the program runs from its installed location.
        std::function<bool()> isRunningFromApplications{};
        /// The application's normal termination path.
        std::function<void()> terminateApplication{};
        /// Opens a file-manager window showing the folder; unset: the desktop's opener (xdg-open).
        std::function<void(const QString& folder)> showFolder{};
        /// Preferred applications folder, used when writable.
        QString systemApplicationsFolder = QStringLiteral("/opt");
        /// Given to the installed copy before the successor option (the desktop it runs on).
        QStringList launchArguments{};
        /// The user's data folder for the desktop entry and its icon; empty: $XDG_DATA_HOME when
        /// it is an absolute path, else ~/.local/share.
        QString dataHome{};
    };

    explicit InstallerCleanupService(Environment environment);
    ~InstallerCleanupService() override;
    InstallerCleanupService(const InstallerCleanupService&) = delete;
    InstallerCleanupService& operator=(const InstallerCleanupService&) = delete;

    /// The bundle the executable at `executablePath` lies in; none for a build tree.
    static std::optional<QString> bundleRootForExecutable(const Files& files, const QString& executablePath);
    /// The desktop entry that starts the program at `executable`.
    static QByteArray desktopEntry(const QString& executable);
    /// `--successor-of <pid>` among the program's arguments.
    static std::optional<qint64> successorOf(const QStringList& arguments);
    /// A successor's first step: true once the process `pid` has ended (checked every 0.1 s),
    /// false when it still runs after 5 s; then the successor hands over to it like a second launch.
    static Task<bool> waitForPredecessor(Scheduler& scheduler, const Processes& processes, qint64 pid);

    bool isHandingOffToInstalledApp() const override { return handingOff_; }
    void moveToApplications() override;
    std::optional<InstallPlan> installPlan() const override;

    /// Started from a disk image: installs and starts the copy; true when this process will
    /// terminate. When the copy fails to start, `onLaunchFailed` runs after the failure alert.
    bool installFromDiskImageIfNeeded(std::function<void()> onLaunchFailed = {});
    /// The move, with `onLaunchFailed` as above.
    void moveToApplications(std::function<void()> onLaunchFailed);
    /// Runs `onLaunchFailed` when the next launch of an installed copy fails (the move prompt
    /// reaches moveToApplications() without it).
    void setNextLaunchFailureHandler(std::function<void()> onLaunchFailed);
    /// Whether the program runs from its installed location; starts the clean-up once.
    bool offerDiskImageCleanupIfNeeded();
    /// Detaches the recorded image (never the one this process runs from) and trashes its file
    /// after a successful detach.
    Task<> cleanUpDiskImage();

    /// "/opt" when writable, else ~/.local/opt.
    QString applicationsDirectory() const;
    /// The user's data folder (see Environment::dataHome).
    QString dataHome() const;
    /// <data home>/applications/lumenquill.desktop
    QString desktopEntryPath() const;
    /// ~/.local/bin/lumenquill: the `lumenquill` command, a link to the installed program.
    QString commandPath() const;

private:
    /// The desktop entry of the copy at `destination`, the icon it names (every hicolor size
    /// and the scalable picture) and the `lumenquill` command; failures are logged, the
    /// installation stands.
    void writeDesktopEntry(const QString& destination);
    std::optional<std::int32_t> findRunningInstalledCopy(const QString& destination) const;
    void handOverToRunningCopy(std::int32_t pid);
    /// Copies `source` into place at `destination`; failure leaves what was there untouched.
    struct InstallOutcome {
        bool ok = false;
        QString errorDescription;
    };
    InstallOutcome install(const QString& source, const QString& destination);
    bool sameOrNested(const QString& a, const QString& b) const;
    void launchInstalledApp(const QString& bundle, std::function<void()> completion,
                            std::function<void()> onLaunchFailed);
    bool canTrashOriginal(const QString& path) const;
    void trashOriginal(const std::optional<QString>& path);
    void showInstallFailedAlert(const QString& destinationFolder);
    std::optional<AttachedImage> recordedImage() const;

    Environment env_;
    bool handingOff_ = false;
    std::function<void()> nextLaunchFailureHandler_;
    Lifetime lifetime_;
};

} // namespace lq
