/*
 * Tests for ContextSnapshot, which is built from a SelectionContext or a PageContext through
 * forSelection or forPage. The tests check its confidence, its chosen extraction method and the
 * JSON that jsonDictionary emits with and without captured text. Every snapshot reads time from a
 * ManualScheduler clock, so timestamps and stage durations are fixed. The tests also cover
 * pageConfidence on its own, the extraction-method table for selections, and how nearbyText cuts
 * long surrounding text into a window. Lengths in diagnostics are counted with
 * text::characterCount, so combining marks and joined emoji count as single characters.
 */
#include "base/ManualScheduler.h"
#include "context/ContextSnapshot.h"
#include "support/TextFixtures.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace lq {
namespace {

using testing::filler;

using Kind = CaptureLimitation::Kind;

// Builds one window that has every identifying field filled. The empty bundle identifier lets
// tests confirm that empty strings are left out of the JSON, and the caller's snippet lets them
// check that text appears only when asked for.
VisibleWindowContext windowWithSnippet(QString snippet)
{
    VisibleWindowContext window;
    window.processIdentifier = 77;
    window.windowID = 9;
    window.appName = QStringLiteral("Notes");
    window.windowTitle = QStringLiteral("List");
    window.bundleIdentifier = QString("");
    window.bounds = VisibleWindowBounds{-1440, 0, 800, 600};
    window.zOrder = 1;
    window.textSnippet = std::move(snippet);
    return window;
}

class ContextSnapshotTest : public ::testing::Test {
protected:
    // The wall time carries 450 ms, which the serialized timestamp drops because it is written to
    // whole seconds in UTC.
    ManualScheduler scheduler{Instant{1000.0}, QDateTime(QDate(2026, 1, 5), QTime(14, 3, 27, 450), Qt::UTC)};

