/*
 * Tests how AccessibilitySelectionExtractor finds text around a selection: the static
 * isUsefulSurroundingText rule on literal cases, then reads on the simulated desktop that check
 * which element's text is taken, how it is cleaned, where the selection lies in it, and which
 * limitation notes an empty result leaves. Reads run on a worker with a 2-second limit, reporting
 * notes to the fixture's sink or to a recorder the test passes in.
 */
#include "CaptureTestSupport.h"
#include "platform/AccessibilityNames.h"

#include "capture/AccessibilitySelectionExtractor.h"
#include "support/TextFixtures.h"

#include <algorithm>

namespace lq {
namespace {

using testing::filler;

using capturetest::CaptureTest;
using Extractor = AccessibilitySelectionExtractor;
using text::CharacterRange;

using testing::withValue;

TEST(SurroundingTextUsefulness, RequiresAClearlyLongerTextHoldingTheSelection)
{
    const QString word = QStringLiteral("needle");
    struct Case {
        const char* name;
        std::optional<QString> candidate;
        QString selection;
        bool useful;
    };
    // Worked limits: "needle" plus 93 characters is 99 and never useful, plus 94 is 100 and
    // useful; a 100-character selection needs more than 150 characters, so 151 passes; a
    // 261-character selection also needs 1.2 x 261 = 313.2, so 314. A candidate must contain the
    // selection, though runs of spaces and newlines may differ.
    const Case cases[] = {
        {"absent", std::nullopt, word, false},
        {"empty", QString(), QString(), false},
        {"99 characters never", word + filler(93), word, false},
        {"100 characters", word + filler(94), word, true},
        {"100-character selection, 150", filler(150), filler(100), false},
        {"100-character selection, 151", filler(151), filler(100), true},
        // 1.2 x 261 = 313.2: 313 is too short although 313 > 261 + 50.
        {"1.2 times, just short", filler(313), filler(261), false},
        {"1.2 times, reached", filler(314), filler(261), true},
        {"does not hold the selection", filler(200), word, false},
        {"holds it with other spacing", QStringLiteral("one  two\n\nthree ") + filler(150),
         QStringLiteral("one two three"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Extractor::isUsefulSurroundingText(c.candidate, c.selection), c.useful);
    }
}

class SurroundingTextTest : public CaptureTest {
protected:
    std::optional<SurroundingText> surrounding(std::int32_t pid, const QString& selection)
    {
        return surrounding(pid, selection, sink);
    }
    std::optional<SurroundingText> surrounding(std::int32_t pid, const QString& selection, CaptureNoteSink notes)
    {
        // The lambda copies the pid, selection and note sink, and builds the extractor on the
        // worker, so the whole read happens there.
        return onWorker([=, this] {
                   Extractor reader(utilities, desktop.workspace(), desktop.screens(), scheduler.clock(), notes);
                   return reader.surroundingText(pid, selection, Duration(2));
               })
            .value;
    }

    static int notesOf(const std::vector<CaptureLimitation>& notes, CaptureLimitation::Kind kind)
    {
        // Counts the notes of one kind, used to check how many stub-tree and deadline notes a case
        // left.
        return int(std::count_if(notes.begin(), notes.end(), [kind](const auto& note) { return note.kind == kind; }));
    }
};

TEST_F(SurroundingTextTest, ParentValueHoldingTheSelectionIsTheCleanedDocument)
{
    const QString selection = QStringLiteral("the selected sentence");
    const QString document = QStringLiteral("  First paragraph.\n\n\n\nThen ") + selection + QStringLiteral(" follows.\n")
                             + filler(1950) + QStringLiteral("\n");
    SimElementSetup field;
    field.role = AXRole::textArea;
    field.focused = true;
    field.text = SimTextSetup{selection, text::Utf16Range{0, selection.size()}};
    // The focused field holds only the selection; the document is the value of its parent group.
    SimApplication& app = addWindowApp({withValue(AXRole::group, document, {field})});

    const auto found = surrounding(app.pid(), selection);

    ASSERT_TRUE(found);
    // Cleaning drops the leading spaces and the trailing newline and cuts four newlines to two, so
    // the selection starts after 16 characters of "First paragraph.", 2 newlines and 5 of "Then ",
    // at offset 23.
    const QString cleaned = QStringLiteral("First paragraph.\n\nThen ") + selection + QStringLiteral(" follows.\n") + filler(1950);
    EXPECT_EQ(found->fullText, cleaned);
    EXPECT_EQ(found->selectionRange, (CharacterRange{23, selection.size()}));
    EXPECT_TRUE(notes().empty());
}

TEST_F(SurroundingTextTest, SelectionInAWebPageIsFoundByTheTextWalkOfTheLargestWebArea)
{
    const QString selection = QStringLiteral("a quoted line of the article");
    SimElementSetup focusedLink;
    focusedLink.role = AXRole::link;
    focusedLink.focused = true;
    SimElementSetup sidebar;
    sidebar.role = AXRole::webArea;
    sidebar.children = {withValue(AXRole::staticText, QStringLiteral("Sidebar")), focusedLink};
    SimElementSetup article;
    article.role = AXRole::webArea;
    article.children = {withValue(AXRole::staticText, QStringLiteral("Intro ") + filler(80)),
                        withValue(AXRole::staticText, selection),
                        withValue(AXRole::staticText, QStringLiteral("Outro ") + filler(80))};
    // Deeper than the window's own deep walk reaches (6 levels), within the web-area search (8).
    SimElementSetup nested = article;
    // Five groups wrap the article, putting it below the reach of the window's own walk noted
    // above.
    for (int level = 0; level < 5; ++level) {
        SimElementSetup group;
        group.children = {nested};
        nested = group;
    }
    SimApplication& app = addWindowApp({sidebar, nested});

    const auto found = surrounding(app.pid(), selection);

    ASSERT_TRUE(found);
    // Only the larger web area's texts appear, joined by newlines, so the selection starts after 6
    // characters of "Intro ", 80 of filler and one newline, at offset 87.
    EXPECT_EQ(found->fullText,
              QStringLiteral("Intro ") + filler(80) + QLatin1Char('\n') + selection + QStringLiteral("\nOutro ") + filler(80));
    EXPECT_EQ(found->selectionRange, (CharacterRange{87, selection.size()}));
}

// Nothing useful: a stub tree is blamed on Chromium and Electron applications only, and only
// when the search ran to its end.
TEST_F(SurroundingTextTest, StubTreeNoteOnlyForCompleteSearchesOfChromiumAndElectron)
{
    struct Case {
        const char* name;
        QString bundle;
        Duration latency;
        int stubNotes;
        int deadlineNotes;
    };
    // A latency of 0.3 s per reply keeps the search from finishing, which trades the stub-tree
    // note for a deadline note.
    const Case cases[] = {
        {"Chromium", QStringLiteral("com.google.Chrome"), Duration(0), 1, 0},
        {"Electron", QStringLiteral("com.tinyspeck.slackmacgap"), Duration(0), 1, 0},
        {"another application", QStringLiteral("com.apple.Safari"), Duration(0), 0, 0},
        {"Chromium, cut by the deadline", QStringLiteral("com.google.Chrome"), Duration(0.3), 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureLimitationRecorder caseNotes(scheduler.clock());
        SimElementSetup field;
        field.role = AXRole::textField;
        field.focused = true;
        field.text = SimTextSetup{QStringLiteral("short"), text::Utf16Range{0, 5}};
        SimApplication& app = addWindowApp({withValue(AXRole::group, QStringLiteral("tiny"), {field})}, c.bundle);
        app.setLatency(c.latency);

        // A five-character field in a group holding "tiny" gives nothing useful, so each case
        // expects no result.
        EXPECT_FALSE(surrounding(app.pid(), QStringLiteral("short"), CaptureNoteSink(caseNotes)));
        const auto recorded = caseNotes.recent();
        EXPECT_EQ(notesOf(recorded, CaptureLimitation::Kind::stubAXTree), c.stubNotes);
        EXPECT_EQ(notesOf(recorded, CaptureLimitation::Kind::axTraversalDeadline), c.deadlineNotes);
        if (c.stubNotes == 1) {
            EXPECT_EQ(recorded.back().detail, QStringLiteral("The target app (") + c.bundle
                                                 + QStringLiteral(") exposed a stub accessibility tree: no surrounding "
                                                                  "document text was available."));
        }
        desktop.terminate(app.pid());
    }
}

} // namespace
} // namespace lq
