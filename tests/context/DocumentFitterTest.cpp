#include "context/ChunkRanking.h"
#include "context/DocumentFitter.h"
#include "context/PriorityWindow.h"
#include "context/SelectionLocator.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using text::CharacterRange;
using text::GraphemeIndex;

// A document of `length` characters whose character i is a digit of i, so slices show where they came from.
QString digits(qsizetype length)
{
    QString text(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i)
        text[i] = QChar(char16_t(u'0' + i % 10));
    return text;
}

// A paragraph of exactly `length` characters that holds no keyword, mark or listed word.
QString filler(qsizetype length, QChar letter = u'x')
{
    return QString(length, letter);
}

QString family() { return QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"); }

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
    const QString expected = (c.expectedStart > 0 ? QStringLiteral("...") : QString())
                             + document.slice(c.expectedStart, c.expectedEnd)
                             + (c.expectedEnd < c.documentLength ? QStringLiteral("...") : QString());
    EXPECT_EQ(window.text, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Golden, PriorityWindowCases,
    ::testing::Values(WindowCase{"ShortSelectionNearTheStart", 100000, 100, 140, 0, 12140},
                      WindowCase{"LongSelectionKeepsItsEnd", 100000, 50000, 75000, 67000, 87000},
                      WindowCase{"MediumSelectionShrinksTheLeadIn", 100000, 50000, 55000, 47000, 67000},
                      WindowCase{"ShortSelectionInTheMiddle", 100000, 50000, 50010, 45000, 62010},
                      WindowCase{"SelectionAtTheEnd", 30000, 29990, 30000, 24990, 30000}),
    [](const auto& info) { return std::string(info.param.name); });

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

TEST(KeywordsAndScores, ReproduceTheScoringExample)
{
    const QString chunk = QStringLiteral("Click the Save button to keep your changes: the dialog closes.");
    ASSERT_EQ(text::characterCount(chunk), 62);
    EXPECT_EQ(ranking::keywords(u"How do I save changes?"), (QStringList{"save", "changes"}));
    EXPECT_EQ(ranking::keywords(chunk), (QStringList{"click", "save", "button", "keep", "changes", "dialog", "closes"}));
    const double score = ranking::relevanceScore(chunk, ranking::keywordSet(u"How do I save changes?"), {});
    EXPECT_NEAR(score, 0.651, 1e-12);
}

TEST(KeywordsAndScores, KeywordsSplitOnNonAlphanumericsAndKeepMarksAndRepeats)
{
    EXPECT_EQ(ranking::keywords(u"Über-Café café\u0301s 2024 abc x1y2 those they're"),
              (QStringList{"über", "café", "café\u0301s", "2024", "x1y2", "those"}));
    EXPECT_EQ(ranking::keywords(u"data data DATA"), (QStringList{"data", "data", "data"}));
    // An emoji is not a letter: it splits words.
    EXPECT_EQ(ranking::keywords(QStringLiteral("word") + family() + QStringLiteral("next")),
              (QStringList{"word", "next"}));
}

TEST(KeywordsAndScores, LengthBonusIsCapped)
{
    EXPECT_NEAR(ranking::relevanceScore(filler(4000), {}, {}), 0.15, 1e-12);
    EXPECT_NEAR(ranking::relevanceScore(filler(200), {}, {}), 0.1, 1e-12);
}

TEST(KeywordsAndScores, BoilerplateIsPenalisedOnceAndScoresNeverGoNegative)
{
    // ":" 0.1 + "press" 0.12 + full length bonus 0.15, less one penalty however many phrases match.
    const QString tail = QStringLiteral(": press the button") + filler(4000);
    EXPECT_NEAR(ranking::relevanceScore(QStringLiteral("Our biscuits") + tail, {}, {}), 0.37, 1e-12);
    EXPECT_NEAR(ranking::relevanceScore(QStringLiteral("Our cookies") + tail, {}, {}), 0.12, 1e-12);
    EXPECT_NEAR(ranking::relevanceScore(QStringLiteral("Accept all cookies, sign in") + tail, {}, {}), 0.12, 1e-12);
    EXPECT_EQ(ranking::relevanceScore(u"Subscribe to our newsletter", {}, {}), 0.0);
}

TEST(KeywordsAndScores, MarksAndWordsAddTheirWeights)
{
    struct Case {
        QString text;
        double expected; // without the length bonus
    };
    const std::vector<Case> cases{
        {QStringLiteral("# heading"), 0.1},     {QStringLiteral("key: value"), 0.1},
        {QStringLiteral("- item"), 0.05},       {QStringLiteral("• item"), 0.05},
        {QStringLiteral("the labelled one"), 0.12}, // a word that begins with a listed word matches
        {QStringLiteral("```code"), 0.06},      {QStringLiteral("a | b"), 0.06},
        {QStringLiteral("Press OK"), 0.12},     {QStringLiteral("plain words"), 0},
    };
    for (const Case& c : cases) {
        const double bonus = text::characterCount(c.text) / 2000.0;
        EXPECT_NEAR(ranking::relevanceScore(c.text, {}, {}), c.expected + bonus, 1e-12) << c.text.toStdString();
    }
}

TEST(KeywordsAndScores, QuestionOverlapCountsDistinctWords)
{
    const KeywordSet question = ranking::keywordSet(u"where is the export option");
    ASSERT_EQ(question.size(), 2u); // export, option ("where" is a stop word)
    const double score = ranking::relevanceScore(u"export export export", {}, question);
    EXPECT_NEAR(score, 0.3 * 1 / 2 + 20 / 2000.0, 1e-12);
}

TEST(KeywordsAndScores, StructureScoreFollowsTheShapeOfASection)
{
    const KeywordSet none;
    EXPECT_NEAR(ranking::structureScore(u"# Title", none), 0.2 + 7 / 2000.0, 1e-12);
    EXPECT_NEAR(ranking::structureScore(u"#### Deep", none), 0.15 + 9 / 2000.0, 1e-12);
    EXPECT_NEAR(ranking::structureScore(u"#Tight: x", none), 0.1 + 9 / 2000.0, 1e-12);
    EXPECT_NEAR(ranking::structureScore(u"> quote | cell ```", none), 0.05 + 0.08 + 0.1 + 18 / 2000.0, 1e-12);
    EXPECT_NEAR(ranking::structureScore(u"Subscribe now", none), 0, 1e-12);
    EXPECT_NEAR(ranking::structureScore(u"Export the data", ranking::keywordSet(u"export data")),
                0.5 + 15 / 2000.0, 1e-12);
}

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

TEST(SelectChunks, SkipsWhatDoesNotFitAndStopsAt400)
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

TEST(FitDocument, BudgetLimits)
{
    EXPECT_EQ(fitting::fitDocument(GraphemeIndex(filler(10)), std::nullopt, std::nullopt, std::nullopt, 50), std::nullopt);
    EXPECT_EQ(fitting::fitDocument(GraphemeIndex(filler(51)), std::nullopt, std::nullopt, std::nullopt, 51), filler(51));
    EXPECT_EQ(fitting::fitDocument(GraphemeIndex(QString()), std::nullopt, std::nullopt, std::nullopt, 500), std::nullopt);
}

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

TEST(FitDocument, EqualScoresKeepDocumentOrderAndBigChunksAreSkipped)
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
    EXPECT_EQ(*fitted, QStringLiteral("[PRIORITY_WINDOW]\n...") + filler(1974, u's') + "...");
}

