// Texts with embedded objects as browsers report them over AT-SPI: a document whose text is one
// object character per block, paragraphs with one per link, selections reported as the object
// characters they touch.

#include "platform/linux/atspi/AtspiEmbeddedText.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace lq::atspi {
namespace {

const QString kObject = QString(kObjectCharacter);

// A simulated page: each element's own text, its selection and the children its object
// characters stand for, in order.
class SimPage : public HypertextSource {
public:
    struct Node {
        QString text;
        std::optional<text::Utf16Range> selection;
        std::vector<std::string> children;
        /// The children as the element lists them, where that is not just `children` (Chromium
        /// lists its text runs too).
        std::optional<std::vector<std::string>> listed = {};
        bool offersText = true;
        Flow flow = Flow::inLine;
        std::optional<QRectF> place = {};
    };

    Obj add(const std::string& path, Node node)
    {
        nodes_[path] = std::move(node);
        return obj(path);
    }
    static Obj obj(const std::string& path) { return {":1.7", path}; }
    Node& node(const std::string& path) { return nodes_.at(path); }

    std::optional<QString> text(const Obj& o) override
    {
        ++reads;
        if (!answers({o})) return std::nullopt;
        auto it = nodes_.find(o.path);
        if (it == nodes_.end() || !it->second.offersText) return std::nullopt;
        return it->second.text;
    }
    std::optional<text::Utf16Range> selection(const Obj& o, const QString&) override
    {
        if (!answers({o})) return std::nullopt;
        auto it = nodes_.find(o.path);
        return it == nodes_.end() ? std::nullopt : it->second.selection;
    }
    Obj embedded(const Obj& o, const QString& text, qsizetype at) override
    {
        ++embeddedAsks;
        if (!answers({o})) return {};
        const auto& node = nodes_.at(o.path);
        const auto index = std::size_t(QStringView(text).left(at).count(kObjectCharacter));
        return index < node.children.size() ? obj(node.children[index]) : Obj{};
    }
    std::vector<Obj> children(const Obj& o) override
    {
        ++childrenAsks;
        if (!answers({o})) return {};
        auto it = nodes_.find(o.path);
        if (it == nodes_.end()) return {};
        std::vector<Obj> out;
        for (const auto& path : it->second.listed.value_or(it->second.children)) out.push_back(obj(path));
        return out;
    }
    Flow flow(const Obj& o) override
    {
        ++flowAsks;
        auto it = nodes_.find(o.path);
        return it == nodes_.end() ? Flow::inLine : it->second.flow;
    }
    std::optional<QRectF> placeOf(const Obj& o) override
    {
        auto it = nodes_.find(o.path);
        return it == nodes_.end() ? std::nullopt : it->second.place;
    }
    bool exhausted() const override { return reads >= readLimit || now >= deadline; }

    /// One round trip for asks sent together: a round of virtual time, or until the read's deadline
    /// where one of them goes to an element that never answers (the others answer all the same).
    /// False when one of them got no answer.
    bool answers(const std::vector<Obj>& asked)
    {
        ++roundTrips;
        const bool silence = std::any_of(asked.begin(), asked.end(), [&](const Obj& o) { return silent.contains(o.path); });
        now = silence ? std::max(now + 1, deadline) : now + 1;
        return !silence;
    }
    bool isSilent(const Obj& o) const { return silent.contains(o.path); }

