// The workspace on the X11 desktop: the front application and its activations as the window
// manager reports them, application identifiers from .desktop files, the screens from Qt.

#include "DesktopSupport.h"

#include "platform/linux/x11/LinuxWorkspace.h"
#include "platform/linux/common/QtScreens.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QThread>

#include <X11/Xlib.h>

#include <unistd.h>

namespace lq {
namespace {

using namespace desktoptest;

// The suite shares one temporary data home with a desktop entry and two running applications;
// SetUpTestSuite starts them once for all tests and TearDownTestSuite frees them in reverse order.
class LinuxWorkspaceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The user's own applications directory names our editor under an id of its own.
        home = new QTemporaryDir;
        QDir(home->path()).mkpath(QStringLiteral("applications"));
        // The identifier expected for the editor is this file's name without ".desktop"; its Exec
        // quotes the editor's path, the one the editor is started from.
        QFile entry(home->filePath(QStringLiteral("applications/org.example.TestEditor.desktop")));
        entry.open(QIODevice::WriteOnly);
        // The action group has a Name of its own ("Other"); the tests expect "Test Editor", the
        // [Desktop Entry] group's Name.
        entry.write("[Desktop Entry]\nType=Application\nName=Test Editor\nExec=\"" LQ_TEST_EDITOR "\" %f\n"
                    "[Desktop Action New]\nName=Other\nExec=other\n");
        entry.close();
        // Set before the applications start and before any workspace is made, so every lookup in
        // the suite sees this directory.
        qputenv("XDG_DATA_HOME", home->path().toUtf8());

        editor = new RealApp(QStringLiteral(LQ_TEST_EDITOR), {QStringLiteral("Workspace editor"), QStringLiteral("x")},
                             qtEnvironment());
        gtk = new RealApp(QStringLiteral("gtk3-widget-factory"), {}, gtkEnvironment());
    }
    static void TearDownTestSuite()
    {
        delete gtk;
        delete editor;
        delete home;
    }

    static inline QTemporaryDir* home = nullptr;
    static inline RealApp* editor = nullptr;
    static inline RealApp* gtk = nullptr;
};

// The editor is matched by its entry; the test process has no entry, so its identifier and name
// both fall back to its executable's file name, which is also the main bundle identifier.
TEST_F(LinuxWorkspaceTest, ApplicationsAreIdentifiedByTheirDesktopFileElseTheirExecutable)
{
    LinuxWorkspace workspace;
    struct Case {
        std::int32_t pid;
        QString identifier;
        QString name;
    };
    const std::vector<Case> cases{
        {editor->pid(), QStringLiteral("org.example.TestEditor"), QStringLiteral("Test Editor")},
        {gtk->pid(), QStringLiteral("gtk3-widget-factory"), QStringLiteral("Widget Factory")},
        {std::int32_t(::getpid()), QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
         QFileInfo(QCoreApplication::applicationFilePath()).fileName()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier.toStdString());
        const auto app = workspace.runningApplication(c.pid);
        ASSERT_TRUE(app.has_value());
        EXPECT_EQ(app->bundleIdentifier, c.identifier);
        EXPECT_EQ(app->localizedName, c.name);
    }
    EXPECT_EQ(workspace.mainBundleIdentifier(), cases.back().identifier);
    // A process id taken to be unused gives no application.
    EXPECT_FALSE(workspace.runningApplication(999999).has_value());
}

// An application installed while the program runs (its entry written after the first question)
// is named by its entry from then on.
TEST_F(LinuxWorkspaceTest, AnEntryWrittenWhileRunningNamesItsApplication)
{
    LinuxWorkspace workspace;
    const std::int32_t self = std::int32_t(::getpid());
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // The first question, with no entry yet, gives the executable name; the next one must see the
    // entry written below and not repeat this answer.
    ASSERT_EQ(workspace.runningApplication(self)->bundleIdentifier, program);
    QFile entry(home->filePath(QStringLiteral("applications/org.example.Installed.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Installed Later\nExec=\"%1\"\n")
                    .arg(QCoreApplication::applicationFilePath())
                    .toUtf8());
    entry.close();
    const auto app = workspace.runningApplication(self);
    // Removed before the assertions, so a failure cannot leave the entry to name the test process
    // in later tests.
    entry.remove();
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->bundleIdentifier, QStringLiteral("org.example.Installed"));
    EXPECT_EQ(app->localizedName, QStringLiteral("Installed Later"));
}