    // A selection whose only surroundings are an application name and the clipboardOnlySelection
    // limitation. "twelve chars" is exactly 12 characters, which the diagnostics assertions rely
    // on.
    SelectionContext clipboardSelection() const
    {
        SelectionContext context;
        context.selectedText = QStringLiteral("twelve chars");
        context.activeApplication = ActiveApplicationContext{QStringLiteral("Preview"), std::nullopt, std::nullopt};
        context.limitations = {CaptureLimitation(Kind::clipboardOnlySelection)};
        return context;
    }
};

TEST_F(ContextSnapshotTest, ClipboardSelectionWithoutSurroundings)
{
    // With no question passed, the output has no questionLength, and it still carries an assembled
    // context whose header names the clipboard source.
    const ContextSnapshot snapshot = ContextSnapshot::forSelection(clipboardSelection(), std::nullopt, scheduler.clock());
    EXPECT_DOUBLE_EQ(snapshot.confidence, 0.51);
    const QJsonObject json = snapshot.jsonDictionary(false);
    EXPECT_EQ(json["surface"].toString(), "selection");
    EXPECT_EQ(json["extractionMethod"].toString(), "clipboard");
    EXPECT_EQ(json["timestamp"].toString(), "2026-01-05T14:03:27Z");
    EXPECT_EQ(json["activeApplication"].toObject(), (QJsonObject{{"name", "Preview"}}));
    EXPECT_FALSE(json.contains("visibleScreenContext"));
    // The JSON has no windowTitle because the helper never sets one. Selection text is left out
    // because jsonDictionary is called with false.
    EXPECT_FALSE(json.contains("windowTitle"));
    EXPECT_FALSE(json.contains("selection"));
    EXPECT_FALSE(json.contains("assembledContext"));

    const QJsonObject diagnostics = json["diagnostics"].toObject();
    EXPECT_EQ(diagnostics["selectedTextLength"].toInt(), 12);
    EXPECT_FALSE(diagnostics.contains("fullTextLength"));
    EXPECT_FALSE(diagnostics.contains("pageContentLength"));
    EXPECT_FALSE(diagnostics.contains("questionLength"));
    EXPECT_FALSE(diagnostics.contains("qualityScore"));
    // The diagnostic booleans and counts are present even when they are false or zero, unlike the
    // length fields, which are omitted when their source is absent.
    EXPECT_EQ(diagnostics["hasVisibleScreenContext"], false);
    EXPECT_EQ(diagnostics["visibleWindowCount"].toInt(), 0);
    EXPECT_EQ(diagnostics["wasScrollCaptured"], false);
    EXPECT_EQ(diagnostics["limitations"].toArray(), QJsonArray{"clipboardOnlySelection"});
    EXPECT_EQ(diagnostics["tier1Length"].toInt(), 12);
    EXPECT_EQ(diagnostics["tier3DocumentLength"].toInt(), 0);
    EXPECT_EQ(diagnostics["assembledContextLength"].toInt(), text::characterCount(*snapshot.assembledContext));
    // Assembly time comes from the fixed clock, which does not advance, so it reads 0.
    EXPECT_EQ(diagnostics["tierDurationsMs"].toObject(), (QJsonObject{{"assemblyMs", 0}}));
    EXPECT_TRUE(snapshot.assembledContext->contains(QStringLiteral("source=clipboard]")));
}

TEST_F(ContextSnapshotTest, SelectionConfidenceRules)
{
    SelectionContext context = clipboardSelection();
    context.fullText = filler(500);
    context.windowTitle = QStringLiteral("Doc");
    context.url = QStringLiteral("file:///doc");
    // Adding surrounding text, a window title and a URL to the clipboard selection raises its
    // confidence from 0.51 to 0.92.
    EXPECT_DOUBLE_EQ(ContextSnapshot::forSelection(context, std::nullopt, scheduler.clock()).confidence, 0.92);

    SelectionContext windowsOnly;
    windowsOnly.selectedText = QStringLiteral("x");
    windowsOnly.visibleScreenContext = VisibleScreenContext{};
    windowsOnly.visibleScreenContext->windows = {VisibleWindowContext{}, VisibleWindowContext{}, VisibleWindowContext{}};
    // Three default windows and no other surroundings give 0.72.
    EXPECT_DOUBLE_EQ(ContextSnapshot::forSelection(windowsOnly, std::nullopt, scheduler.clock()).confidence, 0.72);

    // An application whose name and bundle identifier are empty strings leaves confidence
    // unchanged. Setting processIdentifier, even to 0, raises it to 0.78, so a present identifier
    // counts while empty strings do not.
    windowsOnly.activeApplication = ActiveApplicationContext{QString(""), QString(""), std::nullopt};
    EXPECT_DOUBLE_EQ(windowsOnly.confidence(true), 0.72);
    windowsOnly.activeApplication->processIdentifier = 0;
    EXPECT_DOUBLE_EQ(windowsOnly.confidence(true), 0.78);
}

// The request body's assembly is handed to its snapshot: the snapshot must read exactly what a
// snapshot that assembles and counts for itself reads, for large texts with several characters
// per place, and report the handed assembly's time.
TEST_F(ContextSnapshotTest, SnapshotOfAGivenAssemblyMatchesOneThatAssemblesItself)
{
    // The combining accent and the joined emoji give more UTF-16 units than characters. The tests
    // can then show that a handed assembly and a self-made one count characters the same way.
    QString paragraph = QStringLiteral("Press export e\u0301 \U0001F468\u200D\U0001F469 and the cookie: ");
    QString document;
    // The document grows until it reaches 300000 UTF-16 units. Each paragraph is tagged with the
    // current size, so no two paragraphs are identical.
    while (document.size() < 300000)
        document += paragraph + QString::number(document.size()) + QStringLiteral("\n\n");
    SelectionContext selection;
    selection.selectedText = QStringLiteral("Press export e\u0301");
    // QString::left counts UTF-16 units, so the surrounding text is the first 250000 units, and
    // longerSurroundings below takes the whole document.
    selection.fullText = document.left(250000);
    selection.selectionRange = text::CharacterRange{200, 5};
    selection.deepDocument = DeepDocumentContext{document, ExtractionMethod::jsInjection, QStringLiteral("https://x"),
                                                 std::nullopt, 0.8};
    selection.tierDurationsMs[stage::assemblyMs] = 99; // replaced by the assembly's own time
    SelectionContext longerSurroundings = selection;
    longerSurroundings.fullText = document;
    for (const SelectionContext& context : {selection, longerSurroundings}) {
        SelectionAssembly assembly = context.assemble(QStringLiteral("export"), scheduler.clock());
        // A snapshot built from a handed assembly must produce the same with-text JSON as one that
        // assembles itself for the same question.
        EXPECT_EQ(ContextSnapshot::forSelection(context, QStringLiteral("export"), assembly, scheduler.clock())
                      .jsonDictionary(true),
                  ContextSnapshot::forSelection(context, QStringLiteral("export"), scheduler.clock()).jsonDictionary(true));
        // Overwriting the assembly's time proves that the diagnostics read it from the handed
        // assembly rather than measuring again.
        assembly.milliseconds = 37;
        const QJsonObject diagnostics = ContextSnapshot::forSelection(context, std::nullopt, assembly, scheduler.clock())
                                            .jsonDictionary(false)["diagnostics"]
                                            .toObject();
        EXPECT_EQ(diagnostics["tierDurationsMs"].toObject(), (QJsonObject{{"assemblyMs", 37}}));
    }

    PageContext page;
    page.pageContent = document;
    PageAssembly pageAssembly = page.assemble(QStringLiteral("cookie"), scheduler.clock());
    EXPECT_EQ(ContextSnapshot::forPage(page, QStringLiteral("cookie"), pageAssembly, scheduler.clock()).jsonDictionary(true),
              ContextSnapshot::forPage(page, QStringLiteral("cookie"), scheduler.clock()).jsonDictionary(true));
    // The page assembly's content has one element per character, so its size matches the character
    // count rather than QString::size.
    EXPECT_EQ(pageAssembly.pageContent->size(), text::characterCount(document));
}

TEST(PageConfidence, FollowsQualityOrMethodAndUrl)
{
    // With no quality score, confidence depends on the method and on the URL flag. With a score,
    // the result follows the score: 0.1 is raised to 0.2, 0.99 is held at 0.98 and 0.5 stays 0.5.
    EXPECT_DOUBLE_EQ(pageConfidence(ExtractionMethod::httpFetch, std::nullopt, true), 0.65);
    EXPECT_DOUBLE_EQ(pageConfidence(ExtractionMethod::jsInjection, 0.1, true), 0.2);
    EXPECT_DOUBLE_EQ(pageConfidence(ExtractionMethod::jsInjection, 0.99, false), 0.98);
    EXPECT_DOUBLE_EQ(pageConfidence(ExtractionMethod::clipboard, 0.5, false), 0.5);
    const std::vector<std::tuple<ExtractionMethod, double, double>> table{
        {ExtractionMethod::jsInjection, 0.85, 0.9},   {ExtractionMethod::axTree, 0.65, 0.7},
        {ExtractionMethod::clipboard, 0.45, 0.5},     {ExtractionMethod::scrollCapture, 0.75, 0.8},
        {ExtractionMethod::httpFetch, 0.6, 0.65}};
    // In every row the URL flag adds 0.05, for example jsInjection going from 0.85 to 0.9.
    for (const auto& [method, without, with] : table) {
        EXPECT_EQ(pageConfidence(method, std::nullopt, false), without);
        EXPECT_EQ(pageConfidence(method, std::nullopt, true), with);
    }
}

TEST_F(ContextSnapshotTest, PageSnapshotCarriesPageFigures)
{
    PageContext page;
    // "e" plus a combining accent, then "t", the precomposed é, a space and "page" make 8
    // characters in 9 UTF-16 units. This is why pageContentLength reads 8.
    page.pageContent = QStringLiteral("e\u0301t\u00E9 page");
    page.extractionMethod = ExtractionMethod::scrollCapture;
    page.wasScrollCaptured = true;
    page.qualityScore = 0.7;
    page.url = QStringLiteral("https://example.com");
    page.tierDurationsMs = {{stage::pageCaptureMs, 412}, {stage::screenContextMs, 30}};
    const ContextSnapshot snapshot = ContextSnapshot::forPage(page, QStringLiteral("what?"), scheduler.clock());
    // A page that has a quality score takes that score, 0.7, as its confidence.
    EXPECT_DOUBLE_EQ(snapshot.confidence, 0.7);
    const QJsonObject json = snapshot.jsonDictionary(true);
    EXPECT_EQ(json["surface"].toString(), "page");
    // The extraction method is written in snake case in the JSON.
    EXPECT_EQ(json["extractionMethod"].toString(), "scroll_capture");
    EXPECT_EQ(json["pageContent"].toString(), page.pageContent);
    EXPECT_FALSE(json.contains("selection"));
    EXPECT_FALSE(json.contains("nearbyText"));
    const QJsonObject diagnostics = json["diagnostics"].toObject();
    EXPECT_EQ(diagnostics["pageContentLength"].toInt(), 8);
    EXPECT_EQ(diagnostics["questionLength"].toInt(), 5);
    EXPECT_EQ(diagnostics["wasScrollCaptured"], true);
    EXPECT_EQ(diagnostics["qualityScore"].toDouble(), 0.7);
    EXPECT_FALSE(diagnostics.contains("selectedTextLength"));
    // A page snapshot omits limitations, while a selection snapshot lists them even when none
    // apply.
    EXPECT_FALSE(diagnostics.contains("limitations"));
    // Stage durations copied from the page keep their values, and assemblyMs is added beside them.
    EXPECT_EQ(diagnostics["tierDurationsMs"].toObject(),
              (QJsonObject{{"pageCaptureMs", 412}, {"screenContextMs", 30}, {"assemblyMs", 0}}));
}

TEST_F(ContextSnapshotTest, ApplicationAndWindowsAreSentWithoutText)
{
    PageContext page;
    // Empty-string application fields and a screen context with no windows are both dropped, so
    // hasVisibleScreenContext stays false even though the object is set.
    page.activeApplication = ActiveApplicationContext{QString(""), QString(""), std::nullopt};
    page.visibleScreenContext = VisibleScreenContext{};
    QJsonObject json = ContextSnapshot::forPage(page, std::nullopt, scheduler.clock()).jsonDictionary(true);
    EXPECT_FALSE(json.contains("activeApplication"));
    EXPECT_FALSE(json.contains("visibleScreenContext"));
    EXPECT_EQ(json["diagnostics"].toObject()["hasVisibleScreenContext"], false);

    // The process identifier alone is enough to emit activeApplication, with that one key.
    page.activeApplication->processIdentifier = 501;
    page.visibleScreenContext->targetProcessIdentifier = 501;
    page.visibleScreenContext->activeApplicationName = QStringLiteral("Notes");
    page.visibleScreenContext->targetBundleIdentifier = QString("");
    page.visibleScreenContext->windows = {windowWithSnippet(QStringLiteral("private words"))};
    const ContextSnapshot snapshot = ContextSnapshot::forPage(page, std::nullopt, scheduler.clock());
    json = snapshot.jsonDictionary(false);
    EXPECT_EQ(json["activeApplication"].toObject(), (QJsonObject{{"processIdentifier", 501}}));
    // The window's empty bundle identifier is omitted. isTargetWindow is false here, since the
    // window's process 77 differs from the target process 501. Without text, the snippet is
    // replaced by hasTextSnippet.
    const QJsonObject expectedWindow{{"processIdentifier", 77}, {"zOrder", 1},       {"isTargetWindow", false},
                                     {"isFocusedWindow", false}, {"hasTextSnippet", true}, {"windowID", 9},
                                     {"appName", "Notes"},       {"windowTitle", "List"},
                                     {"bounds", QJsonObject{{"x", -1440}, {"y", 0}, {"width", 800}, {"height", 600}}}};
    EXPECT_EQ(json["visibleScreenContext"].toObject(),
              (QJsonObject{{"visibleWindowCount", 1},
                           {"windows", QJsonArray{expectedWindow}},
                           {"targetProcessIdentifier", 501},
                           {"activeApplicationName", "Notes"}}));
    EXPECT_EQ(json["diagnostics"].toObject()["visibleWindowCount"].toInt(), 1);
    // The serialized bytes are searched directly, so the snippet cannot appear anywhere in the
    // text-free output, not only under its own key.
    const QByteArray sent = QJsonDocument(json).toJson();
    EXPECT_FALSE(sent.contains("private words"));

    const QJsonObject withText = snapshot.jsonDictionary(true);
    EXPECT_EQ(withText["visibleScreenContext"].toObject()["windows"].toArray()[0].toObject()["textSnippet"].toString(),
              "private words");
    // With text, the snippet is sent both in the window entry and inside the assembled context.
    EXPECT_TRUE(withText["assembledContext"].toString().contains(QStringLiteral("private words")));
}

TEST_F(ContextSnapshotTest, SelectionSnapshotReportsTierFiguresAndTextOnlyWhenAsked)
{
    SelectionContext context;
    context.selectedText = QStringLiteral("Tunnelling lets particles cross barriers.");
    context.fullText = QStringLiteral("Chapter 2\n\nTunnelling lets particles cross barriers. It explains alpha decay.");
    context.windowTitle = QStringLiteral("physics.txt");
    // Duplicate limitations are both kept, and the detail string does not appear in the emitted
    // array.
    context.limitations = {CaptureLimitation(Kind::ocrFailed), CaptureLimitation(Kind::ocrFailed, QString("again"))};
    // The deep document's 5 characters are shorter than the 77 characters of surrounding text. The
    // method therefore stays axTree, while pageContentLength still reports 5.
    context.deepDocument = DeepDocumentContext{QStringLiteral("short"), ExtractionMethod::jsInjection};
    context.tierDurationsMs = {{stage::selectionReadMs, 12}};
    const ContextSnapshot snapshot = ContextSnapshot::forSelection(context, QString(""), scheduler.clock());
    EXPECT_EQ(snapshot.extractionMethod, ExtractionMethod::axTree);
    const QJsonObject json = snapshot.jsonDictionary(true);
    EXPECT_EQ(json["selection"].toString(), context.selectedText);
    EXPECT_EQ(json["nearbyText"].toString(), *context.fullText);
    const QJsonObject diagnostics = json["diagnostics"].toObject();
    EXPECT_EQ(diagnostics["fullTextLength"].toInt(), 77);
    EXPECT_EQ(diagnostics["pageContentLength"].toInt(), 5);
    // An empty question is present, so questionLength appears as 0 instead of being omitted.
    EXPECT_EQ(diagnostics["questionLength"].toInt(), 0);
    EXPECT_EQ(diagnostics["tier3DocumentLength"].toInt(), 109);
    EXPECT_EQ(diagnostics["limitations"].toArray(), (QJsonArray{"ocrFailed", "ocrFailed"}));
    EXPECT_EQ(diagnostics["hasPriorityWindow"], false);
    EXPECT_EQ(diagnostics["tierDurationsMs"].toObject(), (QJsonObject{{"selectionReadMs", 12}, {"assemblyMs", 0}}));
    EXPECT_EQ(json["confidence"].toDouble(), 0.78);
}

// One row of the extraction-method table. name becomes the test's suffix, and an absent deepText
// means no deep document is set.
struct MethodCase {
    const char* name;
    std::optional<QString> fullText;
    std::optional<QString> deepText;
    ExtractionMethod expected;
};

class SelectionExtractionMethod : public ::testing::TestWithParam<MethodCase> {};

TEST_P(SelectionExtractionMethod, FollowsTheDocumentChoice)
{
    // This scheduler uses its default constructor, since only the method is checked.
    ManualScheduler scheduler;
    SelectionContext context;
    context.selectedText = QStringLiteral("s");
    context.fullText = GetParam().fullText;
    if (GetParam().deepText)
        context.deepDocument = DeepDocumentContext{*GetParam().deepText, ExtractionMethod::httpFetch};
    EXPECT_EQ(ContextSnapshot::forSelection(context, std::nullopt, scheduler.clock()).extractionMethod, GetParam().expected);
}

// A deep document is chosen only when its text is strictly longer than the surrounding text, so
// "xyz" against "abc" stays axTree. An empty deep text with no surroundings falls back to
// clipboard.
INSTANTIATE_TEST_SUITE_P(
    Table, SelectionExtractionMethod,
    ::testing::Values(MethodCase{"FullTextOnly", QString("abc"), std::nullopt, ExtractionMethod::axTree},
                      MethodCase{"Nothing", std::nullopt, std::nullopt, ExtractionMethod::clipboard},
                      MethodCase{"DeepNotLonger", QString("abc"), QString("xyz"), ExtractionMethod::axTree},
                      MethodCase{"DeepLonger", QString("abc"), QString("wxyz"), ExtractionMethod::httpFetch},
                      MethodCase{"DeepOnlyEmpty", std::nullopt, QString(""), ExtractionMethod::clipboard},
                      MethodCase{"DeepOnly", std::nullopt, QString("d"), ExtractionMethod::httpFetch}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NearbyText, IsWholeUpTo198000CharactersThenAWindow)
{
    SelectionContext context;
    context.selectedText = QStringLiteral("needle");
    // Missing or empty surrounding text yields no nearby text at all.
    EXPECT_EQ(context.nearbyText(), std::nullopt);
    context.fullText = QString("");
    EXPECT_EQ(context.nearbyText(), std::nullopt);

    // Exactly 198000 characters is still returned whole.
    context.fullText = filler(198000);
    EXPECT_EQ(context.nearbyText(), context.fullText);

    // Found literally: 5000 characters before it, 12000 after, "..." on cut ends.
    context.fullText = filler(100000) + "needle" + filler(98000 - 5, u'y');
    ASSERT_EQ(text::characterCount(*context.fullText), 198001);
    EXPECT_EQ(context.nearbyText(), "..." + filler(5000) + "needle" + filler(12000, u'y') + "...");

    // A valid range wins over the search; an invalid one is ignored.
    context.selectionRange = text::CharacterRange{0, 6};
    // A range at offset 0 has nothing before it, so there is no leading ellipsis. The window is
    // the 6 range characters and 12000 after them, then "...".
    EXPECT_EQ(context.nearbyText(), filler(12006) + "...");
    // The range would end at 198006, past the 198001 characters, so it is ignored. The search then
    // finds the needle and gives 3 + 5000 + 6 + 12000 + 3 characters.
    context.selectionRange = text::CharacterRange{198000, 6};
    EXPECT_EQ(context.nearbyText()->size(), 5000 + 6 + 12000 + 6);

    // Not found: the first 198000 characters, no ellipses.
    context.selectionRange.reset();
    context.selectedText = QStringLiteral("absent");
    // Without a match or a range, the text is cut to its first 198000 characters with no ellipses.
    EXPECT_EQ(context.nearbyText(), context.fullText->left(198000));
}

} // namespace
} // namespace lq
