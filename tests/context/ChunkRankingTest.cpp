#include "context/ranking/AsciiKernels.h"
#include "context/ranking/ChunkRanking.h"
#include "support/TextFixtures.h"

#include <gtest/gtest.h>

#include <random>

namespace lq {
namespace {

using testing::filler;
using testing::family;

using text::GraphemeIndex;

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

// The scorer's ASCII scans run on the widest kernel the processor has, so a machine may run
// another than the one a test ran on: the tests of the fast paths run on each kernel in turn.
class ChunkScorerOnEachKernel : public ::testing::TestWithParam<ranking::AsciiKernel> {
protected:
    void SetUp() override
    {
        if (!ranking::useAsciiKernel(GetParam()))
            GTEST_SKIP() << "the " << kernelName(GetParam()) << " kernel is not built or this processor lacks it";
    }
    void TearDown() override { ranking::useAsciiKernel(previous_); }

public:
    static std::string kernelName(ranking::AsciiKernel kernel)
    {
        switch (kernel) {
        case ranking::AsciiKernel::portable:
            return "portable";
        case ranking::AsciiKernel::sse2:
            return "sse2";
        case ranking::AsciiKernel::ssse3:
            return "ssse3";
        case ranking::AsciiKernel::avx2:
            return "avx2";
        }
        return "unknown";
    }

private:
    ranking::AsciiKernel previous_ = ranking::asciiKernel();
};
INSTANTIATE_TEST_SUITE_P(Kernels, ChunkScorerOnEachKernel,
                         ::testing::Values(ranking::AsciiKernel::portable, ranking::AsciiKernel::sse2,
                                           ranking::AsciiKernel::ssse3, ranking::AsciiKernel::avx2),
                         [](const auto& info) { return ChunkScorerOnEachKernel::kernelName(info.param); });

// The scorer reads ASCII unit by unit, one-unit-per-character text likewise, and a paragraph cut
// from an indexed document through the document's boundaries; the general path segments every
// lowered text on its own. Paragraphs mixing these at their edges and at the places where
// listed words and keywords start and end must score the same both ways.
TEST_P(ChunkScorerOnEachKernel, FastPathsAgreeWithTheGeneralPath)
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
// a block of units at a time, in ASCII, in one-unit-per-character text and in text with multi-unit
// characters (where a place found must start a character): each rare mark, placed at every
// alignment and at the very end, must be found as the general path finds it; and a keyword seen
// after every other wanted word still counts.
TEST_P(ChunkScorerOnEachKernel, JumpsToRareMarksAtEveryAlignment)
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

// ASCII words are looked up by their first 16 units and their length, in a table with a slot per
// wanted word or, when a selection has too many distinct words for that, slots shared in turn;
// prefixes, extensions and digits of a wanted word are other words, words longer than 16 units
// differ after them too, and a wanted word that is not ASCII never matches ASCII text.
TEST_P(ChunkScorerOnEachKernel, AsciiKeywordsMatchWholeWordsOnly)
{
    QString manyWords;
    for (int i = 0; i < 3000; ++i)
        manyWords += QStringLiteral("w%1q ").arg(i * 7919 % 100000, 5, 10, QLatin1Char('0'));
    const QStringList selections{QStringLiteral("export archive2 caf\u00E9s modules paragraph tool documents12 "
                                                "internationalization abcdefghijklmnop abcdefghijklmno"),
                                 manyWords + QStringLiteral("export internationalization abcdefghijklmnop")};
    // Words of 4 to 8 units are looked up packed into one number, longer ones otherwise; a word
    // may end the text.
    const QStringList paragraphs{
        QStringLiteral("exports archive2s export- module archive2 cafes w00000q w07919q"),
        QStringLiteral("EXPORT the Archive2, then the modules; expor archive 9export"),
        QStringLiteral("nothing here matches at all, not even close to any of them"),
        QStringLiteral("paragraphs paragrap tools documents1 documents123 archive22 too tool"),
        QStringLiteral("PARAGRAPH, Documents12 and archive2"),
        // Around 16 units, and past them: alike in the first 16, apart later or in length.
        QStringLiteral("internationalizatiom internationalizations abcdefghijklmnopq abcdefghijklmn abcdefghijklmnoq"),
        QStringLiteral("INTERNATIONALIZATION abcdefghijklmnop, abcdefghijklmno"),
        QStringLiteral("a long word that is not wanted: ") + QString(3000, u'h') + QStringLiteral(" then export"),
    };
    for (const QString& selectionText : selections) {
        const KeywordSet selection = ranking::keywordSet(selectionText);
        ranking::ChunkScorer fast(selection, ranking::keywordSet(u"module exports"));
        ranking::ChunkScorer general(selection, ranking::keywordSet(u"module exports"), ranking::ScanPath::general);
        // Text that is not all ASCII is read character by character, its words (a mark or a
        // letter beyond ASCII inside or not) looked up by hash, until every wanted word is seen.
        const QString notAscii = QStringLiteral(" caf\u00E9s e\u0301xport export\u0301 \U0001F600 modules");
        for (const QString& ascii : paragraphs) {
            for (const QString& paragraph : {ascii, ascii + notAscii, notAscii + ascii}) {
                SCOPED_TRACE(paragraph.toStdString());
                EXPECT_EQ(fast.relevance({paragraph}), general.relevance({paragraph}));
                EXPECT_EQ(fast.structure({paragraph}), general.structure({paragraph}));
            }
        }
    }
}

// ASCII chunks are lowered and classified 64 units at a time and searched for listed words and
// marks 16 places at a time (a listed word by its first four units): each listed word, mark,
// keyword, line break, combining mark or emoji placed across the edges of those blocks, and at
// the very end of the text, must score as the general path scores it.
TEST_P(ChunkScorerOnEachKernel, AgreesAcrossBlockEdges)
{
    const KeywordSet selection = ranking::keywordSet(u"export archive2 internationalization");
    ranking::ChunkScorer fast(selection, ranking::keywordSet(u"which dialog"));
    ranking::ChunkScorer general(selection, ranking::keywordSet(u"which dialog"), ranking::ScanPath::general);
    const QStringList pieces{QStringLiteral("Cookie"),         QStringLiteral("sign in"),   QStringLiteral("menu"),
                             QStringLiteral(":"),              QStringLiteral("- "),        QStringLiteral("| "),
                             QStringLiteral("```"),            QStringLiteral("> "),        QStringLiteral("Press: cookie - "),
                             QStringLiteral("EXPORT"),         QStringLiteral("archive2"),  QStringLiteral("Internationalization"),
                             QStringLiteral("\r\n"),           QStringLiteral("dialog\r\n"), QStringLiteral("e\u0301xport"),
                             QStringLiteral("\U0001F600 menu"), QStringLiteral("\u00C9tat")};
    for (const QString& piece : pieces) {
        for (int offset = 0; offset <= 70; ++offset) {
            const QString before = QString(offset, u'x');
            for (const QString& paragraph : {before + piece + QStringLiteral(" export tail"), before + piece,
                                             QStringLiteral("- ") + before + QStringLiteral(" ") + piece}) {
                SCOPED_TRACE(paragraph.toStdString());
                const ranking::ChunkText chunk{paragraph};
                EXPECT_EQ(fast.relevance(chunk), general.relevance(chunk));
                EXPECT_EQ(fast.structure(chunk), general.structure(chunk));
            }
        }
    }
}

// In ASCII the listed words and phrases are found 16 or 32 places at a time by their first bytes,
// and the search narrows once a kind of mark is found: each of them, words that share their first
// bytes, and longer words that hold one, placed at every offset across those blocks, at the very
// end of the text, and after the other kind was found, give the marks the lists say.
TEST_P(ChunkScorerOnEachKernel, FindsEveryListedWordAtEveryPlace)
{
    // Weights that make the score a sum of one power of two per mark: interface 1, boilerplate 2.
    const RankingWeights marks{0, 0, 0, 0, 1, -2, 0};
    constexpr int kInterface = 1;
    constexpr int kBoilerplate = 2;
    struct Case {
        QString text;
        int expected;
    };
    std::vector<Case> cases;
    for (const char* word : {"button", "checkbox", "radio", "selected", "focused", "input", "field", "label", "menu",
                             "dialog", "error", "warning", "required", "disabled", "enabled", "shortcut", "command",
                             "click", "press"})
        cases.push_back({QString::fromLatin1(word), kInterface});
    for (const char* phrase : {"cookie", "privacy policy", "terms of service", "subscribe", "newsletter",
                               "advertisement", "sponsored", "sign in", "log in", "accept all", "allow all",
                               "share this", "related articles", "recommended for you"})
        cases.push_back({QString::fromLatin1(phrase), kBoilerplate});
    const std::vector<Case> others{
        {QStringLiteral("butto"), 0},          {QStringLiteral("cookies"), kBoilerplate},
        {QStringLiteral("sign-in"), 0},        {QStringLiteral("menus"), kInterface},
        {QStringLiteral("unbuttoned"), kInterface}, {QStringLiteral("preselected"), kInterface},
        {QStringLiteral("signal in"), 0},      {QStringLiteral("login"), 0},
        {QStringLiteral("log-in"), 0},         {QStringLiteral("pres"), 0},
        {QStringLiteral("privacy polic"), 0},  {QStringLiteral("recommended for yo"), 0},
        {QStringLiteral("Accept All"), kBoilerplate}, {QStringLiteral("PRESS"), kInterface},
        {QStringLiteral("menswear"), 0},       {QStringLiteral("errand"), 0},
        {QStringLiteral("subscriber"), kBoilerplate}, {QStringLiteral("termsofservice"), 0},
    };
    cases.insert(cases.end(), others.begin(), others.end());
    const std::vector<Case> before{{QString(), 0}, {QStringLiteral("press "), kInterface},
                                   {QStringLiteral("cookie "), kBoilerplate}};
    ranking::ChunkScorer fast({}, {});
    ranking::ChunkScorer general({}, {}, ranking::ScanPath::general);
    for (const Case& c : cases) {
        for (const Case& start : before) {
            const int found = c.expected | start.expected;
            const double expected = (found & kInterface ? 1 : 0) + (found & kBoilerplate ? 2 : 0);
            for (int offset = 0; offset <= 40; ++offset) {
                const QString lead = start.text + filler(offset);
                for (const QString& paragraph : {lead + c.text, lead + c.text + QStringLiteral(" tail")}) {
                    SCOPED_TRACE(paragraph.toStdString());
                    EXPECT_EQ(fast.relevance({paragraph}, marks), expected);
                    EXPECT_EQ(general.relevance({paragraph}, marks), expected);
                    EXPECT_EQ(fast.structure({paragraph}), general.structure({paragraph}));
                }
            }
        }
    }
}

// ASCII is lowered and its word units marked 64 units a step, the rest unit by unit: texts of
// every length up to 200 holding every ASCII unit come out as lowering unit by unit gives them,
// and a unit beyond ASCII anywhere gives the text up.
TEST_P(ChunkScorerOnEachKernel, LowersAsciiAsUnitByUnit)
{
    std::mt19937 random(17);
    std::uniform_int_distribution<int> unit(0, 127);
    for (qsizetype n = 0; n <= 200; ++n) {
        SCOPED_TRACE(n);
        std::u16string text(static_cast<std::size_t>(n), u'\0');
        for (char16_t& u : text)
            u = char16_t(unit(random));
        std::vector<unsigned char> expectedBytes(static_cast<std::size_t>(n));
        std::vector<std::uint64_t> expectedBits(static_cast<std::size_t>(n / 64 + 1), 0);
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char16_t u = text[i];
            const auto lowered = static_cast<unsigned char>(u >= u'A' && u <= u'Z' ? u + 32 : u);
            expectedBytes[i] = lowered;
            if ((lowered >= 'a' && lowered <= 'z') || (lowered >= '0' && lowered <= '9'))
                expectedBits[i / 64] |= std::uint64_t{1} << (i % 64);
        }
        std::vector<unsigned char> bytes(static_cast<std::size_t>(n) + ranking::kAsciiPadding, 0xAA);
        std::vector<std::uint64_t> bits(expectedBits.size(), 0);
        ASSERT_TRUE(ranking::lowerAsciiUnits(text.data(), n, bytes.data(), bits.data()));
        EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + n), expectedBytes);
        EXPECT_EQ(bits, expectedBits);
        for (const char16_t beyond : {u'\u0080', u'\u00C9', u'\u0100', u'\u2022', char16_t(0xD83D)}) {
            for (qsizetype at = 0; at < n; at += 7) {
                std::u16string changed = text;
                changed[static_cast<std::size_t>(at)] = beyond;
                std::fill(bits.begin(), bits.end(), 0);
                EXPECT_FALSE(ranking::lowerAsciiUnits(changed.data(), n, bytes.data(), bits.data())) << at;
            }
        }
    }
}

