// Page scripts in a real Chromium that its user started with a debugging port: found through the
// workspace (its .desktop id), its profile's announced port and its front window, answered in the
// tab the window shows, on a worker thread as the AppleScript lane runs them.

#include "DesktopSupport.h"

#include "base/Scheduler.h"
#include "context/browser/AppleScriptLane.h"
#include "context/browser/BrowserScriptRunner.h"
#include "platform/linux/pagescripts/DevToolsScriptHost.h"
#include "platform/linux/x11/EwmhWindowList.h"
#include "platform/linux/x11/LinuxWorkspace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <future>
#include <memory>

namespace lq {
namespace {

using namespace desktoptest;

AppleScriptOutcome runOnWorker(DevToolsScriptHost& host, const QString& source)
{
    std::future<AppleScriptOutcome> outcome = std::async(std::launch::async, [&] { return host.runAppleScript(source); });
    // The scheduler's time-outs are delivered on this thread meanwhile.
    waitUntil([&] { return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60);
    return outcome.get();
}

/// Whether a process whose command line names `text` still runs (Chromium's helpers outlive its
/// main process for a moment and still write into the profile).
bool processMentions(const QString& text)
{
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text.toUtf8()))
            return true;
    }
    return false;
}

QString pageScript(const QString& javaScript)
{
    return QStringLiteral("tell application id \"chromium\"\n    execute front window's active tab javascript \"") + javaScript
           + QStringLiteral("\"\nend tell");
}

TEST(DevToolsScriptHostDesktop, AChromiumWithADebuggingPortAnswersInTheTabItsWindowShows)
{
    QTemporaryDir profile;
    const QStringList arguments{QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                                QStringLiteral("--no-default-browser-check"), QStringLiteral("--password-store=basic"),
                                QStringLiteral("--user-data-dir=") + profile.path(), QStringLiteral("--remote-debugging-port=0"),
                                QStringLiteral("data:text/html,<title>First</title><p>one</p>"),
                                QStringLiteral("data:text/html,<title>Second</title><p>two</p>")};
    auto browser = std::make_unique<RealApp>(QStringLiteral("chromium"), arguments);
    RealApp& chromium = *browser;
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(profile.filePath(QStringLiteral("DevToolsActivePort"))); }, 60));
    const auto frontTitle = [&] {
        QString title;
        waitUntil(
            [&] {
                title = runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), chromium.window()});
                return title == u"First - Chromium" || title == u"Second - Chromium";
            },
            60);
        return title.section(QStringLiteral(" - "), 0, 0);
    };
    const QString shown = frontTitle();
    ASSERT_FALSE(shown.isEmpty());

    QtScheduler scheduler;
    LinuxWorkspace workspace;
    EwmhWindowList windows;
    ASSERT_EQ(workspace.applicationIdentifier(chromium.pid()), QStringLiteral("chromium"));
    DevToolsScriptHost host(scheduler, DevToolsScriptHost::workspaceFinder(workspace, windows), Duration(20));
    EXPECT_EQ(host.determinePermissionToAutomate(QStringLiteral("chromium"), true), AppleEventStatus::noErr);

    const AppleScriptOutcome title =
        runOnWorker(host, QStringLiteral("tell application id \"chromium\" to get title of active tab of front window"));
    EXPECT_EQ(title.string, shown) << title.error.message.value_or(QString()).toStdString();
    const QString text = QStringLiteral("document.title + \\\"|\\\" + document.body.innerText");
    AppleScriptOutcome page = runOnWorker(host, pageScript(text));
    EXPECT_EQ(page.string, shown == u"First" ? QStringLiteral("First|one") : QStringLiteral("Second|two"))
        << page.error.message.value_or(QString()).toStdString();

    // Another tab in front: the script follows it.
    chromium.activate();
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Tab")});
    ASSERT_TRUE(waitUntil([&] { return frontTitle() != shown; }, 30));
    page = runOnWorker(host, pageScript(text));
    EXPECT_EQ(page.string, shown == u"First" ? QStringLiteral("Second|two") : QStringLiteral("First|one"))
        << page.error.message.value_or(QString()).toStdString();

    const AppleScriptOutcome thrown = runOnWorker(host, pageScript(QStringLiteral("noSuchName.x")));
    ASSERT_EQ(thrown.kind, AppleScriptOutcome::Kind::error);
    EXPECT_EQ(thrown.error.number, -2700);
    EXPECT_TRUE(thrown.error.message.value_or(QString()).contains(QLatin1String("ReferenceError"))) << thrown.error.message->toStdString();

    browser.reset();
    waitUntil([&] { return !processMentions(profile.path()); }, 10);
}

ScriptResult resultOf(Task<ScriptResult> task)
{
    waitUntil([&] { return task.isReady(); }, 60);
    return task.isReady() ? task.result() : ScriptResult{};
}

TEST(DevToolsScriptHostDesktop, APageScriptThatNeverReturnsEndsAtItsCallersLimitAndFreesTheLane)
{
    QTemporaryDir profile;
    RealApp chromium(QStringLiteral("chromium"),
                     {QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                      QStringLiteral("--user-data-dir=") + profile.path(), QStringLiteral("--remote-debugging-port=0"),
                      QStringLiteral("data:text/html,<title>Busy</title><p>busy</p>")});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(profile.filePath(QStringLiteral("DevToolsActivePort"))); }, 60));

    QtScheduler scheduler;
    // Headless: no window to list, so the browser is found by its process alone. The host keeps
    // the two-minute time-out of an Apple Event; only the caller's limit may end the run sooner.
    DevToolsScriptHost host(scheduler, [&](const QString&) {
        return std::vector<DevToolsScriptHost::BrowserProcess>{{chromium.pid(), profile.path(), QString()}};
    });
    AppleScriptLane lane(host);
    BrowserScriptRunner runner(lane, scheduler);
    BrowserInfo browser;
    browser.type = BrowserType::chromiumBased;
    browser.bundleID = QStringLiteral("chromium");
    browser.appName = QStringLiteral("Chromium");

    ASSERT_EQ(resultOf(runner.executeScript(QStringLiteral("1+1"), browser, 8)).content, QStringLiteral("2"));
    const ScriptResult looping = resultOf(runner.executeScript(QStringLiteral("for (;;) {}"), browser, 3));
    ASSERT_TRUE(looping.error);
    EXPECT_EQ(looping.error->kind, ScriptRunnerError::Kind::timeout) << looping.error->errorDescription().toStdString();
    // The next run finds the lane free and the page answering again: the loop was ended at the
    // first caller's limit, not left running for the host's two minutes.
    const ScriptResult next = resultOf(runner.executeScript(QStringLiteral("document.title"), browser, 8));
    EXPECT_EQ(next.content, QStringLiteral("Busy")) << (next.error ? next.error->errorDescription().toStdString() : "");
}

} // namespace
} // namespace lq
