/*
 * Loads a JSON scenario into the simulated desktop, then steps virtual time to check that each
 * timeline event takes effect at its moment and not before. The events are a pasteboard write, a
 * selection change, a key press, a hang and its recovery, an activation and a quit. A second test
 * checks that the loader rejects events that name an unknown application or no application at all.
 * The fixture probes a hang by making an accessibility read on a worker thread under a short
 * messaging time-out, so a hung editor costs only that time-out.
 */
#include "SimTestSupport.h"
#include "platform/AccessibilityNames.h"

#include "platform/sim/ScenarioLoader.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimTimeline.h"
#include "platform/sim/SimWorkspace.h"

namespace lq {
namespace {

using simtest::SimDesktopTest;

// Event times are seconds after loading, and their order matters: the Command+C at 1.5 s copies
// the selection changed at 1.0 s, and the hang at 2.0 s lasts until the recover at 3.0 s.
const char* kScenario = R"({
  "applications": [
    { "bundleIdentifier": "com.example.Editor", "windows": [ { "name": "w", "bounds": [0, 0, 800, 600], "children": [
        { "name": "body", "role": "AXTextArea", "focused": true,
          "text": { "value": "The quick brown fox", "selection": [4, 5] } } ] } ] },
    { "bundleIdentifier": "com.example.Other" }
  ],
  "frontmost": "com.example.Editor",
  "pasteboard": [ { "type": "public.utf8-plain-text", "text": "before" } ],
  "timeline": [
    { "at": 0.5, "event": "pasteboardWrite", "application": "com.example.Other",
      "pasteboard": [ { "type": "public.utf8-plain-text", "text": "theirs" } ] },
    { "at": 1.0, "event": "selectionChange", "application": "com.example.Editor", "element": "body", "selection": [10, 5] },
    { "at": 1.5, "event": "keyPress", "keyCode": 8, "flags": ["command"] },
    { "at": 2.0, "event": "hang", "application": "com.example.Editor" },
    { "at": 3.0, "event": "recover", "application": "com.example.Editor" },
    { "at": 4.0, "event": "activate", "application": "com.example.Other" },
    { "at": 5.0, "event": "quit", "application": "com.example.Editor" }
  ]
})";

class SimTimelineTest : public SimDesktopTest {
protected:
    /// Whether an accessibility read of the editor is answered (a hung one costs the time-out).
    bool editorAnswers(std::int32_t pid)
    {
        // The 0.1 s time-out set on the system-wide element bounds the read of a hung editor, so
        // onWorker returns failure after about 0.1 s of virtual time instead of reaching its own
        // 1000 s limit.
        desktop.accessibility().setMessagingTimeout(desktop.accessibility().systemWideElement(), 0.1);
        return onWorker([&] {
                   auto app = desktop.accessibility().applicationElement(pid);
                   return desktop.accessibility().attribute(app, AXAttribute::role).succeeded();
               })
            .value;
    }
};

// Every kind of event happens at its moment of virtual time, loaded from a scenario.
TEST_F(SimTimelineTest, ScenarioEventsHappenAtTheirTimes)
{
    // An empty result means the load succeeded; an error carries text and a path naming the
    // offending JSON node, as the second test checks.
    const auto error = ScenarioLoader(desktop).loadJson(kScenario, QStringLiteral("timeline.json"));
    ASSERT_FALSE(error) << error->text().toStdString();
    SimApplication& editor = *desktop.application(QStringLiteral("com.example.Editor"));
    SimApplication& other = *desktop.application(QStringLiteral("com.example.Other"));
    const SimElementId body = editor.element(QStringLiteral("body"));
    SimPasteboard& pasteboard = desktop.pasteboard();

    // The scenario was loaded at the scheduler's start, 1000 s.
    const auto at = [](double seconds) { return Instant{1000.0 + seconds}; };
    // 0.49 s is just before the first event, so the pasteboard still holds the scenario's initial
    // contents.
    scheduler.advanceTo(at(0.49));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("before"));
    scheduler.advanceTo(at(0.5));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("theirs"));
    EXPECT_EQ(pasteboard.ownerProcessIdentifier(), other.pid());

    scheduler.advanceTo(at(1.0));
    // Selection [10, 5] starts at character 10 of "The quick brown fox" and runs five characters,
    // which is "brown", the text the Command+C at 1.5 s then copies.
    EXPECT_EQ(editor.selection(body), (text::Utf16Range{10, 5}));
    scheduler.advanceTo(at(1.5)); // the user's Command+C copies the new selection
    EXPECT_EQ(pasteboard.string(), QStringLiteral("brown"));
    EXPECT_EQ(pasteboard.ownerProcessIdentifier(), editor.pid());

    // 2.5 s lies inside the hang from 2.0 s to 3.0 s, so the read times out; at exactly 3.0 s the
    // recover has already happened.
    scheduler.advanceTo(at(2.5));
    EXPECT_FALSE(editorAnswers(editor.pid()));
    scheduler.advanceTo(at(3.0));
    EXPECT_TRUE(editorAnswers(editor.pid()));

    scheduler.advanceTo(at(4.0));
    // Activation at 4.0 s moves the front application to the other one, before the editor quits at
    // 5.0 s.
    EXPECT_EQ(desktop.workspace().frontmostApplication()->processIdentifier, other.pid());
    scheduler.advanceTo(at(5.0));
    EXPECT_FALSE(editor.isRunning());
}

TEST_F(SimTimelineTest, RejectsUnknownApplicationsAndElements)
{
    const char* badApplication = R"({ "timeline": [ { "at": 1, "event": "hang", "application": "com.example.Nope" } ] })";
    auto error = ScenarioLoader(desktop).loadJson(badApplication, QStringLiteral("bad.json"));
    ASSERT_TRUE(error);
    // An unknown value is reported at the field that holds it, while a missing field (below) is
    // reported against the event object itself.
    EXPECT_EQ(error->path, QStringLiteral("$.timeline[0].application"));

    const char* missingApplication = R"({ "timeline": [ { "at": 1, "event": "quit" } ] })";
    error = ScenarioLoader(desktop).loadJson(missingApplication, QStringLiteral("bad.json"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->path, QStringLiteral("$.timeline[0]"));
}

} // namespace
} // namespace lq