// Text that is not all ASCII is packed into bytes 64 units at a time, its character starts read
// off the boundary table (the document's or its own) only around units beyond ASCII, and its
// words and marks read off bits per unit (the marks through the kernels' sieve). Each piece, slid across two block edges and to the
// very end, with and without the document's table, must score as the general path scores it:
// marks that end inside a character do not count, keywords are at least 4 characters however
// many units they take, and lowering that changes units is read through its own boundaries.
TEST_P(ChunkScorerOnEachKernel, MixedTextAgreesAcrossBlockEdges)
{
    struct Piece {
        const char* name;
        QString text;
    };
    const std::vector<Piece> pieces{
        {"mark inside a word", QStringLiteral("E\u0301xport e\u0301te\u0301s")},
        {"mark ending a word", QStringLiteral("export\u0301 archive2")},
        {"letter beyond ASCII", QStringLiteral("CAF\u00C9S caf\u00E9s")},
        {"surrogate pair letter", QStringLiteral("\U0001D400bcd \U0001D400bc")},
        {"emoji before and after words", QStringLiteral("\U0001F600export archive2\U0001F600")},
        {"family emoji", QStringLiteral("menu") + family() + QStringLiteral("export")},
        {"three characters in four units", QStringLiteral("ab\u0301c abc\u0301 ab\u0301cd")},
        {"long ASCII word in mixed text", QStringLiteral("Internationalization\u00E9 internationalization")},
        {"interface word ending inside a character", QStringLiteral("press\u0301 cookie\u0301")},
        {"colon joined to a mark", QStringLiteral("a:\u0301b")},
        {"colon after a mark", QStringLiteral("e\u0301:")},
        {"list mark joined to a mark", QStringLiteral("- \u0301x")},
        {"list mark after a mark", QStringLiteral("e\u0301- x")},
        {"bullet", QStringLiteral("\u2022 item")},
        {"bullet joined to a mark", QStringLiteral("\u2022\u0301 x \u2022 \u0301x")},
        {"table and code after marks", QStringLiteral("\u0301| \u0301```")},
        {"dotted capital I", QStringLiteral("\u0130STANBUL export")},
        {"Greek capitals and final sigma", QStringLiteral("\u039F\u0394\u039F\u03A3 \u03BF\u03B4\u03BF\u03C2")},
        {"sign lowered into ASCII", QStringLiteral("\u212AELVIN \u212A")},
        {"Cyrillic capitals", QStringLiteral("\u042D\u041A\u0421\u041F\u041E\u0420\u0422 \u043C\u0435\u043D\u044E")},
        {"line break after a letter beyond ASCII", QStringLiteral("\u00E9\r\nexport\r\n\u00E9t\u00E9s")},
        {"prepended sign before a word", QStringLiteral("\u0600export \u0D4Eexport")},
        {"marks joined to a prepended sign", QStringLiteral("\u0600:x \u0600- x \u0600press \u0600\u2022 x")},
        {"character longer than a block", QStringLiteral("e") + QString(70, QChar(0x0301)) + QStringLiteral("xport")},
    };
    KeywordSet selection = ranking::keywordSet(u"export archive2 e\u0301te\u0301s caf\u00E9s \U0001D400bcd kelvin "
                                               u"internationalization istanbul \u03BF\u03B4\u03BF\u03C3 xport \u00E9t\u00E9s");
    // Wanted words shorter than 4 characters in 4 units or more never count.
    selection.insert(QStringLiteral("ab\u0301c"));
    selection.insert(QStringLiteral("abc\u0301"));
    const KeywordSet question = ranking::keywordSet(u"\u044D\u043A\u0441\u043F\u043E\u0440\u0442 menu \u0D4Eexport");
    ranking::ChunkScorer fast(selection, question);
    ranking::ChunkScorer general(selection, question, ranking::ScanPath::general);
    // Filler with a letter beyond ASCII, so the text around every piece is mixed.
    const QString pattern = QStringLiteral("\u00E9 ab cd ").repeated(30);
    for (const Piece& piece : pieces) {
        SCOPED_TRACE(piece.name);
        for (int offset = 0; offset <= 135; ++offset) {
            const QString before = pattern.left(offset);
            for (const QString& paragraph : {before + piece.text + QStringLiteral(" export tail"), before + piece.text,
                                             piece.text + QStringLiteral(" ") + before}) {
                SCOPED_TRACE(offset);
                const GraphemeIndex document(QStringLiteral("Intro\n\n") + paragraph + QStringLiteral("\n\nEnd"));
                const qsizetype first = *document.characterIndex(7);
                const qsizetype last = *document.characterIndex(7 + paragraph.size());
                const ranking::ChunkText withDocument{paragraph, last - first, &document, first};
                const ranking::ChunkText alone{paragraph};
                const double relevance = general.relevance(alone);
                const double structure = general.structure(alone);
                EXPECT_EQ(fast.relevance(alone), relevance);
                EXPECT_EQ(fast.structure(alone), structure);
                EXPECT_EQ(fast.relevance(withDocument), relevance);
                EXPECT_EQ(fast.structure(withDocument), structure);
            }
        }
    }
}

