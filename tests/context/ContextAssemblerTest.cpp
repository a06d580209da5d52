/*
 * Tests how ContextAssembler lays out context text: a capture map, then a selection tier, a
 * visible-windows tier, an off-screen tier and capture notes, each block after a blank line, with
 * the whole kept within text::kCharacterCap characters. Helpers build windows and screens and work
 * out the exact room left, so tests can land one character either side of a budget edge. Other
 * tests cover inline selection markers, the character-boundary search that places them, the
 * locator's fallbacks, and how SelectionContext and PageContext fill a TieredAssemblyInput.
 * Lengths are counted in characters, where a CRLF, an accented letter or an emoji sequence is one.
 */
#include "base/Log.h"
#include "base/ManualScheduler.h"
#include "base/Text.h"
#include "context/CharacterMatch.h"
#include "context/ContextAssembler.h"
#include "context/SelectionContext.h"
#include "context/PageContext.h"
#include "context/ranking/SelectionLocator.h"
#include "support/TextFixtures.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using testing::filler;
using testing::family;

using Kind = CaptureLimitation::Kind;
using text::characterCount;

// This is the expected final note whenever the selection ends up marked in the off-screen
// document. Tests match it with endsWith, so it must stay the last bullet.
const QString kMarkerNote = QStringLiteral(
    "- The user's selection is marked inline in TIER3_OFFSCREEN with ⟦SELECTION_START⟧…⟦SELECTION_END⟧.");

// An unset argument leaves that attribute out of the window's header, as window 2 of the worked
// example shows.
VisibleWindowContext window(std::optional<QString> app, std::optional<QString> title,
                            std::optional<QString> snippet = std::nullopt, bool target = false)
{
    VisibleWindowContext w;
    w.appName = std::move(app);
    w.windowTitle = std::move(title);
    w.textSnippet = std::move(snippet);
    w.isTargetWindow = target;
    return w;
}

VisibleScreenContext screenOf(std::vector<VisibleWindowContext> windows)
{
    VisibleScreenContext screen;
    screen.windows = std::move(windows);
    return screen;
}

// The room left after the capture map and the reservations.
qsizetype initialRoom(bool hasSelection)
{
    // The capture map's length depends on whether there is a selection, so the room does too. The
    // 2000 equals the notes-block cap tested below.
    return text::kCharacterCap - characterCount(ContextAssembler::captureMap(hasSelection)) - 2000 - 2 - 50;
}

// A target window (placed first, without app or title) whose tier-2 block leaves exactly `roomAfter`
// of `roomBefore`.
VisibleWindowContext windowLeavingRoom(qsizetype roomBefore, qsizetype roomAfter)
{
    const qsizetype header = characterCount(u"[WINDOW 1 target source=ax_snippet]");
    // Trace of the target block: the blank line before it (2), "[TIER2_VISIBLE]\n", this header, a
    // newline (1), then the body. With no app or title the header text is fixed, so the body
    // length alone sets what is left.
    const qsizetype body = roomBefore - roomAfter - 2 - characterCount(u"[TIER2_VISIBLE]\n") - header - 1;
    return window(std::nullopt, std::nullopt, filler(body, u'v'), true);
}

// `selection` in the middle of a 120k document, with a target window that leaves 3000 characters
// for the document after the selection's tier-1 block.
TieredAssemblyInput selectionInLongDocumentLeaving3000(const QString& selection)
{
    TieredAssemblyInput input;
    input.selection = selection;
    input.documentText = filler(60000) + " " + selection + " " + filler(60000, u'y');
    // Subtracts the tier-1 block: its header, a newline, the selection, and the two-character
    // blank line before the next block.
    const qsizetype afterSelection = initialRoom(true) - (characterCount(u"[TIER1_SELECTION source=ax_selection]") + 1
                                                         + characterCount(selection) + 2);
    input.visibleScreenContext = screenOf({windowLeavingRoom(afterSelection, 3000)});
    return input;
}

class ContextAssemblerTest : public ::testing::Test {
protected:
    ManualScheduler scheduler;
    TieredAssemblyResult assemble(const TieredAssemblyInput& input)
    {
        return ContextAssembler::assemble(input, scheduler.clock());
    }
};

