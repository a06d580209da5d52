/*
 * Drives the simulated desktop from JSON scenarios: the bundled ones are loaded and then queried
 * through the simulated accessibility, keyboard, pasteboard, window list and script host, while
 * hand-written ones check how ScenarioLoader reports faults. A test's steps share the fixture's
 * desktop and scheduler, and onWorker returns both a call's result and the simulated time it took,
 * so latencies and timeouts are checked exactly. Loads are all or nothing, scenario pids fit
 * around those already taken, and oversized or non-regular files are refused before reading.
 */
#include "SimTestSupport.h"
#include "platform/AccessibilityNames.h"
#include "platform/VirtualKeys.h"

#include "platform/RichText.h"
#include "platform/sim/ScenarioLoader.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimScriptHost.h"
#include "platform/sim/SimWindowList.h"
#include "platform/sim/SimWorkspace.h"
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace lq {
namespace {

using simtest::SimDesktopTest;

// Adds a load helper and an accessibility shortcut to the shared simulated desktop fixture.
class SimScenarioTest : public SimDesktopTest {
protected:
    void load(const QString& name)
    {
        auto error = desktop.loadScenario(SimDesktop::bundledScenarioPath(name));
        ASSERT_FALSE(error) << error->text().toStdString();
        // The scheduler runs until idle so that work queued by the load has happened before the
        // test reads the desktop.
        scheduler.runUntilIdle();
    }

    // Initialised from desktop, which lives in the base fixture and so is built before this
    // member.
    Accessibility& ax = desktop.accessibility();
};

TEST_F(SimScenarioTest, EditorArticleHasTheEditorInFrontWithASelection)
{
    load(QStringLiteral("editor-article.json"));

    auto front = desktop.workspace().frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->bundleIdentifier, QStringLiteral("com.apple.TextEdit"));
    auto focused = onWorker([&] {
        auto element = ax.attribute(ax.systemWideElement(), AXAttribute::focusedUIElement).element();
        // An absent focused element gives nullopt, which fails the comparison below instead of
        // dereferencing nothing.
        return element ? ax.attribute(*element, AXAttribute::selectedText).string() : std::nullopt;
    });
    EXPECT_EQ(focused.value, QStringLiteral("The Fresnel lens changed the work more than any storm did."));
    EXPECT_NEAR(focused.elapsed.count(), 0.008, 1e-9); // two messages of 4 ms

    // Command+C copies the selection as plain text and RTF.
    auto& events = desktop.keyboardEvents();
    // A key-down for C carrying only the Command flag, posted at the session tap; the copy happens
    // once the scheduler has run.
    auto copy = events.createKeyboardEvent(events.createEventSource(EventSourceState::combinedSession), VirtualKey::c, true);
    copy->flags = EventFlags::maskCommand;
    events.post(*copy, EventTapLocation::session);
    scheduler.runUntilIdle();
    EXPECT_EQ(desktop.pasteboard().string(), QStringLiteral("The Fresnel lens changed the work more than any storm did."));
    // value_or turns a refused RTF into an empty string so the check fails on it, and trimming
    // keeps a trailing line end from the RTF reader out of the comparison.
    EXPECT_EQ(richtext::plainTextFromRtf(*desktop.pasteboard().data(PasteboardType::rtf)).value_or(QString()).trimmed(),
              QStringLiteral("The Fresnel lens changed the work more than any storm did."));
}

TEST_F(SimScenarioTest, BrowserArticleHasSafariInFrontOfTheEditor)
{
    load(QStringLiteral("browser-article.json"));

    // On-screen windows come front to back, so Safari's window is listed before TextEdit's.
    const auto windows = *desktop.windowList().copyWindowInfo(WindowListOption::onScreenOnly);
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(windows[0].toMap().value(WindowInfoKey::ownerName).toString(), QStringLiteral("Safari"));
    EXPECT_EQ(windows[1].toMap().value(WindowInfoKey::ownerName).toString(), QStringLiteral("TextEdit"));
    EXPECT_EQ(desktop.screens().screens().size(), 2u);
    EXPECT_EQ(desktop.workspace().bundleIdentifierOfApplicationToOpen(QStringLiteral("https://a.example")),
              QStringLiteral("com.apple.Safari"));

    auto url = onWorker([&] {
        return desktop.scriptHost().runAppleScript(
            QStringLiteral("tell application id \"com.apple.Safari\" to get URL of front document"));
    });
    EXPECT_EQ(url.value.string, QStringLiteral("https://oceannotes.example.org/articles/how-coral-reefs-recover"));
    // The call's simulated duration is compared to within 1e-9 s, so any extra message or delay
    // shows.
    EXPECT_NEAR(url.elapsed.count(), 0.12, 1e-9);
}

TEST_F(SimScenarioTest, HungAppCostsTheTimeOutInForce)
{
    load(QStringLiteral("hung-app.json"));
    // The timeout is set on the system-wide element and still governs the read from the focused
    // application below.
    ax.setMessagingTimeout(ax.systemWideElement(), 1.0);

    auto read = onWorker([&] {
        auto app = ax.focusedApplication();
        // failure stands for finding no focused application, so it cannot be mistaken for the
        // timeout's cannotComplete.
        return app ? ax.attribute(*app, AXAttribute::focusedUIElement).error() : AXError::failure;
    });

    EXPECT_EQ(read.value, AXError::cannotComplete);
    // Exactly the one second in force passes in simulated time, not in real time.
    EXPECT_NEAR(read.elapsed.count(), 1.0, 1e-9);
}

TEST_F(SimScenarioTest, ChromeStubScenarioIsRichOnlyAfterEnhancement)
{
    load(QStringLiteral("chrome-stub.json"));
    SimApplication* chrome = desktop.application(QStringLiteral("com.google.Chrome"));
    ASSERT_TRUE(chrome);
    const AXElement app = ax.applicationElement(chrome->pid());

    // Read before enhancedUserInterface is set: the stub answers noValue for its focused element
    // until then.
    auto focusedBefore = onWorker([&] { return ax.attribute(app, AXAttribute::focusedUIElement).error(); }).value;
    onWorker([&] { return ax.setAttribute(app, AXAttribute::enhancedUserInterface, AXValue::boolean(true)); });
    auto selection = onWorker([&] {
        auto focused = ax.attribute(app, AXAttribute::focusedUIElement).element();
        // The selection comes as a text-marker range, turned into a string through the
        // parameterized attribute; any missing step gives nullopt.
        auto marker = focused ? ax.attribute(*focused, AXAttribute::selectedTextMarkerRange).value() : std::nullopt;
        return marker ? ax.parameterizedAttribute(*focused, AXParameterizedAttribute::stringForTextMarkerRange, *marker).string() : std::nullopt;
    }).value;

    EXPECT_EQ(focusedBefore, AXError::noValue);
    EXPECT_EQ(selection, QStringLiteral("retries failed uploads with exponential back-off"));
}

TEST_F(SimScenarioTest, EveryBundledScenarioLoads)
{
    for (const char* name : {"editor-article.json", "browser-article.json", "hung-app.json", "chrome-stub.json"}) {
        SCOPED_TRACE(name);
        // Each scenario goes into its own desktop sharing the fixture's scheduler, so one
        // scenario's state cannot hide another's fault.
        SimDesktop fresh(scheduler);
        auto error = fresh.loadScenario(SimDesktop::bundledScenarioPath(QString::fromLatin1(name)));
        // The message is read only when there is an error, since error is an optional.
        EXPECT_FALSE(error) << (error ? error->text().toStdString() : std::string());
    }
}

// A malformed scenario is reported with the file, the JSON path of the fault and what is wrong.
TEST_F(SimScenarioTest, MalformedScenariosNameThePlaceOfTheFault)
{
    struct Case {
        const char* name;
        const char* json;
        const char* path;
        const char* message;
    };
    // The path is empty only when the JSON cannot be parsed at all. 3000000000 is above the 32-bit
    // limit of 2147483647, so it is not an integer, and 1e300 is a number but no whole number in
    // range. Nested repeats give 1000 × 1000 = 1000000 elements and the two windows 60000 + 60000
    // = 120000, both over the 100000 cap; the second is reported at the window whose count passes
    // it.
    const Case cases[] = {
        {"not JSON", R"({"applications": [)", "", "invalid JSON"},
        {"not an object", R"([1, 2])", "$", "expected an object"},
        {"unknown key", R"({"aplications": []})", "$.aplications", "unknown key"},
        {"wrong type deep inside",
         R"({"applications": [{"windows": [{"bounds": [0, 0, 10, 10]}, {"bounds": [0, 0, "wide", 10]}]}]})",
         "$.applications[0].windows[1].bounds", "expected an array of 4 numbers"},
        {"missing role",
         R"({"applications": [{"windows": [{"bounds": [0, 0, 10, 10], "children": [{"name": "x"}]}]}]})",
         "$.applications[0].windows[0].children[0]", "missing key \"role\""},
        {"selection outside the text",
         R"({"applications": [{"windows": [{"bounds": [0,0,9,9], "children": [{"role": "AXTextArea", "text": {"value": "abc", "selection": [2, 5]}}]}]}]})",
         "$.applications[0].windows[0].children[0].text.selection", "outside the text"},
        {"selected text not in the text",
         R"({"applications": [{"windows": [{"bounds": [0,0,9,9], "children": [{"role": "AXTextArea", "text": {"value": "abc", "selectedText": "xyz"}}]}]}]})",
         "$.applications[0].windows[0].children[0].text.selectedText", "not found"},
        {"unknown choice", R"({"applications": [{"copy": {"format": "pdf"}}]})", "$.applications[0].copy.format",
         "expected one of plain, plainAndRtf, rtfOnly, htmlOnly"},
        {"negative duration", R"({"applications": [{"latency": -1}]})", "$.applications[0].latency", "0 seconds or more"},
        {"frontmost that does not run", R"({"frontmost": "com.example.Nobody"})", "$.frontmost", "no application"},
        {"unknown window in the order", R"({"windowOrder": ["nowhere"]})", "$.windowOrder[0]", "no window named"},
        {"pid out of range", R"({"applications": [{"pid": 3000000000}]})", "$.applications[0].pid", "expected an integer"},
        {"bad base64", R"({"pasteboard": [{"type": "public.png", "base64": "@@@"}]})", "$.pasteboard[0].base64", "invalid base64"},
        // Nested repeats multiply: 1000 × 1000 elements from a few lines.
        {"repeats that multiply out",
         R"({"applications": [{"windows": [{"bounds": [0,0,9,9], "children": [{"role": "AXGroup", "repeat": 1000,
             "children": [{"role": "AXGroup", "repeat": 1000}]}]}]}]})",
         "$.applications[0].windows[0].children[0]", "more than 100000 elements"},
        // Each window stays well within bounds; together they are too many.
        {"windows that add up to too many elements",
         R"({"applications": [{"windows": [{"bounds": [0,0,9,9], "children": [{"role": "AXGroup", "repeat": 60000}]}]},
                              {"windows": [{"bounds": [0,0,9,9], "children": [{"role": "AXGroup", "repeat": 60000}]}]}]})",
         "$.applications[1].windows[0]", "the scenario repeats to more than 100000 elements"},
        {"a range far outside any text",
         R"({"applications": [{"windows": [{"bounds": [0,0,9,9], "children": [{"role": "AXTextArea", "text": {"value": "abc", "selection": [0, 1e300]}}]}]}]})",
         "$.applications[0].windows[0].children[0].text.selection", "expected whole numbers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimDesktop fresh(scheduler);
        // A fresh desktop for each case, and the file name is passed only for the messages;
        // nothing is read from disk.
        auto error = ScenarioLoader(fresh).loadJson(QByteArray(c.json), QStringLiteral("broken.json"));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->file, QStringLiteral("broken.json"));
        EXPECT_EQ(error->path, QString::fromUtf8(c.path));
        // contains, not equality, so a message may add detail around the expected words.
        EXPECT_TRUE(error->message.contains(QString::fromUtf8(c.message))) << error->message.toStdString();
        const QString place = *c.path ? QString::fromUtf8(c.path) + QStringLiteral(": ") : QString();
        // For the not-JSON case the path is empty, so the text is "broken.json: " followed
        // directly by the message, with no path or second colon.
        EXPECT_EQ(error->text(), QStringLiteral("broken.json: ") + place + error->message);
    }
}