// The scorer reads ASCII unit by unit, one-unit-per-character text likewise, and a paragraph cut
// from an indexed document through the document's boundaries; the general path segments every
// lowered text on its own. Paragraphs mixing these at their edges and at the places where
// listed words and keywords start and end must score the same both ways.
TEST(ChunkScorer, FastPathsAgreeWithTheGeneralPath)
{
    const QStringList paragraphs{
        QStringLiteral("Press the SAVE button: the dialog closes and the export keeps your changes."),
        QStringLiteral("Line one\r\nline two - a list\r\n- item with cookie text\r\nand more text here"),
        QStringLiteral("Caf\u00E9 \u00C9TAT export\u0301 button\u0301 menu\U0001F468\u200D\U0001F469\u200D\U0001F467 "
                       "labelled \u00FCber-Export press\r\n"),
        QStringLiteral(" \u0301Export begins with a mark after a blank: the trim cuts a character there."),
        QStringLiteral("\u0130STANBUL export changes: lowering this capital I adds a unit; button"),
        QStringLiteral("# Heading\u0301 about export\n| table | cell |\n```code``` > quote \u2022 bullet sign in"),
        QStringLiteral("\U0001F1FA\U0001F1F8 flags and \u0915\u094D\u0937 conjuncts beside export changes dialog"),
        QStringLiteral("\u24C2 circled capital lowers to a letter that is no emoji: export\u200D\u2764 changes"),
        QStringLiteral("plain ascii paragraph long enough to count, with save and changes and error"),
    };
    const QString documentText = paragraphs.join(QStringLiteral("\n\n"));
    const GraphemeIndex document(documentText);
    const KeywordSet selection = ranking::keywordSet(u"Save the changes before export");
    const KeywordSet question = ranking::keywordSet(u"how do I export my labelled data");
    ranking::ChunkScorer fast(selection, question);
    ranking::ChunkScorer general(selection, question, ranking::ScanPath::general);

    qsizetype offset = 0;
    for (const QString& paragraph : paragraphs) {
        SCOPED_TRACE(paragraph.toStdString());
        const qsizetype end = offset + paragraph.size();
        const auto first = document.characterIndex(offset);
        const auto last = document.characterIndex(end);
        ranking::ChunkText withDocument{paragraph};
        if (first && last) {
            withDocument = {paragraph, *last - *first, &document, *first};
            EXPECT_EQ(withDocument.length, text::characterCount(paragraph));
        }
        const ranking::ChunkText alone{paragraph};
        EXPECT_EQ(fast.relevance(withDocument), general.relevance(alone));
        EXPECT_EQ(fast.structure(withDocument), general.structure(alone));
        EXPECT_EQ(fast.relevance(alone), general.relevance(alone));
        offset = end + 2;
    }
}

