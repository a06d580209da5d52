/*
 * Tests the document-fitting code, in which lengths are counted in grapheme characters through
 * GraphemeIndex. priorityWindow picks a span around a selection, or the head when there is none.
 * paragraphChunks and sectionChunks split the document into chunks that keep their source offsets,
 * and selectChunks takes ranked chunks until a budget is reached. fitDocument combines the
 * labelled window with selected chunks under a character budget. The last test checks that marking
 * only the paragraphs around a selection and reading the rest in place gives the same output as
 * marking a whole copy.
 */
#include "context/ranking/ChunkRanking.h"
#include "context/ranking/DocumentFitter.h"
#include "context/ranking/PriorityWindow.h"
#include "context/ranking/SelectionLocator.h"
#include "support/TextFixtures.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using testing::filler;
using testing::family;

using text::CharacterRange;
using text::GraphemeIndex;

// A document of `length` characters whose character i is a digit of i, so slices show where they came from.
QString digits(qsizetype length)
{
    // Leaving the string uninitialized is fine because the loop writes every unit.
    QString text(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i)
        text[i] = QChar(char16_t(u'0' + i % 10));
    return text;
}

// The selection is given as start and end and is converted to start and length before the call;
// all values are in characters.
struct WindowCase {
    const char* name;
    qsizetype documentLength;
    qsizetype selectionStart;
    qsizetype selectionEnd;
    qsizetype expectedStart;
    qsizetype expectedEnd;
};

class PriorityWindowCases : public ::testing::TestWithParam<WindowCase> {};

TEST_P(PriorityWindowCases, LeansForwardAroundTheSelection)
{
    const WindowCase& c = GetParam();
    const GraphemeIndex document(digits(c.documentLength));
    const PriorityWindow window =
        priorityWindow(document, CharacterRange{c.selectionStart, c.selectionEnd - c.selectionStart});
    EXPECT_EQ(window.start, c.expectedStart);
    EXPECT_EQ(window.end, c.expectedEnd);
    // Ellipses are added only on a side where the window stops short of the document edge.
    const QString expected = (c.expectedStart > 0 ? QStringLiteral("...") : QString())
                             + document.slice(c.expectedStart, c.expectedEnd)
                             + (c.expectedEnd < c.documentLength ? QStringLiteral("...") : QString());
    EXPECT_EQ(window.text, expected);
}