// Everything before the fault was valid; none of it may reach the desktop.
TEST_F(SimScenarioTest, AFailedLoadLeavesTheDesktopAsItWas)
{
    // Snapshot of the pasteboard, screens, window count and front application, to be compared
    // after the failed load.
    desktop.pasteboard().setString(QStringLiteral("mine"));
    const auto changeCount = desktop.pasteboard().changeCount();
    const auto screens = desktop.screens().screens();
    const auto windowsBefore = desktop.windowList().copyWindowInfo(WindowListOption::all)->size();
    auto frontPid = [&]() -> std::optional<std::int32_t> {
        auto front = desktop.workspace().frontmostApplication();
        return front ? std::optional(front->processIdentifier) : std::nullopt;
    };
    const auto frontBefore = frontPid();

    const QByteArray valid = R"({"screens": [{"frame": [0, 0, 800, 600]}],
        "permissions": {"accessibility": false},
        "pasteboard": [{"type": "public.utf8-plain-text", "text": "theirs"}],
        "applications": [{"bundleIdentifier": "com.example.Editor", "windows": [{"name": "w", "bounds": [0, 0, 9, 9]}]}],
        "frontmost": "com.example.Editor",
        "timeline": [{"at": 1, "event": "quit", "application": "com.example.Editor"}]})";
    QByteArray broken = valid;
    broken.chop(1);
    // chop drops the closing brace, so the added windowOrder sits inside the object: "w" exists
    // but "elsewhere" does not, a fault found after every other section has been read.
    broken += R"(, "windowOrder": ["w", "elsewhere"]})";

    auto error = ScenarioLoader(desktop).loadJson(broken, QStringLiteral("late-fault.json"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->path, QStringLiteral("$.windowOrder[1]"));
    // Advancing past the timeline's quit at 1 s shows that no event from the failed load was
    // scheduled either.
    scheduler.advance(Duration(2));
    EXPECT_EQ(desktop.pasteboard().string(), QStringLiteral("mine"));
    EXPECT_EQ(desktop.pasteboard().changeCount(), changeCount);
    EXPECT_EQ(desktop.screens().screens().size(), screens.size());
    EXPECT_EQ(desktop.screens().screens().front().frame, screens.front().frame);
    // Access stays granted as before, though the scenario would have turned it off.
    EXPECT_TRUE(desktop.permissions().isGranted(SimPermission::accessibility));
    EXPECT_FALSE(desktop.application(QStringLiteral("com.example.Editor")));
    // Only the one application running before the load remains.
    EXPECT_EQ(desktop.workspace().runningApplications().size(), 1u);
    EXPECT_EQ(frontPid(), frontBefore);
    EXPECT_EQ(desktop.windowList().copyWindowInfo(WindowListOption::all)->size(), windowsBefore);

    // The same scenario without the fault loads in full.
    error = ScenarioLoader(desktop).loadJson(valid, QStringLiteral("valid.json"));
    ASSERT_FALSE(error) << error->text().toStdString();
    EXPECT_EQ(desktop.pasteboard().string(), QStringLiteral("theirs"));
    EXPECT_FALSE(desktop.permissions().isGranted(SimPermission::accessibility));
    ASSERT_TRUE(desktop.application(QStringLiteral("com.example.Editor")));
    EXPECT_EQ(desktop.workspace().frontmostApplication()->bundleIdentifier, QStringLiteral("com.example.Editor"));
}