    int reads = 0;
    int roundTrips = 0;
    double now = 0;
    double deadline = 1e9;
    std::set<std::string> silent;
    int flowAsks = 0;
    int embeddedAsks = 0;
    int childrenAsks = 0;
    int readLimit = 1 << 30;

protected:
    std::map<std::string, Node> nodes_;
};

// The same page answering asks sent together as the reader does over the bus: all of them in one
// round trip, an element that never answers holding that round trip until the deadline.
class PipelinedPage final : public SimPage {
public:
    std::vector<std::optional<QString>> texts(const std::vector<Obj>& objs) override
    {
        std::vector<std::optional<QString>> out(objs.size());
        if (exhausted()) return out;
        answers(objs);
        for (std::size_t i = 0; i < objs.size(); ++i) {
            const auto it = nodes_.find(objs[i].path);
            if (!isSilent(objs[i]) && it != nodes_.end() && it->second.offersText) out[i] = it->second.text;
        }
        return out;
    }
    std::vector<std::vector<Obj>> childrenOf(const std::vector<Obj>& objs) override
    {
        std::vector<std::vector<Obj>> out(objs.size());
        if (exhausted()) return out;
        answers(objs);
        for (std::size_t i = 0; i < objs.size(); ++i) {
            const auto it = nodes_.find(objs[i].path);
            if (isSilent(objs[i]) || it == nodes_.end()) continue;
            for (const auto& path : it->second.listed.value_or(it->second.children)) out[i].push_back(obj(path));
        }
        return out;
    }
    std::vector<std::vector<Obj>> embeddedOf(const std::vector<std::pair<Obj, QString>>& elements) override
    {
        std::vector<std::vector<Obj>> out(elements.size());
        if (exhausted()) return out;
        std::vector<Obj> asked;
        for (const auto& element : elements) asked.push_back(element.first);
        // A link's index, the link, its object: three round trips for every object at once.
        for (int step = 0; step < 3; ++step) answers(asked);
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const auto& children = nodes_.at(elements[i].first.path).children;
            for (std::size_t k = 0; k < std::size_t(elements[i].second.count(kObjectCharacter)); ++k)
                out[i].push_back(k < children.size() ? obj(children[k]) : Obj{});
        }
        return out;
    }
};

// "Title", two paragraphs and a third; the second holds a link.
struct Article {
    SimPage page;
    Obj document = page.add("doc", {kObject + kObject + kObject + kObject, {}, {"h1", "p1", "p2", "p3"}});
    Obj heading = page.add("h1", {"Title", {}, {}});
    Obj first = page.add("p1", {"First paragraph.", {}, {}});
    Obj second = page.add("p2", {"Second has a " + kObject + " inside.", {}, {"a"}});
    Obj link = page.add("a", {"link text", {}, {}});
    Obj third = page.add("p3", {"Third paragraph holds the sentence. And more.", {}, {}});

    static constexpr auto kPage = u"Title\nFirst paragraph.\nSecond has a link text inside.\n"
                                  u"Third paragraph holds the sentence. And more.";
};

TEST(AtspiEmbeddedText, ExpandsEveryObjectInPlaceWithBlocksOnLinesOfTheirOwn)
{
    Article article;
    EmbeddedText embedded(article.page, 100, text::kCharacterCap);
    const auto expanded = embedded.expand(article.document);
    ASSERT_TRUE(expanded);
    EXPECT_EQ(expanded->text, QString::fromUtf16(Article::kPage));
    EXPECT_FALSE(expanded->text.contains(kObjectCharacter));
    // A paragraph's own offsets map past its link's text.
    const auto paragraph = embedded.expand(article.second);
    ASSERT_TRUE(paragraph);
    EXPECT_EQ(paragraph->text, "Second has a link text inside.");
    EXPECT_EQ(paragraph->toExpanded(14), 22); // the space after the link
}