// The expected values follow one pattern: the end lies 12000 past the selection end, clipped to
// the document, and the start lies 5000 before the selection start, pushed later so the window
// spans at most 20000. For example, 50000..55000 ends at 67000, and 67000-20000 = 47000 beats
// 45000.
INSTANTIATE_TEST_SUITE_P(
    Golden, PriorityWindowCases,
    ::testing::Values(WindowCase{"ShortSelectionNearTheStart", 100000, 100, 140, 0, 12140},
                      WindowCase{"LongSelectionKeepsItsEnd", 100000, 50000, 75000, 67000, 87000},
                      WindowCase{"MediumSelectionShrinksTheLeadIn", 100000, 50000, 55000, 47000, 67000},
                      WindowCase{"ShortSelectionInTheMiddle", 100000, 50000, 50010, 45000, 62010},
                      WindowCase{"SelectionAtTheEnd", 30000, 29990, 30000, 24990, 30000}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a range the window is the first 20000 characters, and no ellipses are added even though
// text follows.
TEST(PriorityWindow, WithoutRangeIsTheHeadWithoutEllipses)
{
    const GraphemeIndex document(digits(50000));
    const PriorityWindow window = priorityWindow(document, std::nullopt);
    EXPECT_EQ(window.start, 0);
    EXPECT_EQ(window.end, 20000);
    EXPECT_EQ(window.text, document.prefix(20000));
}

TEST(PriorityWindow, CountsAndCutsWholeCharacters)
{
    // Each family emoji is one character of eleven UTF-16 units; "e" + U+0301 is one character.
    QString text;
    for (int i = 0; i < 30000; ++i)
        text += (i % 2 ? family() : QStringLiteral("e\u0301"));
    const GraphemeIndex document(text);
    ASSERT_EQ(document.size(), 30000);
    const PriorityWindow window = priorityWindow(document, CharacterRange{10000, 10});
    EXPECT_EQ(window.start, 5000);
    EXPECT_EQ(window.end, 22010);
    EXPECT_EQ(text::characterCount(window.text), 17010 + 6);
    EXPECT_TRUE(window.text.startsWith(QStringLiteral("...e\u0301")));
}

// The window start at 113 lies inside the w paragraph (104..184), which is dropped along with the
// 49-character one. originalIndex still counts the dropped segments, which is why the kept chunks
// are indices 1 and 3.
TEST(ParagraphChunks, KeepLongParagraphsOutsideTheWindowWithTheirOffsets)
{
    // Segments: 49 chars (too short), 50 chars, window-overlapping, 60 chars after a triple line feed.
    const QString document = filler(49) + "\n\n" + filler(50, u'y') + "\n\n" + filler(80, u'w') + "\n\n\n"
                             + filler(60, u'z') + "  ";
    const GraphemeIndex index(document);
    const qsizetype windowStart = 49 + 2 + 50 + 2 + 10;
    const std::vector<DocumentChunk> chunks = fitting::paragraphChunks(index, windowStart, windowStart + 20);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].text, filler(50, u'y'));
    EXPECT_EQ(chunks[0].originalIndex, 1);
    EXPECT_EQ(chunks[0].startOffset, 51);
    EXPECT_EQ(chunks[1].text, filler(60, u'z')); // the extra line feed is trimmed away
    EXPECT_EQ(chunks[1].originalIndex, 3);
    EXPECT_EQ(chunks[1].startOffset, 49 + 2 + 50 + 2 + 80 + 2);
    EXPECT_EQ(chunks[1].length, 60);
}

// Chunk 0 is 60 + 1 (CRLF) + 1 (LF) + 60 = 122 characters; the real break adds 2, so chunk 1
// starts at 124. The empty window 0..0 excludes nothing.
TEST(ParagraphChunks, SplitOnlyOnCharacterBoundariesAndCountCharacters)
{
    // "\r\n\n" is a CRLF character and a line feed, not a paragraph break; emoji count as one each.
    QString emoji;
    for (int i = 0; i < 50; ++i)
        emoji += family();
    const QString document = filler(60) + "\r\n\n" + filler(60, u'y') + "\n\n" + emoji + "\r\n\r\n" + filler(55, u'z');
    const std::vector<DocumentChunk> chunks = fitting::paragraphChunks(GraphemeIndex(document), 0, 0);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].text, filler(60) + "\r\n\n" + filler(60, u'y'));
    EXPECT_EQ(chunks[0].length, 122);
    EXPECT_EQ(chunks[1].text, emoji + "\r\n\r\n" + filler(55, u'z'));
    EXPECT_EQ(chunks[1].length, 50 + 2 + 55);
    EXPECT_EQ(chunks[1].startOffset, 124);
}

