// Self-installation on real files in a temporary tree: simulated disk images, a recording
// launcher, scripted alerts. The installed copy is replaced only by a complete new one, never by
// itself; only the recorded image is cleaned up, and its file only after a successful detach.

#include "onboarding/InstallerCleanupService.h"

#include "base/ManualScheduler.h"
#include "onboarding/OnboardingService.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/Processes.h"
#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimDiskImages.h"
#include "platform/sim/SimProcesses.h"
#include "platform/sim/SimWorkspace.h"
#include "support/HomeFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lq {
namespace {

void write(const QString& path, const QByteArray& bytes)
{
    // Parent folders are created first. The assertion inside this void helper returns from the
    // helper only, not from the calling test.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray read(const QString& path)
{
    QFile file(path);
    // A missing file reads as "<missing>", so comparisons show its absence rather than an empty
    // file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

/// A bundle as `./run package` lays it out.
void makeBundle(const QString& root, const QByteArray& build)
{
    // The build name is written into two of the three files, so snapshots of bundles with
    // different builds differ.
    write(root + QStringLiteral("/bin/lumenquill"), "#!/bin/sh\n# build " + build + "\n");
    write(root + QStringLiteral("/bundle.json"), "{\"version\": \"1.0\"}\n");
    write(root + QStringLiteral("/share/lumenquill/resources/site.js"), "// " + build + "\n");
}

/// Every file under `root` with its contents.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    // Keys are paths relative to `root`, so trees in different places compare equal when their
    // contents match. Hidden files are included.
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path.mid(root.size()), read(path));
    }
    return files;
}

class InstallerCleanupServiceTest : public ::testing::Test {
protected:
    InstallerCleanupServiceTest()
    {
        QDir().mkpath(opt);
        makeBundle(imageBundle, "image");
        write(imageFile, "image bytes");
        // Registers the image file as attached on /dev/loop7, with the bundle's mount point.
        images.attach({imageFile, QStringLiteral("/dev/loop7"), {imageMount}, {QStringLiteral("/dev/loop7")}});
    }

    std::unique_ptr<InstallerCleanupService> make(QString bundle)
    {
        InstallerCleanupService::Environment env{
            .scheduler = scheduler,
            .files = files,
            .processes = launcher,
            .alerts = alerts,
            .workspace = desktop.workspace(),
            .diskImages = images,
            .onboarding = onboarding};
        // The bundle path is captured by value. runningInstalled is read through `this` whenever
        // the service asks. dataHome is copied now, so a test must change it before calling make.
        env.bundlePath = [bundle] { return std::optional<QString>(bundle); };
        env.isRunningFromApplications = [this] { return runningInstalled; };
        env.terminateApplication = [this] { terminations.push_back(scheduler.now()); };
        env.showFolder = [this](const QString& folder) { shownFolders << folder; };
        env.systemApplicationsFolder = opt;
        env.dataHome = dataHome;
        return std::make_unique<InstallerCleanupService>(env);
    }