// Pins the whole output character for character. It has one target window with a snippet, one
// window without, an OCR failure note, and a selection that stands alone in tier 1 and is also
// marked inside the document.
TEST_F(ContextAssemblerTest, WorkedExampleReproducesExactly)
{
    TieredAssemblyInput input;
    input.selection = QStringLiteral("Tunnelling lets particles cross barriers.");
    input.selectionSourceLabel = QStringLiteral("ax_selection");
    input.appName = QStringLiteral("TextEdit");
    input.windowTitle = QStringLiteral("physics.txt");
    input.documentText = QStringLiteral("Chapter 2\n\nTunnelling lets particles cross barriers. It explains alpha decay.");
    input.documentSourceLabel = QStringLiteral("ax_tree");
    input.visibleScreenContext = screenOf({window(QStringLiteral("TextEdit"), QStringLiteral("physics.txt"),
                                                  QStringLiteral("Chapter 2 Tunnelling lets particles cross barriers."), true),
                                           window(QStringLiteral("Calendar"), QStringLiteral("Calendar"))});
    input.limitations = {CaptureLimitation(Kind::ocrFailed)};

    const TieredAssemblyResult result = assemble(input);
    const QString expected = QStringLiteral(
        "[CAPTURE_MAP]\n"
        "This context is layered in tiers. TIER1_SELECTION is the exact text the user is pointing at — answer about it.\n"
        "TIER2_VISIBLE lists the windows currently on the user's screen, front-to-back; entries tagged source=ax+ocr may "
        "contain text-recognition errors.\n"
        "TIER3_OFFSCREEN carries captured document text that can extend beyond what is visible on screen; treat any "
        "assumption about what is on screen there as lower confidence.\n"
        "CAPTURE_NOTES lists known gaps in this capture.\n"
        "\n"
        "[TIER1_SELECTION app=\"TextEdit\" window=\"physics.txt\" source=ax_selection]\n"
        "Tunnelling lets particles cross barriers.\n"
        "\n"
        "[TIER2_VISIBLE]\n"
        "[WINDOW 1 target app=\"TextEdit\" title=\"physics.txt\" source=ax_snippet]\n"
        "Chapter 2 Tunnelling lets particles cross barriers.\n"
        "[WINDOW 2 app=\"Calendar\" title=\"Calendar\"]\n"
        "\n"
        "[TIER3_OFFSCREEN]\n"
        "[DOCUMENT app=\"TextEdit\" title=\"physics.txt\" source=ax_tree note=\"entire captured document; includes the "
        "text currently visible on screen\"]\n"
        "Chapter 2\n"
        "\n"
        "⟦SELECTION_START⟧Tunnelling lets particles cross barriers.⟦SELECTION_END⟧ It explains alpha decay.\n"
        "\n"
        "[CAPTURE_NOTES]\n"
        "- Screen text recognition failed for at least one visible window.\n"
        "- The user's selection is marked inline in TIER3_OFFSCREEN with ⟦SELECTION_START⟧…⟦SELECTION_END⟧.");
    EXPECT_EQ(result.text, expected);
    EXPECT_EQ(result.tier1Length, 41);
    EXPECT_EQ(result.tier2WindowCount, 2);
    EXPECT_EQ(result.tier2TargetLength, 51);
    // 181 is "[TIER2_VISIBLE]\n" (16) + window 1 header (70) + newline + snippet (51) + newline +
    // window 2 header (42); entries are joined by single newlines.
    EXPECT_EQ(result.tier2Chars, 181);
    // 109 is the document (77) + ⟦SELECTION_START⟧ (17) + ⟦SELECTION_END⟧ (15): the markers count
    // toward the document length.
    EXPECT_EQ(result.tier3DocumentLength, 109);
    EXPECT_EQ(result.limitations, std::vector<CaptureLimitation>{CaptureLimitation(Kind::ocrFailed)});
}

TEST_F(ContextAssemblerTest, SelectionContextFeedsTheWorkedExample)
{
    SelectionContext context;
    context.selectedText = QStringLiteral("Tunnelling lets particles cross barriers.");
    context.fullText = QStringLiteral("Chapter 2\n\nTunnelling lets particles cross barriers. It explains alpha decay.");
    // The range is start and length: "Chapter 2\n\n" is 11 characters and the selection is 41.
    context.selectionRange = text::CharacterRange{11, 41};
    context.windowTitle = QStringLiteral("physics.txt");
    context.activeApplication = ActiveApplicationContext{QStringLiteral("TextEdit"), std::nullopt, 42};
    const TieredAssemblyResult result = context.assembleTieredContext(std::nullopt, scheduler.clock());
    EXPECT_TRUE(result.text.contains(QStringLiteral("[TIER1_SELECTION app=\"TextEdit\" window=\"physics.txt\" source=ax_selection]")));
    EXPECT_TRUE(result.text.contains(QStringLiteral("Chapter 2\n\n⟦SELECTION_START⟧Tunnelling lets particles cross barriers.⟦SELECTION_END⟧ It")));
    EXPECT_TRUE(result.text.contains(QStringLiteral(" source=ax_tree note=")));
    // This is the same 109 as the direct input, so this path marks the document the same way.
    EXPECT_EQ(result.tier3DocumentLength, 109);
}

TEST_F(ContextAssemblerTest, MarksAnAssemblyIntervalOnTheCaptureSignposter)
{
    LogCapture log;
    // Even empty input is bracketed by begin and end records in the Capture category.
    assemble(TieredAssemblyInput{});
    EXPECT_TRUE(log.contains(QStringLiteral("Assembly begin"), QStringLiteral("Capture")));
    EXPECT_TRUE(log.contains(QStringLiteral("Assembly end"), QStringLiteral("Capture")));
}

TEST_F(ContextAssemblerTest, PageWithNothingIsTheCaptureMapAlone)
{
    // With nothing captured, the output is the capture map alone, in its no-selection variant.
    const TieredAssemblyResult result = assemble(TieredAssemblyInput{});
    EXPECT_EQ(result.text, ContextAssembler::captureMap(false));
    EXPECT_TRUE(result.text.contains(
        QStringLiteral("There is no TIER1_SELECTION: the user asked about the page/screen as a whole.")));
    EXPECT_EQ(result.tier1Length + result.tier2Chars + result.tier2WindowCount + result.tier3DocumentLength, 0);
}