// The same page as each browser lists its children: Firefox lists only its embedded objects, so
// one list of children per element stands for every object in it; Chromium lists its text runs
// too, so each object is asked for on its own. A frame that offers no text (Firefox's inner frame)
// gives its page's text as a block. The text is the same either way.
TEST(AtspiEmbeddedText, ObjectsComeFromTheChildrenListWhereItHoldsOnlyThem)
{
    struct Case {
        const char* name;
        bool listsTextRuns;
        int embeddedAsks;
    };
    const Case cases[] = {{"Firefox", false, 0}, {"Chromium", true, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Article article;
        article.page.node("doc").text += kObject;
        article.page.node("doc").children.push_back("frame");
        if (c.listsTextRuns) {
            article.page.node("p2").listed = std::vector<std::string>{"run1", "a", "run2"};
            article.page.node("doc").text += kObject;
            article.page.node("doc").children.push_back("last");
            article.page.add("last", {"Last.", {}, {}});
            article.page.node("doc").listed = std::vector<std::string>{"h1", "p1", "p2", "p3", "frame", "last", "stray"};
        }
        article.page.add("frame", {{}, {}, {"framed"}, {}, false});
        article.page.add("framed", {kObject, {}, {"framed-p"}});
        article.page.add("framed-p", {"Inside the frame.", {}, {}});
        EmbeddedText embedded(article.page, 100, text::kCharacterCap);
        const auto expanded = embedded.expand(article.document);
        ASSERT_TRUE(expanded);
        const QString expected = QString::fromUtf16(Article::kPage) + "\nInside the frame." + (c.listsTextRuns ? "\nLast." : "");
        EXPECT_EQ(expanded->text, expected);
        EXPECT_EQ(article.page.embeddedAsks, c.embeddedAsks);
    }
}

// A long page: `count` paragraphs under a heading, every tenth holding a link; as Chromium lists it,
// each element's text runs come among its children.
SimPage::Node longDocument(SimPage& page, int count, bool listsTextRuns)
{
    SimPage::Node document;
    std::vector<std::string> listed;
    for (int i = 0; i < count; ++i) {
        const std::string path = "p" + std::to_string(i);
        SimPage::Node paragraph{QStringLiteral("Paragraph %1 follows the river past the mill.").arg(i), {}, {}};
        if (i % 10 == 0) {
            paragraph.text = QStringLiteral("Paragraph %1 passes ").arg(i) + kObject + " at noon.";
            paragraph.children = {"a" + std::to_string(i)};
            if (listsTextRuns) paragraph.listed = std::vector<std::string>{"run", paragraph.children[0], "run"};
            page.add(paragraph.children[0], {QStringLiteral("mill %1").arg(i), {}, {}});
        }
        page.add(path, paragraph);
        document.text += kObject;
        document.children.push_back(path);
        listed.push_back(path);
        if (listsTextRuns) listed.push_back("run");
    }
    if (listsTextRuns) document.listed = listed;
    return document;
}

// Select-all on a page of 300 paragraphs: what the reader asks of each element goes out together,
// a level of the tree at a time, and the text and the selection are those the asks one after the
// other give: a selection across two paragraphs, inside a link, and the whole page.
TEST(AtspiEmbeddedText, ReadingAheadGivesTheSameTextAndSelectionInAFewRoundTrips)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, text::Utf16Range>> selections;
        QString selectedStart;
        QString selectedEnd;
    };
    const Case cases[] = {
        {"across two paragraphs", {{"doc", {5, 2}}, {"p5", {12, 33}}, {"p6", {0, 9}}}, "follows", "Paragraph"},
        {"inside a link", {{"doc", {20, 1}}, {"p20", {20, 1}}, {"a20", {5, 2}}}, "20", "20"},
        {"the whole page", {{"doc", {0, 300}}, {"p0", {0, 25}}, {"p299", {0, 46}}}, "Paragraph 0", "mill."},
    };
    for (const bool listsTextRuns : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (listsTextRuns ? ", text runs listed" : ""));
            SimPage oneByOne;
            PipelinedPage together;
            std::vector<std::pair<std::optional<ExpandedText>, std::optional<text::Utf16Range>>> read;
            for (SimPage* page : {&oneByOne, static_cast<SimPage*>(&together)}) {
                const Obj document = page->add("doc", longDocument(*page, 300, listsTextRuns));
                for (const auto& [path, range] : c.selections) page->node(path).selection = range;
                EmbeddedText embedded(*page, 2000, text::kCharacterCap);
                auto expanded = embedded.expand(document);
                ASSERT_TRUE(expanded);
                const auto range = embedded.selection(document, *expanded);
                read.emplace_back(std::move(expanded), range);
            }
            const ExpandedText& text = *read[1].first;
            EXPECT_EQ(text.text, read[0].first->text);
            EXPECT_FALSE(text.text.contains(kObjectCharacter));
            EXPECT_TRUE(text.text.contains("Paragraph 290 passes mill 290 at noon.\nParagraph 291"));
            ASSERT_TRUE(read[1].second);
            EXPECT_EQ(read[1].second, read[0].second);
            const QString selected = text.text.mid(read[1].second->location, read[1].second->length);
            EXPECT_TRUE(selected.startsWith(c.selectedStart)) << selected.left(80).toStdString();
            EXPECT_TRUE(selected.endsWith(c.selectedEnd)) << selected.right(80).toStdString();
            EXPECT_GT(oneByOne.roundTrips, 330);
            EXPECT_LT(together.roundTrips, 20);
        }
    }
}