    /// The entry passes desktop-file-validate, its Icon= names a picture of the user's theme, and
    /// it asks KDE Plasma for the keys, windows and pictures KWin gives only to declared programs.
    static void expectValidEntryWithItsIcon(const QString& entry, const QString& share)
    {
        // Runs desktop-file-validate, which must be on PATH, with a ten-second limit.
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {entry});
        ASSERT_TRUE(validate.waitForFinished(10000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
        const QByteArray text = read(entry);
        ASSERT_TRUE(text.contains("\nIcon=lumenquill\n"));
        EXPECT_TRUE(text.contains("\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_plasma_window_management\n"));
        EXPECT_TRUE(text.contains("\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n"));
        for (const QString& picture : {QStringLiteral("48x48/apps/lumenquill.png"), QStringLiteral("256x256/apps/lumenquill.png"),
                                       QStringLiteral("scalable/apps/lumenquill.svg")})
            EXPECT_TRUE(QFileInfo::exists(share + QStringLiteral("/icons/hicolor/") + picture)) << picture.toStdString();
        // The 48×48 icon must actually be a 48×48 picture, not just a file of that name.
        EXPECT_EQ(QImage(share + QStringLiteral("/icons/hicolor/48x48/apps/lumenquill.png")).size(), QSize(48, 48));
    }

    // The user's trash folder under the test home.
    QString trashed(const QString& name) const { return home + QStringLiteral("/.local/share/Trash/files/") + name; }

    QTemporaryDir tree;
    QString root = tree.path();
    QString home = root + QStringLiteral("/home/u");
    QString opt = root + QStringLiteral("/opt");
    // A mount name with a space and an apostrophe, so paths with such characters must survive the
    // copy.
    QString imageMount = root + QStringLiteral("/media/u/Joe's Disk");
    QString imageBundle = imageMount + QStringLiteral("/Lumenquill");
    QString imageFile = home + QStringLiteral("/Downloads/Lumenquill.img");
    QString downloaded = home + QStringLiteral("/Downloads/Lumenquill");

    ManualScheduler scheduler;
    SimDesktop desktop{scheduler};
    HomeFiles files{home};
    // Records launches instead of starting programs, and can be told to fail them.
    SimProcesses& launcher = desktop.processes().startingPrograms();
    SimAlerts alerts;
    SimDiskImages images;
    MemoryUserDefaults defaults;
    OnboardingService onboarding{defaults};
    bool runningInstalled = false;
    std::vector<Instant> terminations;
    QStringList shownFolders;
    /// The installer's data folder: the test's own home, whatever the environment says.
    QString dataHome = home + QStringLiteral("/.local/share");
};

TEST_F(InstallerCleanupServiceTest, FromAnImageItInstallsRecordsTheImageAndHandsOver)
{
    auto installer = make(imageBundle);
    const Instant start = scheduler.now();
    ASSERT_TRUE(installer->installFromDiskImageIfNeeded());
    EXPECT_TRUE(installer->isHandingOffToInstalledApp());
    const QString installed = opt + QStringLiteral("/Lumenquill");
    // The whole image bundle is copied file for file.
    EXPECT_EQ(snapshot(installed), snapshot(imageBundle));
    // Recorded before the copy starts.
    EXPECT_EQ(defaults.dictionaryValue(installer->installedFromImageKey)->value(QStringLiteral("imagePath")).toString(), imageFile);
    ASSERT_EQ(launcher.launches.size(), 1u);
    EXPECT_EQ(launcher.launches[0].program, installed + QStringLiteral("/bin/lumenquill"));
    // The installed copy is started with --successor-of and this process's id, so it can wait for
    // this process to end.
    EXPECT_EQ(launcher.launches[0].arguments,
              (QStringList{QStringLiteral("--successor-of"), QString::number(desktop.workspace().currentProcessIdentifier())}));

    scheduler.advance(Duration(1));
    ASSERT_EQ(terminations.size(), 1u);
    // The running copy terminates 0.5 s after handing over.
    EXPECT_NEAR((terminations[0] - start).count(), 0.5, 1e-9);
    EXPECT_TRUE(QFileInfo::exists(imageBundle)); // the image's copy stays
    EXPECT_TRUE(alerts.shown().empty());

    // The desktop entry starts the installed copy, is valid and names an icon that is installed.
    const QString entry = home + QStringLiteral("/.local/share/applications/lumenquill.desktop");
    EXPECT_TRUE(read(entry).contains("Exec=" + installed.toUtf8() + "/bin/lumenquill"));
    expectValidEntryWithItsIcon(entry, home + QStringLiteral("/.local/share"));
    // The `lumenquill` command on the user's PATH is the installed program.
    const QFileInfo command(home + QStringLiteral("/.local/bin/lumenquill"));
    EXPECT_TRUE(command.isSymLink());
    EXPECT_EQ(command.symLinkTarget(), installed + QStringLiteral("/bin/lumenquill"));
}

// The command is replaced where it is a link (an earlier installation's) but never where the
// user has a file of that name.
TEST_F(InstallerCleanupServiceTest, TheCommandLinkReplacesALinkButNeverAFile)
{
    const QString bin = home + QStringLiteral("/.local/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString command = bin + QStringLiteral("/lumenquill");
    // A dangling link, as an earlier installation might leave.
    ASSERT_TRUE(QFile::link(QStringLiteral("/nowhere/lumenquill"), command));
    auto installer = make(downloaded);
    makeBundle(downloaded, "downloaded");
    installer->moveToApplications();
    const QString installed = opt + QStringLiteral("/Lumenquill/bin/lumenquill");
    EXPECT_EQ(QFileInfo(command).symLinkTarget(), installed);

    ASSERT_TRUE(QFile::remove(command));
    ASSERT_TRUE(files.writeFile(command, "#!/bin/sh\necho mine\n"));
    // Where a regular file holds the name, placing the link fails and the file keeps its contents.
    EXPECT_FALSE(files.placeSymbolicLink(installed, command));
    EXPECT_EQ(read(command), QByteArray("#!/bin/sh\necho mine\n"));
}

TEST_F(InstallerCleanupServiceTest, TheDesktopEntryAndIconGoWhereTheDataHomeSays)
{
    // Set before make, which copies dataHome into the environment.
    dataHome = home + QStringLiteral("/elsewhere/share");
    auto installer = make(downloaded);
    makeBundle(downloaded, "downloaded");
    installer->moveToApplications();
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/.local/share/applications/lumenquill.desktop")));
    expectValidEntryWithItsIcon(dataHome + QStringLiteral("/applications/lumenquill.desktop"), dataHome);
}

TEST_F(InstallerCleanupServiceTest, ARunningInstalledCopyIsActivatedAndNothingCopied)
{
    const QString installed = opt + QStringLiteral("/Lumenquill");
    makeBundle(installed, "installed");
    const auto before = snapshot(installed);
    SimApplicationSetup other = SimDesktop::defaultOwnProcess();
    other.pid = 0;
    other.bundlePath = installed + QStringLiteral("/bin/lumenquill");
    // An instance already running from the installed location.
    const std::int32_t pid = desktop.launchApplication(other).pid();
    // Another location with the same identifier is not the installed copy.
    SimApplicationSetup elsewhere = SimDesktop::defaultOwnProcess();
    elsewhere.pid = 0;
    elsewhere.bundlePath = root + QStringLiteral("/elsewhere/Lumenquill/bin/lumenquill");
    desktop.launchApplication(elsewhere);

    for (bool viaImage : {true, false}) {
        SCOPED_TRACE(viaImage ? "image" : "move");
        terminations.clear();
        auto installer = make(viaImage ? imageBundle : downloaded);
        if (!viaImage) makeBundle(downloaded, "downloaded");
        const Instant start = scheduler.now();
        if (viaImage) EXPECT_TRUE(installer->installFromDiskImageIfNeeded());
        else installer->moveToApplications();
        EXPECT_TRUE(installer->isHandingOffToInstalledApp());
        // That instance is brought forward instead of a new one being launched.
        EXPECT_EQ(desktop.workspace().frontmostApplication()->processIdentifier, pid);
        scheduler.advance(Duration(1));
        ASSERT_EQ(terminations.size(), 1u);
        // The running copy terminates 0.3 s after the hand-over.
        EXPECT_NEAR((terminations[0] - start).count(), 0.3, 1e-9);
        EXPECT_EQ(snapshot(installed), before);
        EXPECT_TRUE(launcher.launches.empty());
    }
    // Moving onto an already-running installed copy leaves the downloaded bundle where it was.
    EXPECT_TRUE(QFileInfo::exists(downloaded));
}

TEST_F(InstallerCleanupServiceTest, MovingGoesToTheHomeFolderWhenOptIsUnwritableAndTrashesTheOriginal)
{
    // With /opt unwritable the bundle goes to ~/.local/opt instead, and /opt stays empty.
    files.unwritable.insert(opt);
    makeBundle(downloaded, "downloaded");
    const auto bundle = snapshot(downloaded);
    auto installer = make(downloaded);
    EXPECT_FALSE(installer->installFromDiskImageIfNeeded()); // not on an image
    installer->moveToApplications();
    const QString installed = home + QStringLiteral("/.local/opt/Lumenquill");
    EXPECT_EQ(snapshot(installed), bundle);
    EXPECT_TRUE(QDir(opt).isEmpty());
    scheduler.advance(Duration(1));
    // After the hand-over, the original is moved to the trash with its contents intact.
    EXPECT_FALSE(QFileInfo::exists(downloaded));
    EXPECT_EQ(snapshot(trashed(QStringLiteral("Lumenquill"))), bundle);
    EXPECT_EQ(terminations.size(), 1u);
}

TEST_F(InstallerCleanupServiceTest, TheStartedCopyIsTrashedOnlyWhereThatIsSafe)
{
    struct Case {
        const char* name;
        QString source;
        std::function<void()> arrange;
    };
    const QString mounted = root + QStringLiteral("/mnt/ro/Lumenquill");
    const QString locked = root + QStringLiteral("/locked/Lumenquill");
    // In each case the bundle is copied and launched, but the source stays where it is and the
    // trash stays empty.
    const Case cases[] = {
        {"on an image", imageBundle, [] {}},
        {"on a read-only mount", mounted, [&] { files.readOnlyMounts << root + QStringLiteral("/mnt/ro"); }},
        {"in an unwritable folder", locked, [&] { files.unwritable.insert(root + QStringLiteral("/locked")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed each round so every case starts with no installed copy.
        QDir(opt + QStringLiteral("/Lumenquill")).removeRecursively();
        if (!QFileInfo::exists(c.source)) makeBundle(c.source, c.name);
        c.arrange();
        launcher.launches.clear();
        auto installer = make(c.source);
        installer->moveToApplications();
        scheduler.advance(Duration(1));
        EXPECT_EQ(launcher.launches.size(), 1u);
        EXPECT_TRUE(QFileInfo::exists(c.source + QStringLiteral("/bin/lumenquill")));
        EXPECT_EQ(snapshot(opt + QStringLiteral("/Lumenquill")), snapshot(c.source));
    }
    EXPECT_FALSE(QFileInfo::exists(trashed(QStringLiteral("Lumenquill"))));
}

TEST_F(InstallerCleanupServiceTest, AFailedCopyLeavesTheInstalledCopyAsItWas)
{
    const QString installed = opt + QStringLiteral("/Lumenquill");
    makeBundle(installed, "installed");
    const auto before = snapshot(installed);
    makeBundle(downloaded, "downloaded");
    // An item that cannot be copied, halfway through the bundle.
    ASSERT_EQ(::mkfifo(QFile::encodeName(downloaded + QStringLiteral("/share/pipe")).constData(), 0600), 0);
    auto installer = make(downloaded);
    installer->moveToApplications();
    scheduler.advance(Duration(1));
    EXPECT_EQ(snapshot(installed), before);
    // /opt holds only the old installation, with no partial copy left beside it.
    EXPECT_EQ(QDir(opt).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Lumenquill")});
    EXPECT_TRUE(launcher.launches.empty());
    EXPECT_FALSE(installer->isHandingOffToInstalledApp());
    EXPECT_TRUE(QFileInfo::exists(downloaded));
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].request.message, QStringLiteral("Installation Failed"));
    EXPECT_EQ(shownFolders, QStringList{opt}); // "Open Applications Folder", the default button
    EXPECT_TRUE(terminations.empty());
}

TEST_F(InstallerCleanupServiceTest, ABundleIsNeverCopiedOntoItself)
{
    const QString installed = opt + QStringLiteral("/Lumenquill");
    makeBundle(installed, "installed");
    const auto before = snapshot(installed);
    QDir().mkpath(home + QStringLiteral("/Downloads"));
    // The downloaded path is a link to the installed bundle, so source and destination are the
    // same tree.
    ASSERT_TRUE(QFile::link(installed, downloaded));
    auto installer = make(downloaded);
    installer->moveToApplications();
    scheduler.advance(Duration(1));
    EXPECT_EQ(snapshot(installed), before);
    EXPECT_TRUE(QFileInfo(downloaded).isSymLink());
    EXPECT_TRUE(launcher.launches.empty());
    // The refusal is reported with one alert, and neither tree changes.
    EXPECT_EQ(alerts.shown().size(), 1u);
}

TEST_F(InstallerCleanupServiceTest, AFailedLaunchAlertsAndHandsTheRunBack)
{
    launcher.launchFailure = QStringLiteral("No such file");
    auto installer = make(imageBundle);
    int resumed = 0;
    ASSERT_TRUE(installer->installFromDiskImageIfNeeded([&] { ++resumed; }));
    // The service stays in hand-over until the launch failure is reported; then it alerts, calls
    // the resume callback once and does not terminate.
    EXPECT_TRUE(installer->isHandingOffToInstalledApp()); // until the launch is reported
    scheduler.runUntilIdle();
    EXPECT_FALSE(installer->isHandingOffToInstalledApp());
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(alerts.shown().size(), 1u);
    scheduler.advance(Duration(5));
    EXPECT_TRUE(terminations.empty());
}

TEST_F(InstallerCleanupServiceTest, TheCleanUpDetachesOnlyTheRecordedImageAndTrashesItAfterASuccess)
{
    // An unrelated image whose name mentions the product.
    const QString unrelated = home + QStringLiteral("/Downloads/lumenquill-notes.img");
    write(unrelated, "notes");
    // A second attached image whose file name mentions the product. It must not be detached or
    // trashed, because only the recorded image is cleaned up.
    images.attach({unrelated, QStringLiteral("/dev/loop8"), {root + QStringLiteral("/media/u/notes")}, {QStringLiteral("/dev/loop8")}});

    auto starter = make(imageBundle);
    ASSERT_TRUE(starter->installFromDiskImageIfNeeded());
    // Marks the next service as the installed copy's run after set-up is complete.
    runningInstalled = true;
    defaults.setBool(onboarding.wizardCompletedKey, true);

    // The installed copy's first set-up run, with a detach that fails.
    images.setDetachResult(imageFile, {false, QStringLiteral("target is busy")});
    auto installed = make(opt + QStringLiteral("/Lumenquill"));
    EXPECT_TRUE(installed->offerDiskImageCleanupIfNeeded());
    scheduler.advance(Duration(2));
    EXPECT_EQ(images.detachRequests(), QStringList{imageFile});
    EXPECT_TRUE(QFileInfo::exists(imageFile));
    // Offered once: a second launch does nothing.
    EXPECT_TRUE(installed->offerDiskImageCleanupIfNeeded());
    scheduler.advance(Duration(2));
    EXPECT_EQ(images.detachRequests().size(), 1);

    // The practice screen's finish tries again; now the image lets go.
    images.setDetachResult(imageFile, {true, {}});
    bool done = false;
    auto run = [&]() -> Task<> {
        Task<> cleaning = installed->cleanUpDiskImage();
        co_await cleaning;
        done = true;
    };
    // The practice screen's finish retries. With the detach succeeding, the file goes to the trash
    // and the record is removed.
    run();
    ASSERT_TRUE(scheduler.runUntil([&] { return done; }, Duration(5)));
    EXPECT_FALSE(QFileInfo::exists(imageFile));
    EXPECT_EQ(read(trashed(QStringLiteral("Lumenquill.img"))), "image bytes");
    EXPECT_EQ(read(unrelated), "notes");
    EXPECT_EQ(images.detachRequests(), (QStringList{imageFile, imageFile}));
    EXPECT_FALSE(defaults.contains(installed->installedFromImageKey));
}

TEST_F(InstallerCleanupServiceTest, NoCleanUpFromTheImageItselfOrOutsideThePrefix)
{
    auto starter = make(imageBundle);
    ASSERT_TRUE(starter->installFromDiskImageIfNeeded());
    defaults.setBool(onboarding.wizardCompletedKey, true);
    // Run both outside the prefix and, pretending to be installed, from the image's own bundle.
    // Neither may detach or trash anything.
    for (bool installedPrefix : {false, true}) {
        runningInstalled = installedPrefix;
        // Outside the prefix, or (pretending to be installed) still running from the image.
        auto onImage = make(imageBundle);
        bool done = false;
        auto run = [&]() -> Task<> {
            Task<> cleaning = onImage->cleanUpDiskImage();
            co_await cleaning;
            done = true;
        };
        run();
        ASSERT_TRUE(scheduler.runUntil([&] { return done; }, Duration(5)));
    }
    EXPECT_TRUE(images.detachRequests().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(imageFile));
}

TEST_F(InstallerCleanupServiceTest, ABuildTreeIsNoBundle)
{
    const QString buildTree = root + QStringLiteral("/src/build/src/main");
    write(buildTree + QStringLiteral("/lumenquill"), "elf");
    // An executable outside a bin folder of a bundle layout gives no bundle root. The
    // bin/lumenquill inside a bundle maps back to the bundle folder.
    EXPECT_EQ(InstallerCleanupService::bundleRootForExecutable(files, buildTree + QStringLiteral("/lumenquill")), std::nullopt);
    makeBundle(downloaded, "b");
    EXPECT_EQ(InstallerCleanupService::bundleRootForExecutable(files, downloaded + QStringLiteral("/bin/lumenquill")), downloaded);

    InstallerCleanupService::Environment env{
        .scheduler = scheduler,
        .files = files,
        .processes = launcher,
        .alerts = alerts,
        .workspace = desktop.workspace(),
        .diskImages = images,
        .onboarding = onboarding};
    // With no bundle path, nothing is installed, launched, alerted or copied.
    env.bundlePath = [] { return std::optional<QString>(); };
    env.isRunningFromApplications = [] { return false; };
    InstallerCleanupService installer(env);
    EXPECT_FALSE(installer.installFromDiskImageIfNeeded());
    installer.moveToApplications();
    scheduler.advance(Duration(1));
    EXPECT_TRUE(launcher.launches.empty());
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_TRUE(QDir(opt).isEmpty());
}

TEST_F(InstallerCleanupServiceTest, ASuccessorWaitsUpToFiveSecondsForItsPredecessor)
{
    struct Case {
        const char* name;
        std::optional<double> endsAfter; // none: it never ends
        bool ended;
        double waited;
    };
    // The predecessor is either gone at the start, ends at 1.25 s (noticed by about 1.3 s, within
    // 0.11 s) or never ends. In the last case the wait gives up after 5 s and returns false.
    for (const Case& c : {Case{"already gone", 0.0, true, 0.0}, Case{"ends after 1.25 s", 1.25, true, 1.3},
                          Case{"still there", std::nullopt, false, 5.0}}) {
        SCOPED_TRACE(c.name);
        launcher.running = {4242};
        // An end time of zero means the process is gone before the wait begins.
        if (c.endsAfter && *c.endsAfter == 0.0) launcher.running.clear();
        // Kept until the round ends so the scheduled end can still fire.
        ScopedTimer ending;
        if (c.endsAfter) ending = scheduler.after(Duration(*c.endsAfter), [&] { launcher.running.clear(); });
        std::optional<bool> ended;
        const Instant start = scheduler.now();
        auto wait = [&]() -> Task<> {
            Task<bool> waiting = InstallerCleanupService::waitForPredecessor(scheduler, launcher, 4242);
            ended = co_await waiting;
        };
        wait();
        ASSERT_TRUE(scheduler.runUntil([&] { return ended.has_value(); }, Duration(10)));
        EXPECT_EQ(*ended, c.ended);
        EXPECT_NEAR((scheduler.now() - start).count(), c.waited, 0.11);
    }
}

TEST(InstallerArguments, TheSuccessorOptionIsReadBack)
{
    struct Case {
        QStringList arguments;
        std::optional<qint64> pid;
    };
    const Case cases[] = {
        {{QStringLiteral("--desktop=sim"), QStringLiteral("--successor-of"), QStringLiteral("4242")}, 4242},
        {{QStringLiteral("--successor-of")}, std::nullopt},
        {{QStringLiteral("--successor-of"), QStringLiteral("x")}, std::nullopt},
        {{QStringLiteral("--successor-of"), QStringLiteral("-3")}, std::nullopt},
        {{}, std::nullopt},
    };
    // The id is the argument after --successor-of. A missing, non-numeric or negative id gives no
    // value.
    for (const Case& c : cases) EXPECT_EQ(InstallerCleanupService::successorOf(c.arguments), c.pid) << c.arguments.join(u' ').toStdString();
}

} // namespace
} // namespace lq