// A heading merges only with the paragraph right after it: 7 + 2 + 80 = 89 characters at offset 10
// + 2 = 12. A heading followed by another heading stays alone or is dropped, which is why "##
// Second" starts at 9.
TEST(SectionChunks, HeadingTakesTheOneParagraphAfterIt)
{
    const QString heading = QStringLiteral("# Intro");
    const QString body = filler(80);
    const std::vector<DocumentChunk> merged =
        fitting::sectionChunks(GraphemeIndex(filler(10, u'q') + "\n\n" + heading + "\n\n" + body));
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].text, heading + "\n\n" + body);
    EXPECT_EQ(merged[0].length, 89);
    EXPECT_EQ(merged[0].startOffset, 12);
    EXPECT_EQ(merged[0].originalIndex, 0);

    const std::vector<DocumentChunk> twoHeadings =
        fitting::sectionChunks(GraphemeIndex(QStringLiteral("# First\n\n## Second\n\n") + body));
    ASSERT_EQ(twoHeadings.size(), 1u);
    EXPECT_EQ(twoHeadings[0].text, "## Second\n\n" + body);
    EXPECT_EQ(twoHeadings[0].startOffset, 9);

    const QString longHeading = "# " + filler(60);
    const std::vector<DocumentChunk> headingsAlone =
        fitting::sectionChunks(GraphemeIndex(longHeading + "\n\n# Next\n\n" + filler(50, u'z') + "\n\n" + longHeading));
    ASSERT_EQ(headingsAlone.size(), 3u);
    EXPECT_EQ(headingsAlone[0].text, longHeading);
    EXPECT_EQ(headingsAlone[1].text, "# Next\n\n" + filler(50, u'z'));
    EXPECT_EQ(headingsAlone[2].text, longHeading);
    EXPECT_EQ(headingsAlone[2].originalIndex, 2);
}

// With a budget of 100, the 500-character "big" chunk is skipped while selection goes on, so a and
// b fit and c no longer does. The 400-chunk cap applies even under a huge budget.
TEST(SelectChunks, LeavesOutWhatDoesNotFitAndStopsAt400)
{
    std::vector<DocumentChunk> ranked{{"big", 0, 0, 0.9, 500}, {"a", 1, 0, 0.5, 46}, {"b", 2, 0, 0.4, 46},
                                      {"c", 3, 0, 0.3, 50}};
    const std::vector<DocumentChunk> picked = fitting::selectChunks(ranked, 100);
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[0].text, "a");
    EXPECT_EQ(picked[1].text, "b");

    std::vector<DocumentChunk> many(500, DocumentChunk{"x", 0, 0, 0, 50});
    EXPECT_EQ(fitting::selectChunks(many, 1000000).size(), 400u);
}

// A 10-character document gives nothing under a budget of 50, a document exactly at its budget
// comes back whole, and an empty one gives nothing.
TEST(FitDocument, BudgetLimits)
{
    EXPECT_EQ(fitting::fitDocument(GraphemeIndex(filler(10)), std::nullopt, std::nullopt, std::nullopt, 50), std::nullopt);
    EXPECT_EQ(fitting::fitDocument(GraphemeIndex(filler(51)), std::nullopt, std::nullopt, std::nullopt, 51), filler(51));
    EXPECT_EQ(fitting::fitDocument(GraphemeIndex(QString()), std::nullopt, std::nullopt, std::nullopt, 500), std::nullopt);
}

// Each paragraph is one emoji and a break, so no sections qualify and the head is cut: 116
// characters plus "..." makes 119, within the budget of 120.
TEST(FitDocument, WithoutSectionsCutsTheHead)
{
    QString document;
    for (int i = 0; i < 100; ++i)
        document += family() + "\n\n";
    const auto fitted = fitting::fitDocument(GraphemeIndex(document), std::nullopt, std::nullopt, std::nullopt, 120);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(*fitted, GraphemeIndex(document).prefix(116) + "...");
    EXPECT_EQ(text::characterCount(*fitted), 119);
}

// The list (300) and the heading section (7 + 2 + 293 = 302) plus the 2-character break make 604,
// within 640, and they are emitted in document order.
TEST(FitDocument, WithoutSelectionPicksRankedSectionsInDocumentOrder)
{
    const QString plain = filler(300);
    const QString list = "- " + filler(298, u'l');
    const QString heading = QStringLiteral("# Setup");
    const QString body = filler(293, u'b');
    const QString document = plain + "\n\n" + list + "\n\n" + heading + "\n\n" + body;
    // Room for two of the three sections: the list and the heading section outrank the plain one.
    const auto fitted = fitting::fitDocument(GraphemeIndex(document), std::nullopt, std::nullopt, std::nullopt, 640);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(*fitted, list + "\n\n" + heading + "\n\n" + body);
}