TEST_F(LinuxWorkspaceTest, FrontApplicationFollowsActivationsAndReportsThem)
{
    ASSERT_FALSE(editor->window().isEmpty());
    ASSERT_FALSE(gtk->window().isEmpty());
    LinuxWorkspace workspace;
    // The editor is made front first so the switch to the widget factory below is a change of
    // front application that must be reported.
    editor->activate();
    ASSERT_TRUE(waitUntil([&] { return workspace.frontmostApplication().has_value()
                                    && workspace.frontmostApplication()->processIdentifier == editor->pid(); }, 10));

    std::vector<RunningApplication> activated;
    // Only activations after this point are recorded; the last one is checked, since others may
    // come before it.
    auto subscription = workspace.observeDidActivateApplication([&](const RunningApplication& app) { activated.push_back(app); });
    ASSERT_TRUE(workspace.activate(gtk->pid()));
    ASSERT_TRUE(waitUntil([&] { return !activated.empty() && activated.back().processIdentifier == gtk->pid(); }, 10))
        << "no activation reported";
    EXPECT_EQ(activated.back().bundleIdentifier, QStringLiteral("gtk3-widget-factory"));
    // The reported activation and the front application must be the same record.
    EXPECT_EQ(workspace.frontmostApplication(), activated.back());

    const auto running = workspace.runningApplications();
    for (std::int32_t pid : {editor->pid(), gtk->pid()}) {
        EXPECT_TRUE(std::any_of(running.begin(), running.end(), [&](auto& app) { return app.processIdentifier == pid; }))
            << pid;
    }
    // No process with this id, so nothing is activated and false comes back.
    EXPECT_FALSE(workspace.activate(999999));
}

TEST_F(LinuxWorkspaceTest, LaunchOfAnApplicationWithAWindowIsReported)
{
    // The suite's own applications are up before the workspace starts watching.
    ASSERT_FALSE(editor->window().isEmpty());
    ASSERT_FALSE(gtk->window().isEmpty());
    // Created after the suite's applications have their windows, so the one launch expected is
    // that of the editor started below.
    LinuxWorkspace workspace;
    std::vector<RunningApplication> launched;
    auto subscription = workspace.observeDidLaunchApplication([&](const RunningApplication& app) { launched.push_back(app); });
    RealApp another(QStringLiteral(LQ_TEST_EDITOR), {QStringLiteral("Launched editor"), QStringLiteral("y")}, qtEnvironment());
    ASSERT_TRUE(waitUntil([&] { return !launched.empty(); }, 20)) << "no launch reported";
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched.front().processIdentifier, another.pid());
    // The second editor is started from the same path, so it is named by the same entry.
    EXPECT_EQ(launched.front().bundleIdentifier, QStringLiteral("org.example.TestEditor"));
}

// The X server's screen saver stands for the screens' power here (Xvfb has no DPMS): its turning
// off after it was on is a wake, delivered on the main thread; its turning on is none.
TEST(LinuxWorkspaceScreens, TheScreenSaverEndingIsAScreensWake)
{
    // The test's own connection, used only to force the screen saver's state.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    LinuxWorkspace workspace;
    int wakes = 0;
    bool onMainThread = true;
    auto subscription = workspace.observeScreensDidWake([&] {
        onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
        ++wakes;
    });
    const auto force = [&](int mode) {
        XForceScreenSaver(display, mode);
        // XSync makes the server carry out the request before the next one or the wait.
        XSync(display, False);
    };
    for (int cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE(cycle);
        // On the first cycle the saver is off already, and on the second it was turned off at the
        // end of the first; either way the count must not move.
        force(ScreenSaverReset); // already off: no wake
        force(ScreenSaverActive);
        force(ScreenSaverReset);
        // Exactly one wake per cycle: after two cycles wakes is 2, so the Reset of an off saver
        // added none.
        ASSERT_TRUE(waitUntil([&] { return wakes >= cycle; }, 10));
        EXPECT_EQ(wakes, cycle);
    }
    // Accumulated over every call, so a single wake on another thread fails.
    EXPECT_TRUE(onMainThread);
    XCloseDisplay(display);
}

TEST(QtScreens, ScreenAndMouseAreInAppKitSpace)
{
    QtScreens screens;
    const auto all = screens.screens();
    ASSERT_EQ(all.size(), 1u);
    // The display under test is a single 1280 by 800 screen; the visible frame, less any panels,
    // lies within it.
    EXPECT_EQ(all.front().frame, QRectF(0, 0, 1280, 800));
    EXPECT_TRUE(all.front().frame.contains(all.front().visibleFrame));
    EXPECT_EQ(screens.mainScreen(), all.front());

    // 30 pixels below the top edge is 770 points above the bottom one.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("100"), QStringLiteral("30")});
    // Points are counted up from the bottom edge: 800 - 30 = 770, while x stays 100.
    EXPECT_TRUE(waitUntil([&] { return screens.mouseLocation() == QPointF(100, 770); }, 5))
        << screens.mouseLocation().x() << "," << screens.mouseLocation().y();
}

} // namespace
} // namespace lq