// An element that never answers holds its ask until the read's deadline, not longer: sent with the
// others, it costs only its own text; asked one after the other, every paragraph after it.
TEST(AtspiEmbeddedText, AChildThatNeverAnswersEndsTheReadAtItsDeadline)
{
    SimPage oneByOne;
    PipelinedPage together;
    for (SimPage* page : {&oneByOne, static_cast<SimPage*>(&together)}) {
        SCOPED_TRACE(page == &oneByOne ? "one by one" : "together");
        const Obj document = page->add("doc", longDocument(*page, 300, false));
        page->silent = {"p150"};
        page->deadline = 1000;
        EmbeddedText embedded(*page, 2000, text::kCharacterCap);
        const auto expanded = embedded.expand(document);
        ASSERT_TRUE(expanded);
        EXPECT_EQ(page->now, 1000);
        EXPECT_FALSE(expanded->text.contains(kObjectCharacter));
        EXPECT_TRUE(expanded->text.contains("Paragraph 149 follows"));
        EXPECT_FALSE(expanded->text.contains("Paragraph 150 "));
        EXPECT_EQ(expanded->text.contains("Paragraph 151 follows"), page == &together);
        EXPECT_EQ(expanded->text.contains("Paragraph 299 follows"), page == &together);
    }
}

TEST(AtspiEmbeddedText, SelectionsResolveToTheirTextAndTheElementHoldingThem)
{
    struct Case {
        const char* name;
        // Each element's own selection as the browser reports it.
        std::vector<std::pair<std::string, text::Utf16Range>> selections;
        std::string holder;
        QString selected; // in the document's expanded text
    };
    const Case cases[] = {
        {"inside the third paragraph", {{"doc", {3, 1}}, {"p3", {16, 18}}}, "p3", "holds the sentence"},
        {"inside a link", {{"doc", {2, 1}}, {"p2", {13, 1}}, {"a", {5, 4}}}, "a", "text"},
        {"a whole link", {{"doc", {2, 1}}, {"p2", {13, 1}}, {"a", {0, 9}}}, "a", "link text"},
        {"across two paragraphs", {{"doc", {1, 2}}, {"p1", {6, 10}}, {"p2", {0, 6}}}, "doc", "paragraph.\nSecond"},
        {"a paragraph without its own selection", {{"doc", {1, 1}}}, "doc", "First paragraph."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Article article;
        for (const auto& [path, range] : c.selections) article.page.node(path).selection = range;
        EmbeddedText embedded(article.page, 100, text::kCharacterCap);
        EXPECT_EQ(embedded.selectionHolder(article.document), SimPage::obj(c.holder));
        const auto expanded = embedded.expand(article.document);
        ASSERT_TRUE(expanded);
        const auto range = embedded.selection(article.document, *expanded);
        ASSERT_TRUE(range);
        EXPECT_EQ(expanded->text.mid(range->location, range->length), c.selected);
        // The holder's own selection gives the same text with no object character.
        const auto held = embedded.expand(SimPage::obj(c.holder));
        const auto heldRange = embedded.selection(SimPage::obj(c.holder), *held);
        ASSERT_TRUE(heldRange);
        EXPECT_EQ(held->text.mid(heldRange->location, heldRange->length), c.selected);
    }
}

TEST(AtspiEmbeddedText, RangesOfTheExpandedTextMapToTheElementThatHoldsThem)
{
    Article article;
    EmbeddedText embedded(article.page, 100, text::kCharacterCap);
    const auto expanded = embedded.expand(article.document);
    ASSERT_TRUE(expanded);
    const QString page = QString::fromUtf16(Article::kPage);
    // Within the third paragraph: its own offsets.
    const qsizetype sentence = page.indexOf("holds the sentence");
    EXPECT_EQ(embedded.ownRange(article.document, *expanded, {sentence, 18}),
              std::make_pair(article.third, text::Utf16Range{16, 18}));
    // Within the link: the link's own offsets, two levels down.
    const qsizetype linkText = page.indexOf("text inside");
    EXPECT_EQ(embedded.ownRange(article.document, *expanded, {linkText, 4}),
              std::make_pair(article.link, text::Utf16Range{5, 4}));
    // Across the first two paragraphs: their object characters in the document.
    const qsizetype across = page.indexOf("paragraph.");
    EXPECT_EQ(embedded.ownRange(article.document, *expanded, {across, 17}),
              std::make_pair(article.document, text::Utf16Range{1, 2}));
}

// Browsers measure no range across an object character (a selection over a link measured 0x0 in
// Firefox and Chromium): a range is measured run by run, each in the text that holds it.
TEST(AtspiEmbeddedText, ARangeSplitsIntoRunsThatHoldNoObjectCharacter)
{
    Article article;
    EmbeddedText embedded(article.page, 100, text::kCharacterCap);
    const auto expanded = embedded.expand(article.document);
    ASSERT_TRUE(expanded);
    const QString page = QString::fromUtf16(Article::kPage);
    using Runs = std::vector<std::pair<Obj, text::Utf16Range>>;
    struct Case {
        const char* name;
        QString text;
        Runs runs;
    };
    const Case cases[] = {
        {"over a link", "has a link text inside",
         Runs{{article.second, {7, 6}}, {article.link, {0, 9}}, {article.second, {14, 7}}}},
        {"across two paragraphs", "paragraph.\nSecond", Runs{{article.first, {6, 10}}, {article.second, {0, 6}}}},
        {"within one paragraph", "holds the sentence", Runs{{article.third, {16, 18}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype at = page.indexOf(c.text);
        ASSERT_GE(at, 0);
        EXPECT_EQ(embedded.ownRuns(article.document, *expanded, {at, c.text.size()}, 16), c.runs);
    }
    // At most as many runs as asked for.
    EXPECT_EQ(embedded.ownRuns(article.document, *expanded, {0, page.size()}, 2).size(), 2u);
}

// Chromium leaves out the white space around form fields and blocks inside a line ("Name " then
// two entries and a label: "Name AnnBellTownFord"): a field is set apart by a space and a block by a
// line break wherever it meets text with none, as the page shows them; links stay in their words.
// Only such meetings ask how an element sits, and offsets still map both ways.
TEST(AtspiEmbeddedText, FieldsAndBlocksInsideALineAreSetApartWhereNoSpaceSeparatesThem)
{
    struct Case {
        const char* name;
        QString own;
        std::vector<std::pair<QString, Flow>> children;
        QString expected;
        int flowAsks;
        std::vector<QRectF> places = {}; ///< where each child shows (none: unknown)
    };
    const Case cases[] = {
        {"entries and a label after a word",
         "Name " + kObject + kObject + kObject + kObject,
         {{"Ann", Flow::field}, {"Bell", Flow::field}, {"Town", Flow::field}, {"Ford", Flow::field}},
         "Name Ann Bell Town Ford", 3},
        {"a field between words", "Weight" + kObject + "kg today", {{"5", Flow::field}}, "Weight 5 kg today", 1},
        {"a block inside a line", "Intro" + kObject + "tail", {{"Block", Flow::block}}, "Intro\nBlock\ntail", 1},
        {"links inside words and before a stop", "see" + kObject + kObject + ". Or " + kObject + " more",
         {{"foo", Flow::inLine}, {"bar", Flow::inLine}, {"baz", Flow::inLine}}, "seefoobar. Or baz more", 2},
        {"spaces of their own", "Name " + kObject + " " + kObject + " end", {{"Ann", Flow::field}, {"Bell", Flow::field}},
         "Name Ann Bell end", 0},
        // Objects alone are blocks (a page's paragraphs), unless the first is a run of a laid-out
        // line (a PDF viewer's words, one element each).
        {"paragraphs alone", kObject + kObject, {{"Rivers run.", Flow::block}, {"The sea waits.", Flow::block}},
         "Rivers run.\nThe sea waits.", 1},
        {"the runs of a line", kObject + kObject + kObject,
         {{"Notes by", Flow::run}, {" the", Flow::run}, {" river.", Flow::run}}, "Notes by the river.", 1},
        // A page's lines in one element, each line's runs after the other: a run shown below the
        // one before it begins a line (a run beside it, however it meets it, does not).
        {"the runs of two lines", kObject + kObject + kObject + kObject,
         {{"Notes by", Flow::run}, {" the river", Flow::run}, {"Rivers run", Flow::run}, {"s to the sea.", Flow::run}},
         "Notes by the river\nRivers runs to the sea.", 4,
         {QRectF(72, 100, 60, 18), QRectF(132, 100, 80, 18), QRectF(72, 130, 80, 18), QRectF(152, 131, 90, 16)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimPage page;
        SimPage::Node line{c.own, {}, {}};
        for (std::size_t i = 0; i < c.children.size(); ++i) {
            const std::string path = "c" + std::to_string(i);
            line.children.push_back(path);
            page.add(path, {c.children[i].first, {}, {}, {}, true, c.children[i].second,
                            i < c.places.size() ? std::optional<QRectF>(c.places[i]) : std::nullopt});
        }
        const Obj obj = page.add("line", line);
        EmbeddedText embedded(page, 100, text::kCharacterCap);
        const auto expanded = embedded.expand(obj);
        ASSERT_TRUE(expanded);
        EXPECT_EQ(expanded->text, c.expected);
        EXPECT_LE(page.flowAsks, c.flowAsks);
        // Each own character not an object maps to itself in the expanded text, and back.
        for (qsizetype at = 0; at < c.own.size(); ++at) {
            if (c.own.at(at) == kObjectCharacter) continue;
            const qsizetype there = expanded->toExpanded(at);
            EXPECT_EQ(expanded->text.at(there), c.own.at(at)) << at;
            EXPECT_EQ(embedded.ownRange(obj, *expanded, {there, 1}), std::make_pair(obj, text::Utf16Range{at, 1})) << at;
        }
        // Each child's text maps to the child.
        for (std::size_t i = 0; i < c.children.size(); ++i) {
            const qsizetype at = expanded->text.indexOf(c.children[i].first);
            EXPECT_EQ(embedded.ownRange(obj, *expanded, {at, c.children[i].first.size()}),
                      std::make_pair(SimPage::obj("c" + std::to_string(i)), text::Utf16Range{0, c.children[i].first.size()}));
        }
    }
}

// A range's rectangle is the union of its runs' measures, and only once every run has a size:
// Chromium measures each range 0x0 at the page's origin until it has laid its text out for
// accessibility (the first ask starts that), so a sentence over a link took the link's box alone
// or nothing. Such an answer stays unknown (empty) and is asked again, as does one with a run that
// could not be asked (the card stood beside the part after a link).
TEST(AtspiEmbeddedText, ARangeIsMeasuredOnlyOnceEveryRunHasASize)
{
    using Measures = std::vector<std::optional<QRectF>>;
    const QRectF before(209, 299, 171, 25), link(379, 299, 113, 25), after(491, 299, 90, 25);
    const QRectF notLaidOut(4, 143, 0, 0);
    struct Case {
        const char* name;
        Measures measured;
        QRectF bounds;
    };
    const Case cases[] = {
        {"every run measured", {before, link, after}, QRectF(209, 299, 372, 25)},
        {"on two lines", {QRectF(300, 10, 100, 20), QRectF(40, 30, 80, 20)}, QRectF(40, 10, 360, 40)},
        {"the text not laid out yet", {notLaidOut, notLaidOut, notLaidOut}, QRectF()},
        {"only the link laid out", {notLaidOut, link, notLaidOut}, QRectF()},
        {"a run that could not be asked", {before, std::nullopt, after}, QRectF()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EmbeddedText::runsBounds(c.measured), c.bounds);
    }
}

// Firefox's first measures of a sentence over a link can each have a size and still leave out the
// part before the link (the card stood beside the rest): two rounds are taken only when they agree.
TEST(AtspiEmbeddedText, ARangeOverSeveralElementsIsMeasuredOnlyWhenTwoRoundsAgree)
{
    using Measures = std::vector<std::optional<QRectF>>;
    const QRectF before(262, 128, 137, 19), link(399, 128, 90, 19), after(489, 128, 70, 19);
    const Measures settled{before, link, after};
    const Measures settling{QRectF(399, 128, 1, 19), link, after};
    EXPECT_EQ(EmbeddedText::settledRunsBounds(settled, settled), QRectF(262, 128, 297, 19));
    EXPECT_EQ(EmbeddedText::settledRunsBounds(settling, settled), QRectF()) << "asked again";
    EXPECT_EQ(EmbeddedText::settledRunsBounds(settled, {before, std::nullopt, after}), QRectF());
}

TEST(AtspiEmbeddedText, AHugePageIsExpandedWithinItsBudgetAndTimeWithNoObjectCharacterLeft)
{
    // 20,000 links in one paragraph, nested frames around it.
    SimPage page;
    SimPage::Node paragraph;
    for (int i = 0; i < 20'000; ++i) {
        paragraph.text += "Go " + kObject + " ";
        const std::string path = "link" + std::to_string(i);
        paragraph.children.push_back(path);
        page.add(path, {"link " + QString::number(i), {}, {}});
    }
    page.add("p", paragraph);
    page.add("inner", {kObject, {}, {"p"}});
    const Obj outer = page.add("outer", {kObject, {}, {"inner"}});

    {
        EmbeddedText embedded(page, 500, text::kCharacterCap);
        const auto expanded = embedded.expand(outer);
        ASSERT_TRUE(expanded);
        EXPECT_FALSE(expanded->text.contains(kObjectCharacter));
        EXPECT_TRUE(expanded->text.contains("link 497"));
        EXPECT_FALSE(expanded->text.contains("link 498"));
        EXPECT_LE(page.reads, 501);
    }
    {
        page.reads = 0;
        page.readLimit = 50; // the read's time runs out
        EmbeddedText embedded(page, 100'000, text::kCharacterCap);
        const auto expanded = embedded.expand(outer);
        ASSERT_TRUE(expanded);
        EXPECT_FALSE(expanded->text.contains(kObjectCharacter));
        EXPECT_LE(page.reads, 51);
    }
    {
        page.reads = 0;
        page.readLimit = 1 << 30;
        EmbeddedText embedded(page, 100'000, 1'000); // the character cap stops the expansion
        const auto expanded = embedded.expand(outer);
        ASSERT_TRUE(expanded);
        EXPECT_FALSE(expanded->text.contains(kObjectCharacter));
        EXPECT_LT(page.reads, 200);
    }
}

} // namespace
} // namespace lq::atspi