// The scorer lowers text itself where only ASCII letters change: every code point, alone and
// among ASCII letters, lowers as the platform lowers it, and lone surrogates stay.
TEST(ChunkScorer, LowersEveryCodePointAsThePlatformDoes)
{
    QString out;
    for (char32_t block = 0; block < 0x110000; block += 0x100) {
        // ASCII long enough to be lowered in blocks, then every code point of the block.
        QString text = QStringLiteral("The Quick Brown Fox Jumps Over The Lazy Dog @[`{ 0123456789 AbZ ").repeated(3);
        for (char32_t c = block; c < block + 0x100; ++c) {
            if (c >= 0xD800 && c < 0xE000)
                continue;
            text += QString::fromUcs4(&c, 1);
            text += u'Q';
        }
        if (block == 0xD800)
            text += QStringLiteral("A") + QChar(0xD800) + QChar(0xDC00) + QChar(0xDC00) + QStringLiteral("A")
                    + QChar(0xDBFF) + QStringLiteral("b") + QChar(0xD800);
        SCOPED_TRACE(int(block));
        const bool sameCharacters = ranking::lowercaseInto(text, out);
        ASSERT_EQ(out, text.toLower());
        if (sameCharacters) {
            EXPECT_EQ(out.size(), text.size());
        }
    }
}

} // namespace
} // namespace lq