// Once the common marks are found the scorer skips to the few units that can still start a mark,
// eight units at a time, in ASCII, in one-unit-per-character text and in text with multi-unit
// characters (where a place found must start a character): each rare mark, placed at every
// alignment and at the very end, must be found as the general path finds it; and a keyword seen
// after every other wanted word still counts.
TEST(ChunkScorer, SkipsToRareMarksAtEveryAlignment)
{
    const KeywordSet selection = ranking::keywordSet(u"export archive changes");
    ranking::ChunkScorer fast(selection, {});
    ranking::ChunkScorer general(selection, {}, ranking::ScanPath::general);
    const QStringList rareMarks{QStringLiteral("- "), QStringLiteral("| "), QStringLiteral("```"),
                                QStringLiteral("> "), QStringLiteral("-"), QStringLiteral("|"),
                                QStringLiteral("\u2022 "), QStringLiteral("\u0301- "), QStringLiteral("|\u0301 ")};
    // A colon, an interface word and a boilerplate word settle the common marks first.
    const QStringList starts{QStringLiteral("Press: cookie "), QStringLiteral("plain start "),
                             QStringLiteral("Caf\u00E9 press: cookie "), QStringLiteral("e\u0301 press: cookie "),
                             QStringLiteral("\U0001F468\u200D\U0001F469 press: cookie ")};
    for (const QString& mark : rareMarks) {
        for (int padding = 0; padding < 20; ++padding) {
            for (const QString& start : starts) {
                const QString paragraph = start + QString(padding, u'x') + mark + QStringLiteral(" export");
                SCOPED_TRACE(paragraph.toStdString());
                const ranking::ChunkText chunk{paragraph};
                EXPECT_EQ(fast.relevance(chunk), general.relevance(chunk));
                EXPECT_EQ(fast.structure(chunk), general.structure(chunk));
                const QString atEnd = start + QString(padding, u'x') + mark;
                EXPECT_EQ(fast.structure({atEnd}), general.structure({atEnd}));
            }
        }
    }
    const QString lateKeyword = QStringLiteral("export archive ") + QString(40, u'y') + QStringLiteral(" changes");
    EXPECT_EQ(fast.relevance({lateKeyword}), general.relevance({lateKeyword}));
    EXPECT_GT(fast.relevance({lateKeyword}), fast.relevance({QStringLiteral("export archive ") + QString(48, u'y')}));
}

// ASCII words are matched against the wanted words through a trie, or by hash when a selection
// has too many distinct words for it; prefixes, extensions and digits of a wanted word are other
// words, and a wanted word that is not ASCII never matches ASCII text.
TEST(ChunkScorer, AsciiKeywordsMatchWholeWordsOnly)
{
    QString manyWords;
    for (int i = 0; i < 3000; ++i)
        manyWords += QStringLiteral("w%1q ").arg(i * 7919 % 100000, 5, 10, QLatin1Char('0'));
    const QStringList selections{QStringLiteral("export archive2 caf\u00E9s modules"), manyWords + QStringLiteral("export")};
    const QStringList paragraphs{
        QStringLiteral("exports archive2s export- module archive2 cafes w00000q w07919q"),
        QStringLiteral("EXPORT the Archive2, then the modules; expor archive 9export"),
        QStringLiteral("nothing here matches at all, not even close to any of them"),
    };
    for (const QString& selectionText : selections) {
        const KeywordSet selection = ranking::keywordSet(selectionText);
        ranking::ChunkScorer fast(selection, ranking::keywordSet(u"module exports"));
        ranking::ChunkScorer general(selection, ranking::keywordSet(u"module exports"), ranking::ScanPath::general);
        for (const QString& paragraph : paragraphs) {
            SCOPED_TRACE(paragraph.toStdString());
            EXPECT_EQ(fast.relevance({paragraph}), general.relevance({paragraph}));
            EXPECT_EQ(fast.structure({paragraph}), general.structure({paragraph}));
        }
    }
}

} // namespace
} // namespace lq