// The window covers 0..12010 and ends inside the p paragraph. The huge chunk ranks first because
// it contains "save", but it cannot fit; c, a and b score equally, so document order keeps c and
// a.
TEST(FitDocument, EqualScoresKeepDocumentOrderAndBigChunksAreLeftOut)
{
    const QString c = filler(60, u'c');
    const QString a = filler(60, u'a');
    const QString b = filler(60, u'b');
    const QString huge = QStringLiteral("save ") + filler(3000, u'h'); // ranked first, too big for the rest
    const QString document = filler(100, u'w') + "\n\n" + filler(12000, u'p') + "\n\n" + huge + "\n\n" + c
                             + "\n\n" + a + "\n\n" + b;
    const GraphemeIndex index(document);
    const PriorityWindow window = priorityWindow(index, CharacterRange{0, 10});
    ASSERT_EQ(window.end, 12010);
    const QString head = QStringLiteral("[PRIORITY_WINDOW]\n") + window.text;
    // The rest budget (140) holds two 64-character costs of the three equal chunks.
    const qsizetype budget = text::characterCount(head) + 20 + 140;
    const auto fitted = fitting::fitDocument(index, QStringLiteral("save"), CharacterRange{0, 10}, std::nullopt, budget);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(*fitted, head + "\n\n[REST_OF_PAGE]\n" + c + "\n\n" + a);
    EXPECT_LE(text::characterCount(*fitted), budget);
}

// The early paragraph lies inside the 20000-character head window and is not repeated. Only the
// late paragraph that contains "save" is added after it.
TEST(FitDocument, RangeUnknownUsesTheHeadWindowAndChunksAfterIt)
{
    const QString early = QStringLiteral("save ") + filler(19000);
    const QString late = QStringLiteral("save ") + filler(100);
    const QString document = early + "\n\n" + filler(2000, u'm') + "\n\n" + late + "\n\n" + filler(200000, u'z');
    const auto fitted = fitting::fitDocument(GraphemeIndex(document), QStringLiteral("save"), std::nullopt,
                                             std::nullopt, 30000);
    ASSERT_TRUE(fitted);
    const QString head = QStringLiteral("[PRIORITY_WINDOW]\n") + GraphemeIndex(document).prefix(20000);
    EXPECT_EQ(*fitted, head + "\n\n[REST_OF_PAGE]\n" + late);

    // Without a place to keep, a window too long for the budget is cut from its head.
    const auto small = fitting::fitDocument(GraphemeIndex(document), QStringLiteral("save"), std::nullopt,
                                            std::nullopt, 1000);
    // 18 characters of label, 976 of text and 3 of ellipsis make 997, within 1000.
    EXPECT_EQ(small, QStringLiteral("[PRIORITY_WINDOW]\n") + GraphemeIndex(document).prefix(976) + "...");
}

TEST(FitDocument, ACutWindowKeepsTheSelectionAndItsMarkers)
{
    // The window starts 5000 characters before the selection; a head cut to 1976 characters would lose it.
    QString document = filler(50000) + QStringLiteral("[[selected words]]") + filler(50000, u'y');
    const GraphemeIndex index(document);
    const auto found = index.find(u"selected words");
    ASSERT_TRUE(found);
    const auto marked = locating::insertSelectionMarkers(index, *found);
    ASSERT_TRUE(marked);
    const auto fitted = fitting::fitDocument(marked->text, QStringLiteral("selected words"), marked->range,
                                             std::nullopt, 2000);
    ASSERT_TRUE(fitted);
    // The markers survive even though the window is cut hard to fit 2000 characters.
    EXPECT_TRUE(fitted->contains(QStringLiteral("⟦SELECTION_START⟧selected words⟦SELECTION_END⟧")));
    EXPECT_LE(text::characterCount(*fitted), 2000 - 2);
    EXPECT_TRUE(fitted->startsWith(QStringLiteral("[PRIORITY_WINDOW]\n...")));
    EXPECT_TRUE(fitted->endsWith(QStringLiteral("...")));
    // The lead-in is shorter than the continuation.
    const qsizetype at = fitted->indexOf(QStringLiteral("⟦SELECTION_START⟧"));
    const qsizetype after = fitted->size() - fitted->indexOf(QStringLiteral("⟦SELECTION_END⟧"));
    EXPECT_LT(at, after);
}