// Applications without a pid get the ones the desktop would give, around those already running
// and those the scenario names later; references may name applications already running.
TEST_F(SimScenarioTest, ScenarioApplicationsFitAroundTheRunningOnes)
{
    SimApplicationSetup running;
    running.bundleIdentifier = QStringLiteral("com.example.Running");
    running.windows.push_back(SimWindowSetup{});
    SimElementSetup field;
    field.name = QStringLiteral("field");
    field.role = AXRole::textField;
    field.text = SimTextSetup{QStringLiteral("abc")};
    running.windows.back().children.push_back(field);
    // Added straight to the desktop, outside any scenario, it takes the first pid, 501.
    const auto runningPid = desktop.addApplication(running).pid();

    const QByteArray json = R"({"applications": [{"bundleIdentifier": "com.example.A"},
                                                  {"bundleIdentifier": "com.example.B", "pid": 502}],
        "frontmost": "com.example.Running",
        "timeline": [{"at": 1, "event": "selectionChange", "application": "com.example.Running", "element": "field",
                      "selection": [1, 1]}]})";
    auto error = ScenarioLoader(desktop).loadJson(json, QStringLiteral("mixed.json"));
    ASSERT_FALSE(error) << error->text().toStdString();
    // A has no pid: 501 is taken by the running application and 502 is named by B later in the
    // same file, so A gets 503.
    EXPECT_EQ(runningPid, 501);
    EXPECT_EQ(desktop.application(QStringLiteral("com.example.A"))->pid(), 503);
    EXPECT_EQ(desktop.application(QStringLiteral("com.example.B"))->pid(), 502);
    // frontmost and the timeline name an application that the scenario does not list but the
    // desktop already runs.
    EXPECT_EQ(desktop.workspace().frontmostApplication()->processIdentifier, runningPid);
}