TEST_F(ContextAssemblerTest, SelectionAloneGivesMapAndTierOne)
{
    TieredAssemblyInput input;
    input.selection = filler(100);
    input.selectionSourceLabel = QStringLiteral("clipboard");
    const TieredAssemblyResult result = assemble(input);
    // No app or window attribute appears because none was given, and the source label is written
    // as given.
    EXPECT_EQ(result.text, ContextAssembler::captureMap(true) + "\n\n[TIER1_SELECTION source=clipboard]\n" + filler(100));
    EXPECT_EQ(result.tier1Length, 100);
    EXPECT_EQ(result.tier2Chars + result.tier2WindowCount + result.tier2TargetLength + result.tier3DocumentLength, 0);
}

TEST_F(ContextAssemblerTest, SelectionFillingTheRoomFitsAndOneMoreCharacterIsCut)
{
    const qsizetype room = initialRoom(true);
    const QString header = QStringLiteral("[TIER1_SELECTION source=ax_selection]");
    // The 3 covers the blank line before the block and the newline after the header, so a
    // selection of this many characters fills tier 1 exactly.
    const qsizetype fitting = room - (characterCount(header) + 3);

    TieredAssemblyInput input;
    input.visibleScreenContext = screenOf({window(QStringLiteral("Mail"), QStringLiteral("Inbox"))});
    input.documentText = QStringLiteral("doc");
    input.selection = filler(fitting);
    const TieredAssemblyResult whole = assemble(input);
    EXPECT_EQ(whole.tier1Length, fitting);
    EXPECT_FALSE(whole.text.contains(QStringLiteral("[NOTE]")));

    // Family emoji: eleven UTF-16 units each, cut only between them.
    QString emoji;
    // This is one character more than fits, so the cut has to count whole emojis rather than
    // UTF-16 units.
    for (qsizetype i = 0; i < fitting + 1; ++i)
        emoji += family();
    input.selection = emoji;
    const TieredAssemblyResult cut = assemble(input);
    // A cut selection keeps 64 fewer characters than the uncut maximum, and the [NOTE] line
    // follows it.
    const qsizetype kept = room - characterCount(header) - 67;
    EXPECT_EQ(cut.tier1Length, kept);
    QString keptText;
    for (qsizetype i = 0; i < kept; ++i)
        keptText += family();
    EXPECT_TRUE(cut.text.contains(header + "\n" + keptText + QStringLiteral("\n[NOTE] selection truncated at %1 chars").arg(kept)));
    // Truncation is reported first, then the skipped tiers. With tier 1 at the cap, neither the
    // visible-window tier nor the off-screen tier appears.
    ASSERT_EQ(cut.limitations.size(), 2u);
    EXPECT_EQ(cut.limitations[0],
              CaptureLimitation(Kind::selectionTruncated,
                                QStringLiteral("Selection of %1 chars exceeded the 200000-char context limit and was "
                                               "truncated to %2 chars.")
                                    .arg(fitting + 1)
                                    .arg(kept)));
    EXPECT_EQ(cut.limitations[1].kind, Kind::tier3Skipped);
    EXPECT_FALSE(cut.text.contains(QStringLiteral("[TIER2_VISIBLE]")));
    EXPECT_FALSE(cut.text.contains(QStringLiteral("[TIER3_OFFSCREEN]")));
    EXPECT_LE(characterCount(cut.text), text::kCharacterCap);
}

TEST_F(ContextAssemblerTest, LargeSelectionListsWindowsAsTitlesOnly)
{
    VisibleWindowContext mail = window(QStringLiteral("Mail"), QStringLiteral("Inbox"), QStringLiteral("secret body"), true);
    mail.url = QStringLiteral("message://1");
    TieredAssemblyInput input;
    // 180001 characters leave no room for snippets, yet windows are still listed by header and
    // url.
    input.selection = filler(180001);
    input.documentText = QStringLiteral("a document that would otherwise be sent");
    input.visibleScreenContext = screenOf(
        {mail, window(QStringLiteral("Notes"), std::nullopt, QStringLiteral("[WINDOW_MOSTLY_OCCLUDED] hidden text"))});
    const TieredAssemblyResult result = assemble(input);
    EXPECT_EQ(result.tier1Length, 180001);
    EXPECT_EQ(result.limitations,
              std::vector<CaptureLimitation>{CaptureLimitation(
                  Kind::tier3Skipped, QStringLiteral("The selection filled the context budget: on-screen windows are "
                                                     "listed as titles only and off-screen document text was omitted."))});
    // Window 2's snippet is dropped, but its occlusion marker still flags the header, and window 1
    // keeps its url line.
    EXPECT_TRUE(result.text.contains(QStringLiteral(
        "[TIER2_VISIBLE]\n[WINDOW 1 target app=\"Mail\" title=\"Inbox\"]\nurl: message://1\n[WINDOW 2 occluded app=\"Notes\"]\n\n")));
    EXPECT_EQ(result.tier2TargetLength, 0);
    EXPECT_FALSE(result.text.contains(QStringLiteral("secret body")));
    EXPECT_FALSE(result.text.contains(QStringLiteral("hidden text")));
    EXPECT_FALSE(result.text.contains(QStringLiteral("[TIER3_OFFSCREEN]")));
}