TEST(FitDocument, ASelectionLongerThanTheBudgetKeepsItsEnd)
{
    const QString selection = filler(5000, u's');
    const QString document = filler(50000) + selection + filler(50000, u'y');
    const GraphemeIndex index(document);
    const auto fitted =
        fitting::fitDocument(index, selection, CharacterRange{50000, 5000}, std::nullopt, 2000);
    ASSERT_TRUE(fitted);
    // The selection alone exceeds the budget: 18 + 3 + 1974 + 3 = 1998 characters, all taken from
    // the selection.
    EXPECT_EQ(*fitted, QStringLiteral("[PRIORITY_WINDOW]\n...") + filler(1974, u's') + "...");
}

// Marking only the paragraphs around the selection and reading the rest of the document where it
// lies must give what marking a whole copy gives: the same text, range and fitted output, with
// the markers next to paragraph breaks, line-feed runs, CRLF, surrogate pairs and marks that
// join a marker, and a selection long enough that the window leaves its start in a chunk.
struct StretchCase {
    const char* name;
    QString before;    // right before the selection
    QString selection;
    QString after;     // right after it
    bool atStart = false; // no paragraphs before `before`
    bool atEnd = false;   // none after `after`
};

// Paragraphs of about 700 characters mixing words the scorer looks for, code and table marks,
// CRLF, combining marks, emoji sequences and CJK, so the ranking differs from paragraph to paragraph.
QString paragraphs(int count, int seed)
{
    // Pieces cover CRLF, combining marks, ZWJ and flag sequences, code, tables, lists, CJK and
    // boilerplate, so the chunk scores differ.
    static const QStringList pieces{
        QStringLiteral("To export the archive, open the menu and save it. "),
        QStringLiteral("Die Größe der Datei ist wichtig.\r\nNext line. "),
        QStringLiteral("Cafe\u0301 au lait, nai\u0308ve re\u0301sume\u0301. "),
        QStringLiteral("Family \U0001F468\u200D\U0001F469\u200D\U0001F467 and flags \U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7. "),
        QStringLiteral("Call `exportArchive()` with care; "),
        QStringLiteral("| name | size |\n| a | 1 |\n"),
        QStringLiteral("- an item of a list\n"),
        QStringLiteral("日本語のテキストです。"),
        QStringLiteral("> quoted advice about the archive. "),
        QStringLiteral("Copyright all rights reserved, privacy policy. "),
    };
    QString text;
    for (int p = 0; p < count; ++p) {
        if (p > 0)
            text += QStringLiteral("\n\n");
        // The loop tests the running total against (p+1)*720 UTF-16 units rather than each
        // paragraph's own length, so each paragraph absorbs the overshoot of the one before it.
        for (int k = 0; text.size() < (p + 1) * 720; ++k)
            text += pieces[(seed + p * 3 + k * (1 + p % 4)) % pieces.size()];
    }
    return text;
}

