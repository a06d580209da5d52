#include "CaptureTestSupport.h"
#include "platform/AccessibilityNames.h"
#include "platform/DocumentSubrole.h"

#include "capture/AccessibilitySelectionExtractor.h"
#include "context/CaptureNotes.h"

#include "base/BlockingPool.h"
#include "support/SimElements.h"

#include <algorithm>
#include <memory>

namespace lq {
namespace {

using testing::element;
using testing::staticText;
using testing::webArea;

using capturetest::CaptureTest;
using Extractor = AccessibilitySelectionExtractor;

// A text of `count` characters that is easy to tell apart: the label, then dots.
QString textOf(const QString& label, qsizetype count) { return (label + QString(count, QLatin1Char('.'))).left(count); }

class AccessibilityDocumentWalkTest : public CaptureTest {
protected:
    SimApplication& addApp(std::vector<SimElementSetup> children, const QString& bundle = QStringLiteral("com.example.App"))
    {
        return addWindowApp(std::move(children), bundle, QStringLiteral("Article"));
    }

    Extractor extractor() { return Extractor(utilities, desktop.workspace(), desktop.screens(), scheduler.clock(), sink); }

    simtest::Timed<std::optional<PageExtractionResult>> extract(std::optional<std::int32_t> pid = std::nullopt)
    {
        return onWorker([this, pid] { return extractor().extractPageText(pid); });
    }