TEST_F(SimScenarioTest, MissingFileIsAnErrorToo)
{
    auto error = desktop.loadScenario(SimDesktop::bundledScenarioPath(QStringLiteral("no-such-scenario.json")));
    ASSERT_TRUE(error);
    // The error names the file by its name alone, not by the bundled path it was looked up at.
    EXPECT_EQ(error->file, QStringLiteral("no-such-scenario.json"));
    EXPECT_TRUE(error->message.startsWith(QStringLiteral("cannot read the file")));
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("no-such-scenario.json: cannot read the file"))) << error->text().toStdString();
}

// A huge file is refused once past the cap, not read until memory runs out; a device or a named
// pipe (whose open would wait for a writer forever) is refused before anything is read.
TEST_F(SimScenarioTest, AHugeFileADeviceOrAPipeIsRefusedWithoutWaiting)
{
    QTemporaryDir dir;
    QFile huge(dir.filePath(QStringLiteral("huge.json")));
    // resize makes a 5 MB file without writing it, over the 4 MB cap the loader reports.
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(5 * 1024 * 1024));
    huge.close();
    auto error = desktop.loadScenario(huge.fileName());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), QStringLiteral("huge.json: the file is larger than 4 MB"));

    const QString pipe = dir.filePath(QStringLiteral("pipe.json"));
    // /dev/zero is a device and the fifo a named pipe; opening the pipe for reading would wait for
    // a writer, so both must be refused by their file type before anything is read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString& path : {QStringLiteral("/dev/zero"), pipe}) {
        error = desktop.loadScenario(path);
        ASSERT_TRUE(error) << path.toStdString();
        EXPECT_EQ(error->message, QStringLiteral("not a regular file")) << path.toStdString();
    }
}

} // namespace
} // namespace lq