TEST(MarkedStretch, FitsAsTheWholeMarkedDocument)
{
    // Twenty-two paragraphs of about 720 units each are long enough that the window keeps the
    // selection's end and leaves its start in a chunk.
    const QString longSelection = paragraphs(22, 5);
    const std::vector<StretchCase> cases{
        {"MidParagraph",
         QStringLiteral("\n\nAlpha beta "), QStringLiteral("gamma delta"), QStringLiteral(" epsilon.\n\n")},
        {"WholeParagraphBetweenBreaks",
         QStringLiteral("\n\n"), QStringLiteral("A whole paragraph is selected here."), QStringLiteral("\n\n")},
        {"StartMarkerBetweenTheTwoLineFeeds",
         QStringLiteral("\n\nend of one\n"), QStringLiteral("\nstart of next"), QStringLiteral(" words\n\n")},
        {"EndMarkerBetweenTheTwoLineFeeds",
         QStringLiteral("\n\nsome "), QStringLiteral("end of one\n"), QStringLiteral("\nnext one\n\n")},
        {"LineFeedRuns", QStringLiteral("\n\n\n"), QStringLiteral("\nin a run"), QStringLiteral("\n\n\n\n\n")},
        {"CrLfBreaks",
         QStringLiteral("\r\n\r\nline\r\n"), QStringLiteral("\r\nafter a CRLF\r\n"), QStringLiteral("\n\r\n\n")},
        {"MarkJoinsTheStartMarker",
         QStringLiteral("\n\n"), QStringLiteral("\u0301 begins with a mark"), QStringLiteral("\u0600x\n\n")},
        {"SurrogatePairsAndSequences",
         QStringLiteral("\n\n\U0001F1E9\U0001F1EA"),
         QStringLiteral("\U0001F1EB\U0001F1F7 \U0001F600 \U0001F468\u200D\U0001F469"),
         QStringLiteral("\U0001F600\u0301\n\n")},
        {"AtTheStart", QString(), QStringLiteral("First words"), QStringLiteral(" of the document.\n\n"), true},
        {"AtTheEnd", QStringLiteral("\n\nThe very "), QStringLiteral("last words"), QString(), false, true},
        {"WholeDocument", QString(), QStringLiteral("Only this."), QString(), true, true},
        {"LongSelectionAcrossParagraphs", QStringLiteral("\n\n"), longSelection, QStringLiteral("\n\n")},
    };
    const QString question = QStringLiteral("how do I export the archive");
    for (const StretchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // At an edge, the other side alone outgrows the window, so chunks are still picked.
        const QString front = c.atStart ? QString() : paragraphs(c.atEnd ? 50 : 24, 1);
        const QString back = c.atEnd ? QString() : paragraphs(c.atStart ? 50 : 26, 2);
        const QString document = front + c.before + c.selection + c.after + back;
        const GraphemeIndex index(document);
        // Offsets are UTF-16 positions in the built string and are converted to a character range
        // before use.
        const auto range =
            index.toCharacterRange({front.size() + c.before.size(), c.selection.size()});
        ASSERT_TRUE(range);

        // `whole` marks a full copy, while `stretch` marks only the paragraph span `around`
        // returns, so the two must agree on range and text.
        const auto whole = locating::insertSelectionMarkers(index, *range);
        const auto around = locating::paragraphsAround(index, *range);
        ASSERT_TRUE(whole && around);
        const auto stretch = locating::insertSelectionMarkers(index, *range, *around);
        ASSERT_TRUE(stretch);
        if (!c.atStart && !c.atEnd) {
            // Away from the edges, the marked span must stay well under half of the document.
            EXPECT_LT(around->length, document.size() / 2);
        }
        // The three stretches are the unmarked prefix from the original index, the marked span and
        // the unmarked suffix, with bounds given in UTF-16 units of their own texts.
        const std::vector<DocumentStretch> stretches{
            {&index, 0, around->location},
            {&stretch->text, 0, stretch->text.text().size()},
            {&index, around->end(), document.size()},
        };
        ASSERT_TRUE(fitting::readsInPlace(stretches));
        EXPECT_EQ(stretch->range, whole->range);
        EXPECT_EQ(document.first(around->location) + stretch->text.text() + document.sliced(around->end()),
                  whole->text.text());

        // The budgets run from far above the document size down to 400, taking in both the
        // window-only outputs and the chunk-picking ones.
        for (const qsizetype budget : {1000000, 60000, 30000, 24000, 21000, 3000, 400}) {
            SCOPED_TRACE(budget);
            EXPECT_EQ(fitting::fitDocument(stretches, c.selection, stretch->range, question, budget),
                      fitting::fitDocument(whole->text, c.selection, whole->range, question, budget));
        }
    }
}

} // namespace
} // namespace lq