    int deadlineNotes() const
    {
        const auto recorded = notes();
        return int(std::count_if(recorded.begin(), recorded.end(), [](const CaptureLimitation& note) {
            return note.kind == CaptureLimitation::Kind::axTraversalDeadline;
        }));
    }
};

TEST_F(AccessibilityDocumentWalkTest, ReadsAnArticleLineByLineWithTitleAndUrl)
{
    auto password = element(AXRole::textField,
                            {{AXAttribute::subrole, AXValue(AXSubrole::secureTextField)},
                             {AXAttribute::value, AXValue(QStringLiteral("hunter2-secret"))}},
                            {staticText(QStringLiteral("below the password field"))});
    auto heading = element(AXRole::heading, {{AXAttribute::title, AXValue(QStringLiteral("On rivers"))}});
    auto shortLink = element(AXRole::link, {{AXAttribute::title, AXValue(QStringLiteral("More"))}});
    SimApplication& app = addApp({webArea({heading, staticText(QStringLiteral("Rivers run to the sea.")), shortLink,
                                           staticText(QStringLiteral("   ")), password,
                                           staticText(QStringLiteral("Rivers run to the sea.")),
                                           staticText(QStringLiteral("The sea is never full."))})});
    app.setAttribute(app.element(QStringLiteral("window")), AXAttribute::url,
                     AXValue(AXURL{QStringLiteral("https://example.com/rivers")}));

    const auto page = extract(app.pid()).value;

    ASSERT_TRUE(page);
    EXPECT_EQ(page->pageContent, QStringLiteral("On rivers\nRivers run to the sea.\nThe sea is never full."));
    EXPECT_EQ(page->windowTitle, QStringLiteral("Article"));
    EXPECT_EQ(page->url, QStringLiteral("https://example.com/rivers"));
}

// The page's address is asked of its window first; a window that gives none (a browser whose
// search for its page missed its time-out) leaves it to the document element the walk found,
// which names the page too. A page without an address goes without one; one whose browser did
// not answer in time says so in a note.
TEST_F(AccessibilityDocumentWalkTest, ThePagesAddressComesFromItsDocumentWhenTheWindowGivesNone)
{
    const QString windowURL = QStringLiteral("https://example.com/window");
    const QString documentURL = QStringLiteral("https://example.com/rivers");
    const struct {
        const char* name;
        bool windowGivesURL;
        bool documentGivesURL;
        bool documentHangs;
        std::optional<QString> url;
        QString title;
        bool noted;
    } cases[] = {
        {"the window's address", true, true, false, windowURL, QStringLiteral("Article"), false},
        {"the document's address and title", false, true, false, documentURL, QStringLiteral("On rivers"), false},
        {"a page without an address", false, false, false, std::nullopt, QStringLiteral("Article"), false},
        {"a document that does not answer", false, true, true, std::nullopt, QStringLiteral("Article"), true},
    };
    const auto addressNotes = [this] {
        const auto recorded = notes();
        return std::count_if(recorded.begin(), recorded.end(), [](const CaptureLimitation& note) {
            return note.detail == captureNotes::pageAddressMissing();
        });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<QString, AXValue>> documentAttributes;
        if (c.documentGivesURL) {
            documentAttributes = {{AXAttribute::url, AXValue(AXURL{documentURL})},
                                  {AXAttribute::title, AXValue(QStringLiteral("On rivers"))}};
        }
        SimApplication& app = addApp({element(AXRole::webArea, documentAttributes,
                                              {staticText(QStringLiteral("Rivers run to the sea.")),
                                               staticText(QStringLiteral("The sea is never full, and rivers keep running."))})});
        if (c.windowGivesURL) app.setAttribute(app.element(QStringLiteral("window")), AXAttribute::url, AXValue(AXURL{windowURL}));
        if (c.documentHangs) {
            // The address and the title are the read's last asks: the browser stops answering there.
            const auto before = app.accessibilityCallCount();
            ASSERT_TRUE(extract(app.pid()).value);
            app.hangAfterCalls(app.accessibilityCallCount() - before - 2);
        }
        const auto notedBefore = addressNotes();

        const auto page = extract(app.pid()).value;

        ASSERT_TRUE(page);
        EXPECT_EQ(page->url, c.url);
        EXPECT_EQ(page->windowTitle, c.title);
        EXPECT_EQ(addressNotes() > notedBefore, c.noted);
        desktop.terminate(app.pid());
    }
}

// Texts that hold their children's texts (a browser's paragraph over its runs and links, a web
// area whose value is the whole page) are taken once, never beside their children's.
TEST_F(AccessibilityDocumentWalkTest, ATextHoldingItsChildrensTextsIsTakenOnce)
{
    const QString paragraph = QStringLiteral("The heron waits by the cold water until the fish forget it.");
    {
        SCOPED_TRACE("a paragraph and its runs, no web area");
        auto link = element(AXRole::link, {{AXAttribute::value, AXValue(QStringLiteral("cold water"))}},
                            {staticText(QStringLiteral("cold water"))});
        auto group = element(AXRole::group, {{AXAttribute::value, AXValue(paragraph)}},
                             {staticText(QStringLiteral("The heron waits by the ")), link,
                              staticText(QStringLiteral(" until the fish forget it."))});
        SimApplication& app = addApp({group});
        const auto page = extract(app.pid()).value;
        ASSERT_TRUE(page);
        EXPECT_EQ(page->pageContent.count(QStringLiteral("heron")), 1) << page->pageContent.toStdString();
        EXPECT_EQ(page->pageContent.count(QStringLiteral("cold water")), 1) << page->pageContent.toStdString();
    }
    {
        SCOPED_TRACE("a web area whose value is its page");
        const QString whole = QStringLiteral("Rivers\n") + paragraph;
        auto area = element(AXRole::webArea,
                            {{AXAttribute::value, AXValue(whole)}, {AXAttribute::title, AXValue(QStringLiteral("Rivers"))}},
                            {element(AXRole::heading, {{AXAttribute::title, AXValue(QStringLiteral("Rivers"))}}),
                             staticText(paragraph)});
        SimApplication& app = addApp({area});
        const auto page = extract(app.pid()).value;
        ASSERT_TRUE(page);
        EXPECT_EQ(page->pageContent, whole);
        // The page's own title, not the window's.
        EXPECT_EQ(page->windowTitle, QStringLiteral("Rivers"));
    }
}

// Which pass answers, by what each source yields.
TEST_F(AccessibilityDocumentWalkTest, PassesAnswerInOrderFromThirtyOneCharacters)
{
    const QString thirty = textOf(QStringLiteral("walk"), 30);
    const QString forty = textOf(QStringLiteral("visible"), 40);
    const QString twelve = textOf(QStringLiteral("tiny"), 12);
    const auto areaShowing = [](const QString& shown, std::vector<SimElementSetup> children) {
        auto area = webArea(std::move(children));
        area.text = SimTextSetup{shown, std::nullopt, std::nullopt, SimTextExposure::stringForRange};
        return area;
    };
    std::vector<SimElementSetup> sixTexts;
    for (int i = 0; i < 6; ++i) sixTexts.push_back(staticText(QStringLiteral("cell %1 of the grid").arg(i)));

    struct Case {
        const char* name;
        std::vector<SimElementSetup> tree;
        QString expected;
    };
    const Case cases[] = {
        {"text walk of 31 characters", {webArea({staticText(textOf(QStringLiteral("article"), 31))})},
         textOf(QStringLiteral("article"), 31)},
        {"30 from the walk, 40 visible: pass 2", {areaShowing(forty, {staticText(thirty)})}, forty},
        {"no web area: content container", {element(AXRole::group, {}, sixTexts)},
         QStringLiteral("cell 0 of the grid\ncell 1 of the grid\ncell 2 of the grid\ncell 3 of the grid\n"
                        "cell 4 of the grid\ncell 5 of the grid")},
        {"nothing long: the walk's 12 characters", {webArea({staticText(twelve)})}, twelve},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimApplication& app = addApp(c.tree);
        const auto page = extract(app.pid()).value;
        ASSERT_TRUE(page);
        EXPECT_EQ(page->pageContent, c.expected);
        desktop.terminate(app.pid());
    }
}

TEST_F(AccessibilityDocumentWalkTest, WholeApplicationWalkKeepsRepeatedValuesButNotRepeatedTitles)
{
    auto cell = [](const QString& value) {
        return element(AXRole::cell, {{AXAttribute::value, AXValue(value)}});
    };
    auto label = element(AXRole::button, {{AXAttribute::title, AXValue(QStringLiteral("42"))},
                                                      {AXAttribute::description, AXValue(QStringLiteral("total weight"))}});
    auto row = element(AXRole::row, {},
                       {cell(QStringLiteral("42")), cell(QStringLiteral("42")), cell(QStringLiteral("total weight")), label});
    auto help = element(AXRole::staticText, {{AXAttribute::help, AXValue(QStringLiteral("kilograms"))}});
    SimApplication& app = addApp({row, help});

    const auto page = extract(app.pid()).value;

    ASSERT_TRUE(page);
    EXPECT_EQ(page->pageContent, QStringLiteral("Article\n42\n42\ntotal weight\nkilograms"));
}

// A GTK text editor: a menu bar with long menus before the text view, no web area.
TEST_F(AccessibilityDocumentWalkTest, MenusAndToolbarsAreNeverTakenForTheDocument)
{
    const auto titled = [](const QString& role, const QString& title, std::vector<SimElementSetup> children = {}) {
        return element(role, {{AXAttribute::title, AXValue(title)}}, std::move(children));
    };
    std::vector<SimElementSetup> items;
    for (int i = 0; i < 8; ++i) items.push_back(titled(AXRole::menuItem, QStringLiteral("Menu command %1").arg(i)));
    std::vector<SimElementSetup> groupedItems;
    for (int i = 0; i < 6; ++i)
        groupedItems.push_back(titled(AXRole::group, QStringLiteral("Recent file number %1").arg(i)));
    auto menuBar = element(AXRole::menuBar, {},
                           {titled(AXRole::menuItem, QStringLiteral("File"),
                                   {element(AXRole::menu, {}, items)}),
                            titled(AXRole::menuItem, QStringLiteral("Recent"),
                                   {element(AXRole::menu, {}, groupedItems)})});
    auto toolbar = element(AXRole::toolbar, {}, {titled(AXRole::button, QStringLiteral("Save the file now"))});
    const QString paragraph = QStringLiteral("All the rivers run to the sea; yet the sea is not full.");
    auto view = element(AXRole::scrollArea, {},
                        {element(AXRole::textArea, {{AXAttribute::value, AXValue(paragraph)}})});
    SimApplication& app = addApp({menuBar, toolbar, view});

    const auto page = extract(app.pid()).value;

    ASSERT_TRUE(page);
    EXPECT_EQ(page->pageContent, QStringLiteral("Article\n") + paragraph);
}

// An office suite's window: long menus and toolbars, a sidebar and a status bar around the open
// document, whose element is named after the file and holds one paragraph per child.
TEST_F(AccessibilityDocumentWalkTest, AnApplicationsDocumentGivesItsParagraphsAloneAndItsMenusAreNeverRead)
{
    const auto titled = [](const QString& role, const QString& title, std::vector<SimElementSetup> children = {}) {
        return element(role, {{AXAttribute::title, AXValue(title)}}, std::move(children));
    };
    const auto paragraph = [](const QString& text) { return element(AXRole::group, {{AXAttribute::value, AXValue(text)}}); };
    const QStringList paragraphs = {QStringLiteral("Rivers"),
                                    QStringLiteral("Rivers run to the sea, yet the sea is not full."),
                                    QStringLiteral("Morning comes. The heron waits by the cold water. Then it strikes.")};
    const auto officeWindow = [&](int menuItems) {
        std::vector<SimElementSetup> menus;
        for (int m = 0; m < 10; ++m) {
            std::vector<SimElementSetup> items;
            for (int i = 0; i < menuItems; ++i) items.push_back(titled(AXRole::menuItem, QStringLiteral("Command %1.%2").arg(m).arg(i)));
            menus.push_back(titled(AXRole::menu, QStringLiteral("Menu %1").arg(m), std::move(items)));
        }
        std::vector<SimElementSetup> children;
        for (const QString& text : paragraphs) children.push_back(paragraph(text));
        auto document = element(AXRole::textArea,
                                {{AXAttribute::subrole, AXValue(AXSubrole::document)},
                                 {AXAttribute::title, AXValue(QStringLiteral("notes - Office Document"))}},
                                std::move(children));
        std::vector<SimElementSetup> sidebar;
        for (int i = 0; i < 6; ++i) sidebar.push_back(titled(AXRole::staticText, QStringLiteral("Sidebar panel %1").arg(i)));
        return std::vector<SimElementSetup>{
            element(AXRole::menuBar, {}, std::move(menus)),
            element(AXRole::toolbar, {}, {titled(AXRole::button, QStringLiteral("Save the file now"))}),
            element(AXRole::group, {},
                    {element(AXRole::scrollArea, {}, {std::move(document)}), element(AXRole::group, {}, std::move(sidebar))}),
            element(AXRole::group, {}, {element(AXRole::staticText, {{AXAttribute::value, AXValue(QStringLiteral("Page 1 of 3"))}})})};
    };

    SimApplication& small = addApp(officeWindow(1));
    std::int64_t before = small.accessibilityCallCount();
    const auto page = extract(small.pid()).value;
    const std::int64_t smallMenus = small.accessibilityCallCount() - before;
    ASSERT_TRUE(page);
    EXPECT_EQ(page->pageContent, paragraphs.join(QLatin1Char('\n')));
    EXPECT_EQ(page->windowTitle, QStringLiteral("Article"));
    // A walk from above the document (the text around a selection climbs to it) leaves its name out too.
    const auto fromWindow = onWorker([&]() -> std::optional<QString> {
        Accessibility& ax = desktop.accessibility();
        const auto windows = ax.attribute(ax.applicationElement(small.pid()), AXAttribute::windows).elements();
        if (!windows || windows->empty()) return std::nullopt;
        Extractor walker = extractor();
        Extractor::Traversal traversal = walker.newTraversal(Duration(2.0));
        return walker.deepText(windows->front(), 20, traversal);
    }).value;
    ASSERT_TRUE(fromWindow);
    EXPECT_TRUE(fromWindow->contains(paragraphs.join(QLatin1Char('\n')))) << fromWindow->toStdString();
    EXPECT_FALSE(fromWindow->contains(QStringLiteral("Office Document"))) << fromWindow->toStdString();
    desktop.terminate(small.pid());

    SimApplication& large = addApp(officeWindow(500));
    before = large.accessibilityCallCount();
    EXPECT_EQ(extract(large.pid()).value.value_or(PageExtractionResult{}).pageContent, paragraphs.join(QLatin1Char('\n')));
    EXPECT_EQ(large.accessibilityCallCount() - before, smallMenus) << "5,000 menu items cost no message";
}

// An office suite's other documents: slides whose shapes are named for their kind, a sheet whose
// table gives the cells shown as its value, and a note too short for a page. Each is the document
// as it is, its elements' names left out, the window around it never read in its place.
TEST_F(AccessibilityDocumentWalkTest, AnApplicationsSlidesSheetsAndShortNotesGiveTheirValuesAlone)
{
    const auto valued = [](const QString& role, const QString& text) {
        return element(role, {{AXAttribute::value, AXValue(text)}});
    };
    const auto titled = [](const QString& role, const QString& title, std::vector<SimElementSetup> children = {}) {
        return element(role, {{AXAttribute::title, AXValue(title)}}, std::move(children));
    };
    const auto document = [](const QString& title, std::vector<SimElementSetup> children) {
        return element(AXRole::group,
                       {{AXAttribute::subrole, AXValue(AXSubrole::document)}, {AXAttribute::title, AXValue(title)}},
                       std::move(children));
    };
    struct Case {
        const char* what;
        SimElementSetup document;
        QString text;
    };
    const std::vector<Case> cases = {
        {"slides",
         document(QStringLiteral("slides - Office Presentation"),
                  {titled(AXRole::group, QStringLiteral("PageShape: Rivers")),
                   titled(AXRole::group, QStringLiteral("Text Frame "), {valued(AXRole::group, QStringLiteral("Rivers of England"))}),
                   titled(AXRole::group, QStringLiteral("Text Frame "),
                          {valued(AXRole::group, QStringLiteral("Rivers run to the sea, yet the sea is not full.")),
                           valued(AXRole::group, QStringLiteral("The Thames passes the mill."))})}),
         QStringLiteral("Rivers of England\nRivers run to the sea, yet the sea is not full.\nThe Thames passes the mill.")},
        {"a sheet",
         document(QStringLiteral("file:///sheet.ods - Office Spreadsheets"),
                  {element(AXRole::table,
                           {{AXAttribute::title, AXValue(QStringLiteral("Sheet Rivers"))},
                            {AXAttribute::value, AXValue(QStringLiteral("River\tLength\nThames\t346"))}})}),
         QStringLiteral("River\tLength\nThames\t346")},
        {"a short note", document(QStringLiteral("note - Office Document"), {valued(AXRole::group, QStringLiteral("Buy milk."))}),
         QStringLiteral("Buy milk.")},
    };
    for (const auto& c : cases) {
        std::vector<SimElementSetup> sidebar;
        for (int i = 0; i < 8; ++i) sidebar.push_back(titled(AXRole::staticText, QStringLiteral("Sidebar panel number %1").arg(i)));
        SimApplication& app = addApp({element(AXRole::group, {}, {element(AXRole::scrollArea, {}, {c.document}),
                                                                   element(AXRole::group, {}, std::move(sidebar))})});
        const auto page = extract(app.pid()).value;
        ASSERT_TRUE(page) << c.what;
        EXPECT_EQ(page->pageContent, c.text) << c.what;
        desktop.terminate(app.pid());
    }
}

// An office suite opens every document in one process: the document read is the front window's,
// however many more paragraphs another window's document holds.
TEST_F(AccessibilityDocumentWalkTest, TheFrontWindowsDocumentIsReadBeforeAnotherWindowsOfTheSameProcess)
{
    const auto document = [](const QStringList& paragraphs) {
        std::vector<SimElementSetup> children;
        for (const QString& text : paragraphs) children.push_back(element(AXRole::group, {{AXAttribute::value, AXValue(text)}}));
        return element(AXRole::textArea, {{AXAttribute::subrole, AXValue(AXSubrole::document)}}, std::move(children));
    };
    QStringList notes;
    for (int i = 0; i < 40; ++i) notes << QStringLiteral("Note %1 of the long document behind.").arg(i);
    SimWindowSetup behind;
    behind.name = QStringLiteral("notes");
    behind.title = QStringLiteral("notes - Writer");
    behind.children = {document(notes)};
    SimWindowSetup front;
    front.name = QStringLiteral("slides");
    front.title = QStringLiteral("slides - Impress");
    front.focused = true;
    front.children = {document({QStringLiteral("Rivers of England")})};
    SimApplicationSetup setup;
    setup.bundleIdentifier = QStringLiteral("com.example.Office");
    setup.windows = {behind, front};
    SimApplication& app = desktop.addApplication(setup);
    desktop.workspace().activate(app.pid());
    scheduler.runUntilIdle();

    const auto page = extract(app.pid()).value;
    ASSERT_TRUE(page);
    EXPECT_EQ(page->pageContent, QStringLiteral("Rivers of England"));
}

TEST_F(AccessibilityDocumentWalkTest, WebAreasAreWalkedMostChildrenFirstInFoundOrderAmongEquals)
{
    const QString first = textOf(QStringLiteral("first area"), 40);
    const QString second = textOf(QStringLiteral("second area"), 40);
    const QString third = textOf(QStringLiteral("third area"), 40);
    SimApplication& app = addApp({webArea({staticText(first)}), webArea({staticText(second), staticText(QStringLiteral("x"))}),
                                  webArea({staticText(third), staticText(QStringLiteral("y"))})});
    const AXElement application = desktop.accessibility().applicationElement(app.pid());

    const auto order = onWorker([&] {
                           auto reader = extractor();
                           auto traversal = reader.newTraversal(Extractor::pageTextBudget);
                           std::vector<Extractor::WebAreaRoot> roots;
                           std::unordered_set<AXElement> visited;
                           reader.collectWebAreas(application, roots, 15, 0, traversal, visited);
                           Extractor::sortWebAreas(roots);
                           QStringList firstLines;
                           for (const auto& root : roots) {
                               Extractor::WalkLines walk;
                               reader.collectText(root.element, walk, 0, 100, traversal);
                               firstLines << walk.lines.value(0);
                           }
                           return firstLines;
                       }).value;

    EXPECT_EQ(order, (QStringList{second, third, first}));
    EXPECT_EQ(extract(app.pid()).value->pageContent, second + QStringLiteral("\nx"));
}

// The counter is tested on entering an element; each line adds its length and one.
TEST_F(AccessibilityDocumentWalkTest, WalksStopOnceTheirLinesHoldTwoHundredThousandCharacters)
{
    const QString line = textOf(QStringLiteral("row"), 29); // 30 with its line feed
    auto texts = staticText(line);
    texts.repeat = 200;
    auto group = element(AXRole::group, {}, {texts});
    group.repeat = 200;
    SimApplication& app = addApp({element(AXRole::group, {}, {group})});
    const AXElement application = desktop.accessibility().applicationElement(app.pid());

    const auto walk = onWorker([&] {
                          auto reader = extractor();
                          auto traversal = reader.newTraversal(Duration(1000));
                          Extractor::WalkLines lines;
                          reader.collectDeepText(application, lines, 0, 25, traversal);
                          return lines;
                      }).value;

    // "Article" (7 + 1), then rows of 30: after 6,666 rows 199,988, so one more row enters.
    EXPECT_EQ(walk.lines.size(), 1 + 6667);
    EXPECT_EQ(walk.characterCount, 8 + 6667 * 30);
    EXPECT_EQ(walk.lines.back(), line);
}

TEST_F(AccessibilityDocumentWalkTest, VisibleRangeTextAsksForAtMostTwoHundredThousandUnits)
{
    const QString huge = textOf(QStringLiteral("long document"), 300000);
    auto area = webArea({});
    area.name = QStringLiteral("area");
    area.text = SimTextSetup{huge, std::nullopt, std::nullopt, SimTextExposure::stringForRange};
    // A visible range of the wrong type counts as absent.
    area.attributes = {{AXAttribute::visibleCharacterRange, AXValue(QStringLiteral("all of it"))}};
    SimApplication& app = addApp({area});
    const AXElement areaElement = AXElement::make(app.pid(), app.element(QStringLiteral("area")));

    const auto text = onWorker([&] {
                          auto reader = extractor();
                          auto traversal = reader.newTraversal(Duration(5));
                          return reader.visibleRangeText(areaElement, traversal);
                      }).value;

    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 200000);
    EXPECT_EQ(*text, huge.left(200000));
}

// Trees that list an element below itself or under two parents end, each element read once.
TEST_F(AccessibilityDocumentWalkTest, CyclicAndSharedSubtreesAreWalkedOnce)
{
    auto section = element(AXRole::group, {}, {staticText(QStringLiteral("A paragraph about loops.")),
                                                         staticText(QStringLiteral("Another about sharing."))});
    section.name = QStringLiteral("section");
    auto area = webArea({section});
    area.name = QStringLiteral("area");
    SimApplication& app = addApp({area});
    const auto areaId = app.element(QStringLiteral("area"));
    const auto sectionId = app.element(QStringLiteral("section"));
    app.addChildLink(sectionId, areaId);    // the page below its own section
    app.addChildLink(areaId, sectionId);    // the section twice in the page
    app.addChildLink(kSimApplicationElement, sectionId);

    const auto page = extract(app.pid());

    ASSERT_TRUE(page.value);
    EXPECT_EQ(page.value->pageContent, QStringLiteral("A paragraph about loops.\nAnother about sharing."));
    EXPECT_EQ(deadlineNotes(), 0);
}

TEST_F(AccessibilityDocumentWalkTest, AHangMidWalkStopsAtTheDeadlineWithWhatWasCollected)
{
    std::vector<SimElementSetup> paragraphs;
    QStringList all;
    for (int i = 0; i < 40; ++i) {
        all << QStringLiteral("Paragraph %1 of a long page.").arg(i);
        paragraphs.push_back(staticText(all.back()));
    }
    SimApplication& app = addApp({webArea(paragraphs)});
    const auto before = app.accessibilityCallCount();
    ASSERT_TRUE(extract(app.pid()).value);
    const auto callsOfAWholeRead = app.accessibilityCallCount() - before;
    app.hangAfterCalls(callsOfAWholeRead * 3 / 4); // in the text walk, after the root search

    const auto page = extract(app.pid());

    ASSERT_TRUE(page.value);
    const QStringList lines = page.value->pageContent.split(QLatin1Char('\n'));
    EXPECT_GT(lines.size(), 1);
    EXPECT_LT(lines.size(), all.size());
    EXPECT_EQ(lines, all.mid(0, lines.size()));
    // The deadline, then the direct reads of the later passes at one time-out each.
    EXPECT_GE(page.elapsed.count(), 5.0);
    EXPECT_LE(page.elapsed.count(), 5.0 + 6 * 1.0);
    EXPECT_EQ(deadlineNotes(), 1);
}

// The deep-document task's walk ends when its press stops waiting (2.5 s after the key), with
// what it collected, and runs no further pass: the worker is free again.
TEST_F(AccessibilityDocumentWalkTest, AWalkStopsAtItsCallersDeadlineWithWhatWasCollected)
{
    std::vector<SimElementSetup> paragraphs;
    QStringList all;
    for (int i = 0; i < 40; ++i) {
        all << QStringLiteral("Paragraph %1 of a long page.").arg(i);
        paragraphs.push_back(staticText(all.back()));
    }
    SimApplication& app = addApp({webArea(paragraphs)});
    const auto before = app.accessibilityCallCount();
    ASSERT_TRUE(extract(app.pid()).value);
    app.hangAfterCalls((app.accessibilityCallCount() - before) * 3 / 4);

    const Instant callerDeadline = scheduler.clock().now() + Duration(2.5);
    const auto page = onWorker([this, &app, callerDeadline] { return extractor().extractPageText(app.pid(), callerDeadline); });

    ASSERT_TRUE(page.value);
    const QStringList lines = page.value->pageContent.split(QLatin1Char('\n'));
    EXPECT_GT(lines.size(), 1);
    EXPECT_EQ(lines, all.mid(0, lines.size()));
    // The deadline, and at most the one read in flight then (one time-out).
    EXPECT_GE(page.elapsed.count(), 2.5);
    EXPECT_LE(page.elapsed.count(), 2.5 + 1.0);
}

// Wherever the application stops answering (its window's reads, the search for its page, the
// text walk, a later pass), the walk ends with at most the one read in flight past its caller's
// deadline: a read the tree read did not hold costs a whole time-out, and an element asks several.
TEST_F(AccessibilityDocumentWalkTest, WhereverTheApplicationStopsAnsweringTheWalkEndsOneReadPastItsCallersDeadline)
{
    std::vector<SimElementSetup> paragraphs;
    for (int i = 0; i < 40; ++i) paragraphs.push_back(staticText(QStringLiteral("Paragraph %1 of a long page.").arg(i)));
    SimApplication& measured = addApp({webArea(paragraphs)});
    const auto before = measured.accessibilityCallCount();
    ASSERT_TRUE(extract(measured.pid()).value);
    const auto callsOfAWholeRead = measured.accessibilityCallCount() - before;
    desktop.terminate(measured.pid());

    for (std::int64_t answered = 0; answered < callsOfAWholeRead; ++answered) {
        SCOPED_TRACE(answered);
        SimApplication& app = addApp({webArea(paragraphs)});
        app.hangAfterCalls(answered);
        const Instant callerDeadline = scheduler.clock().now() + Duration(2.5);

        const auto page = onWorker([this, &app, callerDeadline] { return extractor().extractPageText(app.pid(), callerDeadline); });

        EXPECT_LE(page.elapsed.count(), 2.5 + 1.0);
        desktop.terminate(app.pid());
    }
}

// One extractor serving two reads at once: the later read's start neither moves the earlier
// read's deadline nor takes over its note.
TEST_F(AccessibilityDocumentWalkTest, ConcurrentReadsKeepTheirOwnDeadlines)
{
    std::vector<SimElementSetup> paragraphs;
    for (int i = 0; i < 40; ++i) paragraphs.push_back(staticText(QStringLiteral("Paragraph %1 of a slow page.").arg(i)));
    SimApplication& slow = addApp({webArea(paragraphs)});
    slow.setLatency(Duration(0.1)); // a whole read would take about 25 s
    SimApplication& fast = addApp({webArea({staticText(textOf(QStringLiteral("fast page"), 40))})});
    auto reader = std::make_shared<Extractor>(extractor());
    const Instant start = scheduler.now();
    const auto read = [this, reader](std::int32_t pid) {
        return runBlocking([this, reader, pid] { return std::make_pair(reader->extractPageText(pid), scheduler.now()); });
    };

    auto slowRead = read(slow.pid());
    scheduler.advance(Duration(3));
    auto fastRead = read(fast.pid());
    ASSERT_TRUE(scheduler.runUntil([&] { return slowRead.isReady() && fastRead.isReady(); }, Duration(100)));

    // Its deadline, the message under way and the two direct reads of the visible-range pass.
    EXPECT_LT((slowRead.result().second - start).count(), 5.5);
    EXPECT_EQ(fastRead.result().first->pageContent, textOf(QStringLiteral("fast page"), 40));
    EXPECT_EQ(deadlineNotes(), 1);
}

// A browser's PDF viewer is a page whose own text holds the viewer's controls beside the PDF's
// pages. Where the page names the text of the document it shows, that text is the document
// (under the page's title and address); a page that names none is read whole.
TEST_F(AccessibilityDocumentWalkTest, APageShowingADocumentOfItsOwnGivesThatDocumentsText)
{
    const QString pdf = QStringLiteral("Notes by the river. Rivers run to the sea.\nThe heron waits by the cold water.");
    const QString viewer = QStringLiteral("Previous Next 2 of 2 Zoom Out Zoom In\n") + pdf;
    auto area = element(AXRole::webArea,
                        {{AXAttribute::value, AXValue(viewer)},
                         {AXAttribute::title, AXValue(QStringLiteral("Herons of the river"))},
                         {AXAttribute::url, AXValue(AXURL{QStringLiteral("http://127.0.0.1/notes.pdf")})}},
                        {element(AXRole::toolbar, {}, {staticText(QStringLiteral("Previous Next 2 of 2"))}), staticText(pdf)});
    area.name = QStringLiteral("page");
    SimApplication& app = addApp({area});
    const AXElement page = onWorker([&] {
        Accessibility& ax = desktop.accessibility();
        const auto front = ax.attribute(ax.applicationElement(app.pid()), AXAttribute::focusedWindow).element();
        return ax.attribute(*front, AXAttribute::children).elements()->front();
    }).value;
    app.setAttribute(app.element(QStringLiteral("window")), AXAttribute::webDocument, AXValue(page));

    for (const auto& [shown, expected] : {std::pair{pdf, pdf}, std::pair{QString(), viewer}}) {
        SCOPED_TRACE(shown.isEmpty() ? "the page is the document" : "the page shows a PDF");
        app.setAttribute(app.element(QStringLiteral("page")), AXAttribute::documentContent, AXValue(shown));
        const auto extracted = extract(app.pid()).value;
        ASSERT_TRUE(extracted);
        EXPECT_EQ(extracted->pageContent, expected);
        EXPECT_EQ(extracted->windowTitle, QStringLiteral("Herons of the river"));
        EXPECT_EQ(extracted->url, QStringLiteral("http://127.0.0.1/notes.pdf"));
    }
}

} // namespace
} // namespace lq