TEST_F(ContextAssemblerTest, OccludedWindowTextMovesToTierThree)
{
    TieredAssemblyInput input;
    // A snippet led by the occlusion marker (blanks around it allowed) gets no tier-2 text. The
    // rest of the snippet goes to tier 3 as an OCCLUDED_WINDOW entry, tagged ax+ocr because it
    // holds [OCR_VISIBLE_TEXT].
    VisibleWindowContext covered = window(QStringLiteral("Numbers"), QStringLiteral("Q3"),
                                          QStringLiteral("[WINDOW_MOSTLY_OCCLUDED]\n[OCR_VISIBLE_TEXT]\nInvoice 42"));
    covered.url = QStringLiteral("file:///q3.numbers");
    input.visibleScreenContext =
        screenOf({covered, window(QStringLiteral("Finder"), std::nullopt, QStringLiteral(" [WINDOW_MOSTLY_OCCLUDED]  "))});
    const TieredAssemblyResult result = assemble(input);
    EXPECT_TRUE(result.text.contains(QStringLiteral(
        "[TIER2_VISIBLE]\n[WINDOW 1 occluded app=\"Numbers\" title=\"Q3\"]\nurl: file:///q3.numbers\n"
        "[WINDOW 2 occluded app=\"Finder\"]\n\n[TIER3_OFFSCREEN]\n"
        "[OCCLUDED_WINDOW app=\"Numbers\" title=\"Q3\" source=ax+ocr]\nurl: file:///q3.numbers\n[OCR_VISIBLE_TEXT]\nInvoice 42")));
    EXPECT_TRUE(result.text.endsWith(QStringLiteral("Invoice 42"))); // no entry for the marker-only snippet
    EXPECT_EQ(result.tier2WindowCount, 2);
}

TEST_F(ContextAssemblerTest, WindowHeadersFlagFocusAndSource)
{
    VisibleWindowContext focused = window(QStringLiteral("Safari"), QStringLiteral("Docs"),
                                          QStringLiteral("Intro\n[OCR_VISIBLE_TEXT]\nrecognised"));
    focused.isFocusedWindow = true;
    // Windows are numbered from 1 in the given order. Headers get focused, target or occluded
    // flags, and source=ax+ocr when the snippet holds [OCR_VISIBLE_TEXT]. A blank snippet gives a
    // bare header with no source.
    const auto entries = ContextAssembler::windowEntries(
        screenOf({focused, window(QStringLiteral("A"), std::nullopt, QStringLiteral(" \n ")),
                  window(QStringLiteral("B"), std::nullopt, QStringLiteral("x"), true),
                  window(QStringLiteral("C"), std::nullopt, QStringLiteral("yy"), true)}),
        false);
    ASSERT_EQ(entries.entries.size(), 4u);
    EXPECT_EQ(entries.entries[0].text,
              "[WINDOW 1 focused app=\"Safari\" title=\"Docs\" source=ax+ocr]\nIntro\n[OCR_VISIBLE_TEXT]\nrecognised");
    EXPECT_EQ(entries.entries[1].text, "[WINDOW 2 app=\"A\"]");
    EXPECT_EQ(entries.targetIndex, 3); // the last target wins
    // This is the chosen target's snippet length: "yy" is 2.
    EXPECT_EQ(entries.targetTextLength, 2);
}

TEST_F(ContextAssemblerTest, AttributesAreCleanedAndCut)
{
    // Values are trimmed, double quotes become single quotes, and each line break, \n or \r\n,
    // becomes one space.
    EXPECT_EQ(ContextAssembler::attribute(u"title", QStringLiteral("  He said \"hi\"\nthen\r\nleft \n")),
              " title=\"He said 'hi' then left\"");
    EXPECT_EQ(ContextAssembler::attribute(u"title", std::nullopt), "");
    // Absent or blank values give no attribute at all, not an empty one.
    EXPECT_EQ(ContextAssembler::attribute(u"title", QStringLiteral(" \n\t")), "");
    EXPECT_EQ(ContextAssembler::attribute(u"title", filler(160)), " title=\"" + filler(160) + "\"");
    // At most 160 characters are kept whole; a longer value keeps 160 and gains "…".
    EXPECT_EQ(ContextAssembler::attribute(u"title", filler(200)), " title=\"" + filler(160) + "…\"");
    QString emoji;
    for (int i = 0; i < 161; ++i)
        emoji += family();
    // The 160 are counted in characters, so the 161 emojis are cut to 160 whole ones.
    EXPECT_EQ(ContextAssembler::attribute(u"t", emoji), " t=\"" + emoji.left(160 * family().size()) + "…\"");
}

TEST_F(ContextAssemblerTest, FitEntriesDropsFromTheEndAndCutsALoneEntry)
{
    // Each entry costs its length plus one for a newline, so three 100-character entries need 303
    // and two need 202.
    const std::vector<ContextAssembler::Entry> entries{{filler(100, u'a'), 100}, {filler(100, u'b'), 100},
                                                       {filler(100, u'c'), 100}};
    EXPECT_EQ(ContextAssembler::fitEntries(entries, 303).size(), 3u);
    EXPECT_EQ(ContextAssembler::fitEntries(entries, 302).size(), 2u);
    EXPECT_EQ(ContextAssembler::fitEntries(entries, 202).size(), 2u);
    EXPECT_EQ(ContextAssembler::fitEntries(entries, 201), std::vector<QString>{filler(100, u'a')});
    EXPECT_EQ(ContextAssembler::fitEntries(entries, 0), std::vector<QString>{});

    const std::vector<ContextAssembler::Entry> big{{filler(500, u'a'), 500}, {filler(10, u'b'), 10}};
    // A first entry too large on its own is cut to fill the budget exactly: 197 characters plus
    // "\n..." is 201. The 10-character entry after it is not added, and at 200 nothing is kept.
    EXPECT_EQ(ContextAssembler::fitEntries(big, 201), std::vector<QString>{filler(197, u'a') + "\n..."});
    EXPECT_EQ(ContextAssembler::fitEntries(big, 200), std::vector<QString>{});
}

