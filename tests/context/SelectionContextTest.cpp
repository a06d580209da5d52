#include "context/ActiveApplicationContext.h"
#include "context/ExtractionMethod.h"
#include "context/SelectionContext.h"
#include "context/screen/VisibleScreenContext.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using Kind = CaptureLimitation::Kind;

TEST(ExtractionMethod, WritesItsRawValues)
{
    const std::vector<std::pair<ExtractionMethod, QString>> cases{
        {ExtractionMethod::jsInjection, "js_injection"}, {ExtractionMethod::axTree, "ax_tree"},
        {ExtractionMethod::clipboard, "clipboard"},      {ExtractionMethod::scrollCapture, "scroll_capture"},
        {ExtractionMethod::httpFetch, "http_fetch"}};
    for (const auto& [method, raw] : cases)
        EXPECT_EQ(rawValue(method), raw);
    EXPECT_EQ(rawValue(ContextSurface::selection), "selection");
    EXPECT_EQ(rawValue(ContextSurface::page), "page");
}

TEST(ActiveApplicationContext, IsEmptyOnlyWithoutNameBundleAndProcess)
{
    EXPECT_TRUE((ActiveApplicationContext{QString(""), std::nullopt, std::nullopt}.isEmpty()));
    EXPECT_TRUE((ActiveApplicationContext{QString(""), QString(""), std::nullopt}.isEmpty()));
    EXPECT_FALSE((ActiveApplicationContext{QString(""), std::nullopt, 0}.isEmpty()));
    EXPECT_FALSE((ActiveApplicationContext{QString("Mail"), std::nullopt, std::nullopt}.isEmpty()));
    EXPECT_FALSE((ActiveApplicationContext{std::nullopt, QString("com.x"), std::nullopt}.isEmpty()));
}

TEST(VisibleWindowBounds, DescriptionKeepsSignsWithoutPadding)
{
    EXPECT_EQ((VisibleWindowBounds{-1440, 0, 800, 600}.description()), "x=-1440, y=0, w=800, h=600");
}

TEST(VisibleWindowContext, BlankSnippetIsNoSnippet)
{
    VisibleWindowContext window;
    EXPECT_FALSE(window.hasTextSnippet());
    window.textSnippet = QStringLiteral("  \n");
    EXPECT_FALSE(window.hasTextSnippet());
    window.textSnippet = QStringLiteral(" \u2003x\n");
    EXPECT_TRUE(window.hasTextSnippet());
}

TEST(SelectionContext, WithDeepDocumentDropsOnlyTheTier3NoteAndReplacesTheDocument)
{
    SelectionContext context;
    context.selectedText = QStringLiteral("x");
    context.limitations = {{Kind::tier3Skipped}, {Kind::ocrFailed, QStringLiteral("d")}, {Kind::tier3Skipped},
                           {Kind::ocrFailed, QStringLiteral("d")}};
    const SelectionContext first = context.withDeepDocument({QStringLiteral("one x"), ExtractionMethod::axTree});
    EXPECT_EQ(first.limitations, (std::vector<CaptureLimitation>{{Kind::ocrFailed, QStringLiteral("d")},
                                                                 {Kind::ocrFailed, QStringLiteral("d")}}));
    EXPECT_EQ(first.deepDocument->text, "one x");
    EXPECT_EQ(context.limitations.size(), 4u); // the original is unchanged

    const SelectionContext second = first.withDeepDocument({QStringLiteral("two"), ExtractionMethod::httpFetch});
    EXPECT_EQ(second.deepDocument->text, "two");
    EXPECT_EQ(second.deepDocument->source, ExtractionMethod::httpFetch);

    EXPECT_TRUE(SelectionContext{}.withDeepDocument({}).limitations.empty());
}

// A window's menus walked for the document (a GTK editor's menu bar) hold no selected paragraph.
TEST(SelectionContext, AWalkedDocumentWithoutTheSelectionIsNoDocument)
{
    SelectionContext context;
    context.selectedText = QStringLiteral("rivers run\nto the sea");
    context.limitations = {{Kind::tier3Skipped}};
    const QString menus = QStringLiteral("File\nNew\nOpen…\nSave\nEdit\nUndo\nRedo");
    const QString paragraph = QStringLiteral("All the rivers run to the sea; yet the sea is not full.");
    struct Case {
        DeepDocumentContext document;
        bool taken;
    };
    const Case cases[] = {
        {{menus, ExtractionMethod::axTree}, false},
        {{paragraph, ExtractionMethod::axTree}, true}, // whitespace-normalised match
        {{menus, ExtractionMethod::jsInjection}, true},
        {{menus, ExtractionMethod::httpFetch}, true},
    };
    for (const auto& c : cases) {
        const SelectionContext settled = context.withDeepDocument(c.document);
        EXPECT_EQ(settled.deepDocument.has_value(), c.taken) << c.document.text.toStdString();
        EXPECT_EQ(settled.limitations.empty(), c.taken);
    }
}

// The document header names the document: the page's own title where the document carries
// one, the window's otherwise; the window's address unless it has none.
TEST(SelectionContext, TheDocumentIsNamedByItsOwnTitleElseTheWindows)
{
    SelectionContext context;
    context.selectedText = QStringLiteral("the sea");
    context.windowTitle = QStringLiteral("Rivers — Mozilla Firefox");
    const QString page = QStringLiteral("All the rivers run to the sea; yet the sea is not full.");
    struct Case {
        const char* name;
        std::optional<DeepDocumentContext> document;
        std::optional<QString> title;
    };
    const Case cases[] = {
        {"no document", std::nullopt, QStringLiteral("Rivers — Mozilla Firefox")},
        {"a page with its title", DeepDocumentContext{page, ExtractionMethod::axTree, std::nullopt, QStringLiteral("Rivers")},
         QStringLiteral("Rivers")},
        {"a fetched page without one", DeepDocumentContext{page, ExtractionMethod::httpFetch}, QStringLiteral("Rivers — Mozilla Firefox")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SelectionContext settled = c.document ? context.withDeepDocument(*c.document) : context;
        EXPECT_EQ(settled.tieredAssemblyInput(std::nullopt).windowTitle, c.title);
    }
}

} // namespace
} // namespace lq