TEST_F(ContextAssemblerTest, NotesBlockIsCappedAt2000Characters)
{
    TieredAssemblyInput input;
    // Thirty 100-character details overflow the block, which is cut to exactly 2000 characters
    // ending in "…". Assembly appends that same block last.
    for (int i = 0; i < 30; ++i)
        input.limitations.emplace_back(Kind::axTraversalDeadline, filler(100, QChar(u'a' + i % 26)));
    input.limitations.emplace_back(Kind::ocrFailed, QString(""));
    const auto notes = ContextAssembler::captureNotes(input.limitations, {});
    ASSERT_TRUE(notes);
    EXPECT_EQ(characterCount(*notes), 2000);
    EXPECT_TRUE(notes->endsWith(QStringLiteral("…")));
    EXPECT_TRUE(assemble(input).text.endsWith(*notes));

    // An empty detail is printed as given, as an empty bullet. A limitation with no detail at all,
    // as in the worked example, gets a standard sentence. No limitations means no block.
    EXPECT_EQ(ContextAssembler::captureNotes({CaptureLimitation(Kind::ocrFailed, QString(""))}, {}),
              QStringLiteral("[CAPTURE_NOTES]\n- "));
    EXPECT_EQ(ContextAssembler::captureNotes({}, {}), std::nullopt);
}

TEST_F(ContextAssemblerTest, ExistingMarkersAreNotDoubled)
{
    // If the document already carries a marker, it is sent unchanged: nothing is added, and
    // neither the marker note nor a not-located note is written.
    TieredAssemblyInput input;
    input.selection = QStringLiteral("beta");
    input.documentText = QStringLiteral("alpha ⟦SELECTION_START⟧ beta gamma");
    const TieredAssemblyResult result = assemble(input);
    EXPECT_TRUE(result.text.contains(QStringLiteral("\nalpha ⟦SELECTION_START⟧ beta gamma")));
    EXPECT_EQ(result.text.count(QStringLiteral("⟦SELECTION_START⟧")), 1);
    EXPECT_FALSE(result.text.contains(QStringLiteral("[CAPTURE_NOTES]")));
}

// The search that places a selection looks at places where the first and last units match, eight
// at a time, and hands over to the index's linear search once comparisons have read as much as
// the text holds: it must find what the index finds, boundaries included.
TEST(CharacterSearch, FindsWhatTheIndexFinds)
{
    QString nearMisses;
    // Each copy is "a", fifty "b", "x", "a". Its first and last units match lateNeedle's, so each
    // place is read almost in full before failing at the x.
    for (int i = 0; i < 400; ++i)
        nearMisses += QStringLiteral("a") + QString(50, u'b') + QStringLiteral("xa");
    const QString lateNeedle = QStringLiteral("a") + QString(50, u'b') + QStringLiteral("ya");
    // Ends alike, differing in the second unit: each place is charged only the units it reads.
    const QString earlyNeedle = QStringLiteral("ay") + QString(50, u'b') + QStringLiteral("a");
    const QString earlyMisses = (QStringLiteral("ax") + QString(50, u'b') + QStringLiteral("a")).repeated(400);
    QString marks;
    for (int i = 0; i < 300; ++i)
        marks += QStringLiteral("e\u0301");
    const QString digitsText = QStringLiteral("0123456789").repeated(4);
    struct Case {
        QString text;
        QString needle;
    };
    // Besides the misses tuned to the batching, the cases cross combining marks, emoji sequences,
    // CRLF, a needle longer than the text and an empty needle, where a unit match can fall inside
    // a character.
    std::vector<Case> cases{
        {nearMisses + lateNeedle + QStringLiteral("tail"), lateNeedle},
        {nearMisses, lateNeedle},
        {earlyMisses + earlyNeedle, earlyNeedle},
        {earlyMisses + marks + QStringLiteral("e\u0301y"), QStringLiteral("e\u0301y")},
        {marks + QStringLiteral("e"), QStringLiteral("e")},
        {marks, QStringLiteral("e")},
        {QStringLiteral("e\u0301 e"), QStringLiteral("e")},
        {QStringLiteral("caf\u00E9 \u0301x \u0301x"), QStringLiteral("\u0301x")},
        {family() + QStringLiteral(" \U0001F469 "), QStringLiteral("\U0001F469")},
        {QStringLiteral("line\r\nline\r\n"), QStringLiteral("\nline")},
        {QStringLiteral("abXd abcd"), QStringLiteral("abcd")},
        {QStringLiteral("short"), QStringLiteral("longer than it")},
        {QStringLiteral("abc"), QString()},
    };
    // Covers every start from 0 to 20 with needle lengths around the batch of eight (7, 8, 9) and
    // beyond it (20). The guard keeps each needle inside the 40-unit text.
    for (int from = 0; from <= 20; ++from) {
        for (const int length : {1, 7, 8, 9, 20}) {
            if (from + length <= digitsText.size())
                cases.push_back({digitsText, digitsText.mid(from, length)});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE((c.text.left(80) + QStringLiteral(" / ") + c.needle.left(80)).toStdString());
        const text::GraphemeIndex index(c.text);
        EXPECT_EQ(chars::find(index, c.needle), index.find(c.needle));
    }
}

TEST(CharacterSearch, AnyTraceOfAMarkerCounts)
{
    // A whole START or END marker anywhere counts, even with a combining mark after it or a stray
    // ⟦ before it. A partial or broken-up marker does not, and a null string does not.
    const std::vector<std::pair<QString, bool>> cases{
        {QStringLiteral("⟦SELECTION_END⟧"), true},
        {QStringLiteral("x⟦SELECTION_START⟧\u0301"), true},
        {QStringLiteral("⟦⟦SELECTION_END⟧"), true},
        {QStringLiteral("text ⟦SELECTION_STAR"), false},
        {QStringLiteral("⟦ ⟧ SELECTION_START⟧"), false},
        {QString(), false},
    };
    for (const auto& [document, expected] : cases) {
        SCOPED_TRACE(document.toStdString());
        EXPECT_EQ(locating::containsSelectionMarker(document), expected);
    }
}

TEST_F(ContextAssemblerTest, KnownRangeIsMarkedOnlyWhenItHoldsTheSelection)
{
    // A known range is used only when the text it covers equals the selection after whitespace
    // normalisation.
    TieredAssemblyInput input;
    input.selection = QStringLiteral("two  words");
    input.documentText = QStringLiteral("one two\nwords three two  words");
    input.knownSelectionRange = text::CharacterRange{4, 9}; // "two\nwords": equal after normalisation
    EXPECT_TRUE(assemble(input).text.contains(QStringLiteral("one ⟦SELECTION_START⟧two\nwords⟦SELECTION_END⟧ three")));

    input.knownSelectionRange = text::CharacterRange{0, 3}; // "one": neither equal
    // A range inside the document that holds other text is not followed by a search. Nothing is
    // marked and no note is added, unlike the out-of-range case below.
    const TieredAssemblyResult unmarked = assemble(input);
    EXPECT_FALSE(unmarked.text.contains(QStringLiteral("⟦SELECTION_START⟧")));
    EXPECT_FALSE(unmarked.text.contains(QStringLiteral("[CAPTURE_NOTES]")));

    input.knownSelectionRange = text::CharacterRange{20, 30}; // beyond the document: search instead
    EXPECT_TRUE(assemble(input).text.contains(QStringLiteral("three ⟦SELECTION_START⟧two  words⟦SELECTION_END⟧")));
}

TEST_F(ContextAssemblerTest, SelectionWithOtherLineBreaksIsPlacedApproximately)
{
    const QString selection = QStringLiteral("The quick brown fox jumps over the lazy dog");
    // The words match but the line breaks differ, so there is no exact match. Nothing is marked,
    // the note says the exact position is unknown, and a [PRIORITY_WINDOW] cut from the 300k
    // document around the approximate place keeps the passage.
    QString document = filler(150000, u'a') + " The quick brown\nfox jumps over the\n lazy dog " + filler(150000, u'b');
    TieredAssemblyInput input;
    input.selection = selection;
    input.documentText = document;
    const TieredAssemblyResult result = assemble(input);
    EXPECT_FALSE(result.text.contains(QStringLiteral("⟦SELECTION_START⟧")));
    EXPECT_TRUE(result.text.endsWith(QStringLiteral(
        "- The selection's exact position in the TIER3 document text could not be located: no inline selection "
        "markers are present.")));
    // The window is centred on the place found in the normalised text, which here is the same offset.
    EXPECT_TRUE(result.text.contains(QStringLiteral("[PRIORITY_WINDOW]\n...")));
    EXPECT_TRUE(result.text.contains(QStringLiteral(" The quick brown\nfox jumps over the\n lazy dog ")));

    // With no likely place at all, the note drops "exact", which tells the two outcomes apart.
    input.documentText = filler(1000, u'c');
    EXPECT_TRUE(assemble(input).text.endsWith(QStringLiteral(
        "- The selection's position in the TIER3 document text could not be located: no inline selection markers "
        "are present.")));
}

TEST_F(ContextAssemblerTest, LocatingFallsBackToTheSelectionsFirstHundredCharacters)
{
    const QString selection = filler(120, u's') + "TAIL";
    const text::GraphemeIndex document(filler(50) + filler(120, u's') + "different ending");
    // The whole selection does not occur, so its first hundred characters are searched instead.
    // The range starts where that prefix was found and spans the full selection length of 124.
    const SelectionLocation location = locating::locateSelection(text::GraphemeIndex(selection), document, std::nullopt);
    EXPECT_EQ(location.placement, SelectionPlacement::approximate);
    EXPECT_EQ(location.range, (text::CharacterRange{50, 124}));
}

TEST_F(ContextAssemblerTest, NoRoomForTheDocumentIsNoted)
{
    // A page whose windows leave 300 characters: the document is dropped, the occluded text still fits.
    const qsizetype room = initialRoom(false);
    VisibleWindowContext covered =
        window(QStringLiteral("Preview"), std::nullopt, QStringLiteral("[WINDOW_MOSTLY_OCCLUDED] behind text"));
    // The occluded window's tier-2 line is its header plus a newline. Subtracting it makes the
    // target window leave exactly 300.
    const qsizetype coveredEntry = characterCount(u"[WINDOW 2 occluded app=\"Preview\"]") + 1;
    TieredAssemblyInput input;
    input.documentText = QStringLiteral("the page text");
    input.visibleScreenContext = screenOf({windowLeavingRoom(room - coveredEntry, 300), covered});
    const TieredAssemblyResult result = assemble(input);
    // Together with the next test, where 301 passes the minimum, this shows that 300 characters
    // left are too few for the document.
    EXPECT_EQ(result.tier3DocumentLength, 0);
    EXPECT_FALSE(result.text.contains(QStringLiteral("the page text")));
    // Occluded-window text still lands in tier 3 even though the document does not.
    EXPECT_TRUE(result.text.contains(QStringLiteral(
        "[TIER3_OFFSCREEN]\n[OCCLUDED_WINDOW app=\"Preview\" source=ax_snippet]\nbehind text\n\n[CAPTURE_NOTES]")));
    EXPECT_EQ(result.limitations,
              std::vector<CaptureLimitation>{CaptureLimitation(
                  Kind::tier3Skipped,
                  QStringLiteral("The earlier tiers filled the context budget: off-screen document text was omitted."))});
    EXPECT_TRUE(result.text.endsWith(
        QStringLiteral("- The earlier tiers filled the context budget: off-screen document text was omitted.")));
    EXPECT_LE(characterCount(result.text), text::kCharacterCap);
}

TEST_F(ContextAssemblerTest, DocumentHeaderTooLongForTheRoomIsNoted)
{
    // 301 characters of room pass the minimum, but long header attributes leave no budget to fit.
    const qsizetype room = initialRoom(false);
    TieredAssemblyInput input;
    // Each 300-character value is cut to 160 plus "…" in the header, as the attribute test shows,
    // and that is still too long for 301.
    input.appName = filler(300, u'n');
    input.windowTitle = filler(300, u't');
    input.documentText = QStringLiteral("the page text");
    input.visibleScreenContext = screenOf({windowLeavingRoom(room, 301)});
    const TieredAssemblyResult result = assemble(input);
    EXPECT_FALSE(result.text.contains(QStringLiteral("[TIER3_OFFSCREEN]")));
    ASSERT_EQ(result.limitations.size(), 1u);
    EXPECT_EQ(result.limitations[0].kind, Kind::tier3Skipped);
}

TEST_F(ContextAssemblerTest, CutDocumentKeepsTheMarkersAndTheirNote)
{
    const QString selection = QStringLiteral("the chosen words");
    const TieredAssemblyInput input = selectionInLongDocumentLeaving3000(selection);
    // Tier 3 is cut to the 3000 characters left, yet the kept slice holds both markers, and the
    // marker note stays last.
    const TieredAssemblyResult result = assemble(input);
    EXPECT_TRUE(result.text.contains(QStringLiteral("⟦SELECTION_START⟧the chosen words⟦SELECTION_END⟧")));
    EXPECT_TRUE(result.text.endsWith(kMarkerNote));
    EXPECT_GT(result.tier3DocumentLength, 2000);
    EXPECT_LE(characterCount(result.text), text::kCharacterCap);
}

TEST_F(ContextAssemblerTest, MarkerNoteIsDroppedWhenTheStartMarkerIsCutAway)
{
    // A 6000-character selection cannot fit in 3000. The priority window keeps the end marker but
    // loses the start one, and with no start marker no notes block is written.
    const QString selection = filler(6000, u's');
    const TieredAssemblyInput input = selectionInLongDocumentLeaving3000(selection);
    const TieredAssemblyResult result = assemble(input);
    EXPECT_TRUE(result.text.contains(QStringLiteral("[PRIORITY_WINDOW]\n...")));
    EXPECT_FALSE(result.text.contains(QStringLiteral("⟦SELECTION_START⟧")));
    EXPECT_TRUE(result.text.contains(QStringLiteral("⟦SELECTION_END⟧")));
    EXPECT_FALSE(result.text.contains(QStringLiteral("[CAPTURE_NOTES]")));
}

TEST_F(ContextAssemblerTest, MarksAndCountsOnCharacterBoundaries)
{
    // Combining marks, emoji sequences and CRLF: the selection is found and marked between characters.
    const QString selection = QStringLiteral("cafe\u0301 ") + family() + QStringLiteral(" \U0001F1EB\U0001F1F7");
    TieredAssemblyInput input;
    input.selection = selection;
    input.documentText = QStringLiteral("Menu\r\n\r\n") + selection + QStringLiteral("\r\nend");
    const TieredAssemblyResult result = assemble(input);
    // The 8 characters are c, a, f, é, space, the family emoji, space and the flag pair.
    EXPECT_EQ(result.tier1Length, 8);
    EXPECT_TRUE(result.text.contains(QStringLiteral("Menu\r\n\r\n⟦SELECTION_START⟧") + selection
                                     + QStringLiteral("⟦SELECTION_END⟧\r\nend")));
    // 50 in all: Menu (4), two CRLFs at one character each, both markers (17 + 15), the
    // selection's 8, one CRLF, and "end" (3).
    EXPECT_EQ(result.tier3DocumentLength, 4 + 2 + 32 + 8 + 1 + 3);

    // A selection that ends inside a character (the e without its accent) is not found there.
    input.selection = QStringLiteral("cafe");
    input.documentText = QStringLiteral("cafe\u0301");
    const TieredAssemblyResult partial = assemble(input);
    EXPECT_FALSE(partial.text.contains(QStringLiteral("⟦SELECTION_END⟧")));
    // When the search finds nothing, only the not-located note is added.
    EXPECT_TRUE(partial.text.endsWith(QStringLiteral(
        "- The selection's position in the TIER3 document text could not be located: no inline selection markers "
        "are present.")));
}

// A caller's index of the document is read only when it is of the very string the input
// carries: an index of other text (same length, other characters) must not change a thing.
TEST_F(ContextAssemblerTest, AGivenDocumentIndexServesOnlyItsOwnText)
{
    TieredAssemblyInput input = selectionInLongDocumentLeaving3000(QStringLiteral("cafe\u0301 ") + family());
    // This run has no index and gives the reference text that both later runs must equal.
    const TieredAssemblyResult built = assemble(input);
    input.documentIndex = std::make_shared<const text::GraphemeIndex>(*input.documentText);
    EXPECT_EQ(assemble(input).text, built.text);
    input.documentIndex = std::make_shared<const text::GraphemeIndex>(QString(input.documentText->size(), u'z'));
    EXPECT_EQ(assemble(input).text, built.text);
    EXPECT_TRUE(built.text.contains(QStringLiteral("⟦SELECTION_START⟧cafe\u0301 ") + family()));
}

TEST_F(ContextAssemblerTest, PageContextLabelsItsDocumentSource)
{
    PageContext page;
    page.pageContent = QStringLiteral("Body text");
    page.extractionMethod = ExtractionMethod::jsInjection;
    // Double quotes in the url become single quotes in the header, and the extraction method is
    // written as source=js_injection. With no app name, the header has no app attribute.
    page.url = QStringLiteral("https://example.com/a?b=\"c\"");
    page.windowTitle = QStringLiteral("Example");
    const TieredAssemblyResult result = page.assembleTieredContext(QStringLiteral("why?"), scheduler.clock());
    EXPECT_TRUE(result.text.endsWith(QStringLiteral(
        "[TIER3_OFFSCREEN]\n[DOCUMENT title=\"Example\" url=\"https://example.com/a?b='c'\" source=js_injection "
        "note=\"entire captured document; includes the text currently visible on screen\"]\nBody text")));
}

// Each row is one choice between the accessibility full text and a scroll-captured deep document,
// with the document and label expected.
struct DocumentChoiceCase {
    const char* name;
    std::optional<QString> fullText;
    std::optional<QString> deepText;
    std::optional<QString> expectedDocument;
    std::optional<QString> expectedLabel;
};

class SelectionDocumentChoice : public ::testing::TestWithParam<DocumentChoiceCase> {};

TEST_P(SelectionDocumentChoice, PicksTheLongerTextAndItsLabel)
{
    const DocumentChoiceCase& c = GetParam();
    SelectionContext context;
    context.selectedText = QStringLiteral("sel");
    context.fullText = c.fullText;
    context.selectionRange = text::CharacterRange{0, 3};
    if (c.deepText)
        context.deepDocument = DeepDocumentContext{*c.deepText, ExtractionMethod::scrollCapture,
                                                   QStringLiteral("https://deep"), std::nullopt, std::nullopt};
    const TieredAssemblyInput input = context.tieredAssemblyInput(std::nullopt);
    EXPECT_EQ(input.documentText, c.expectedDocument);
    EXPECT_EQ(input.documentSourceLabel, c.expectedLabel);
    // The known range is passed on only with the ax_tree document it indexes, or when there is no
    // document at all; choosing the deep document drops it.
    EXPECT_EQ(input.knownSelectionRange.has_value(), c.expectedLabel == QStringLiteral("ax_tree") || !c.expectedDocument);
    // The url follows the deep document whenever one is present, even when the full text wins.
    EXPECT_EQ(input.url, c.deepText ? std::optional<QString>(QStringLiteral("https://deep")) : std::nullopt);
}

// A tie (6 against 6 characters) keeps the full text, and an empty deep document on its own counts
// as no document.
INSTANTIATE_TEST_SUITE_P(
    Table, SelectionDocumentChoice,
    ::testing::Values(
        DocumentChoiceCase{"FullTextOnly", QString("sel full"), std::nullopt, QString("sel full"), QString("ax_tree")},
        DocumentChoiceCase{"TieGoesToFullText", QString("sel 12"), QString("abcdef"), QString("sel 12"), QString("ax_tree")},
        DocumentChoiceCase{"LongerDeepDocument", QString("sel"), QString("much longer"), QString("much longer"),
                           QString("scroll_capture")},
        DocumentChoiceCase{"DeepDocumentOnly", std::nullopt, QString("deep"), QString("deep"), QString("scroll_capture")},
        DocumentChoiceCase{"EmptyDeepDocumentOnly", std::nullopt, QString(""), std::nullopt, std::nullopt},
        DocumentChoiceCase{"Nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SelectionSourceLabel, IsClipboardOnlyForAClipboardCaptureWithoutSurroundings)
{
    SelectionContext context;
    context.selectedText = QStringLiteral("x");
    // The label is "clipboard" only with a clipboardOnlySelection limitation and no full text;
    // adding full text brings back "ax_selection".
    EXPECT_EQ(context.tieredAssemblyInput(std::nullopt).selectionSourceLabel, "ax_selection");
    context.limitations = {CaptureLimitation(Kind::clipboardOnlySelection)};
    EXPECT_EQ(context.tieredAssemblyInput(std::nullopt).selectionSourceLabel, "clipboard");
    context.fullText = QStringLiteral("x y");
    EXPECT_EQ(context.tieredAssemblyInput(std::nullopt).selectionSourceLabel, "ax_selection");
}

} // namespace
} // namespace lq
