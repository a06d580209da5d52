// Accessibility over AT-SPI against real applications: the GTK demo (gtk3-widget-factory) and a
// Qt editor of our own, with selections made by synthetic keys through xdotool.

#include "DesktopSupport.h"
#include "platform/AccessibilityNames.h"
#include "support/AccessibilityContract.h"

#include "platform/linux/AtspiAccessibility.h"

#include <future>

#include <signal.h>

namespace lq {
namespace {

using namespace desktoptest;

const QString kEditorText = QStringLiteral("a\U0001F600 bc\nsecond line");

class AtspiAccessibilityTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ax = new AtspiAccessibility;
        gtk = new RealApp(QStringLiteral("gtk3-widget-factory"), {}, gtkEnvironment());
        editor = new RealApp(QStringLiteral(LQ_TEST_EDITOR), {QStringLiteral("Lumenquill test editor"), kEditorText},
                             qtEnvironment());
    }
    static void TearDownTestSuite()
    {
        delete editor;
        delete gtk;
        delete ax;
    }

    // The application element once the application is on the accessibility bus with a window.
    static AXElement appOf(RealApp& app)
    {
        const AXElement element = ax->applicationElement(app.pid());
        waitUntil([&] { return !ax->attribute(element, AXAttribute::windows).elements().value_or(std::vector<AXElement>{}).empty(); },
                  30);
        return element;
    }

    static std::optional<AXElement> textArea(const AXElement& app)
    {
        return findElement(*ax, app, [](const AXElement& e) {
            return ax->attribute(e, AXAttribute::role).string() == AXRole::textArea
                && !ax->attribute(e, AXAttribute::value).string().value_or(QString()).isEmpty();
        });
    }

    static inline AtspiAccessibility* ax = nullptr;
    static inline RealApp* gtk = nullptr;
    static inline RealApp* editor = nullptr;
};

TEST_F(AtspiAccessibilityTest, ListsTheApplicationAndItsWindows)
{
    ASSERT_TRUE(ax->isProcessTrusted());
    const AXElement app = appOf(*gtk);
    EXPECT_EQ(ax->attribute(app, AXAttribute::role).string(), AXRole::application);
    const auto windows = ax->attribute(app, AXAttribute::windows).elements().value_or(std::vector<AXElement>{});
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(ax->attribute(windows.front(), AXAttribute::role).string(), AXRole::window);
    EXPECT_EQ(ax->attribute(windows.front(), AXAttribute::parent).element(), app);
    // Handles made twice for one element are equal.
    EXPECT_EQ(ax->attribute(app, AXAttribute::windows).elements().value_or(std::vector<AXElement>{}).front(), windows.front());

    const auto editorWindows = ax->attribute(appOf(*editor), AXAttribute::windows).elements().value_or(std::vector<AXElement>{});
    ASSERT_EQ(editorWindows.size(), 1u);
    EXPECT_EQ(ax->attribute(editorWindows.front(), AXAttribute::title).string(), QStringLiteral("Lumenquill test editor"));
    EXPECT_EQ(ax->attribute(editorWindows.front(), AXAttribute::subrole).string(), AXSubrole::standardWindow);

    // Nothing to switch on here: the enhanced-interface requests succeed as they are.
    EXPECT_EQ(ax->setAttribute(app, AXAttribute::enhancedUserInterface, AXValue::boolean(true)), AXError::success);
    EXPECT_EQ(ax->setAttribute(app, AXAttribute::manualAccessibility, AXValue::boolean(true)), AXError::success);

    // No such process: absent, not a crash or a hang.
    EXPECT_FALSE(ax->attribute(ax->applicationElement(999999), AXAttribute::role).succeeded());
    EXPECT_EQ(ax->attribute(AXElement(), AXAttribute::role).error(), AXError::illegalArgument);
}

TEST_F(AtspiAccessibilityTest, GtkSelectionMadeWithKeysIsReadBack)
{
    const AXElement app = appOf(*gtk);
    auto view = textArea(app);
    ASSERT_TRUE(view.has_value()) << "no text view with text in the GTK demo";
    const QString value = ax->attribute(*view, AXAttribute::value).string().value_or(QString());

    gtk->activate();
    ASSERT_EQ(ax->setAttribute(*view, AXAttribute::focused, AXValue::boolean(true)), AXError::success);
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+Home"),
             QStringLiteral("shift+Right"), QStringLiteral("shift+Right"), QStringLiteral("shift+Right")});
    ASSERT_TRUE(waitUntil([&] { return ax->attribute(*view, AXAttribute::selectedTextRange).range() == text::Utf16Range{0, 3}; }, 10))
        << "selection: " << ax->attribute(*view, AXAttribute::selectedTextRange).range().value_or(text::Utf16Range{-1, -1}).length;
    EXPECT_EQ(ax->attribute(*view, AXAttribute::selectedText).string(), value.left(3));

    // The focused element, from the application and from the system-wide element.
    EXPECT_EQ(ax->attribute(app, AXAttribute::focusedUIElement).element(), view);
    EXPECT_EQ(ax->focusedApplication(), app);
    EXPECT_EQ(ax->attribute(ax->systemWideElement(), AXAttribute::focusedUIElement).element(), view);

    // The selection's bounds lie inside its window.
    const auto window = ax->attribute(*view, AXAttribute::window).element();
    ASSERT_TRUE(window.has_value());
    const QRectF windowFrame(ax->attribute(*window, AXAttribute::position).point().value_or(QPointF()),
                             ax->attribute(*window, AXAttribute::size).size().value_or(QSizeF()));
    const auto bounds = ax->parameterizedAttribute(*view, AXParameterizedAttribute::boundsForRange, AXValue(text::Utf16Range{0, 3})).rect();
    ASSERT_TRUE(bounds.has_value());
    EXPECT_TRUE(windowFrame.contains(*bounds));

    const auto visible = ax->attribute(*view, AXAttribute::visibleCharacterRange).range();
    ASSERT_TRUE(visible.has_value());
    EXPECT_EQ(visible->location, 0);
    EXPECT_GT(visible->length, 0);
    EXPECT_LE(visible->end(), value.size());

    contract::expectTextElementContract(*ax, app, *view);
}

TEST_F(AtspiAccessibilityTest, QtEditorRangesAreUtf16AfterAnEmoji)
{
    const AXElement app = appOf(*editor);
    auto area = textArea(app);
    ASSERT_TRUE(area.has_value()) << "no text area in the Qt editor";
    EXPECT_EQ(ax->attribute(*area, AXAttribute::value).string(), kEditorText);
    EXPECT_EQ(ax->attribute(*area, AXAttribute::numberOfCharacters).integer(), kEditorText.size());

    // "a", the emoji and the space, then "bc" selected: UTF-16 location 4, not code point 3.
    // Each step is sent again until the accessibility interface shows it: on a loaded machine
    // the editor may not yet take keys right after its activation. Both steps can be repeated.
    const auto keysUntil = [&](const QStringList& keys, const std::function<bool()>& shown) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            editor->activate();
            xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers")} + keys);
            if (waitUntil(shown, 3)) return true;
        }
        return false;
    };
    ASSERT_TRUE(keysUntil({QStringLiteral("ctrl+Home"), QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("Right")},
                          [&] { return ax->attribute(*area, AXAttribute::selectedTextRange).range() == text::Utf16Range{4, 0}; }));
    ASSERT_TRUE(keysUntil({QStringLiteral("shift+End")},
                          [&] { return ax->attribute(*area, AXAttribute::selectedText).string() == QStringLiteral("bc"); }))
        << "selected: " << ax->attribute(*area, AXAttribute::selectedText).string().value_or(QStringLiteral("<none>")).toStdString()
        << " at " << ax->attribute(*area, AXAttribute::selectedTextRange).range().value_or(text::Utf16Range{-1, -1}).location;
    EXPECT_EQ(ax->attribute(*area, AXAttribute::selectedTextRange).range(), (text::Utf16Range{4, 2}));
    EXPECT_EQ(ax->parameterizedAttribute(*area, AXParameterizedAttribute::stringForRange, AXValue(text::Utf16Range{1, 2})).string(),
              QStringLiteral("\U0001F600"));
    EXPECT_EQ(ax->attribute(app, AXAttribute::focusedUIElement).element(), area);

    contract::expectTextElementContract(*ax, app, *area);
}

TEST_F(AtspiAccessibilityTest, HungApplicationCostsAtMostItsTimeOutOnAWorkerThread)
{
    const AXElement app = appOf(*editor);
    auto area = textArea(app);
    ASSERT_TRUE(area.has_value());
    const AXElement gtkApp = appOf(*gtk);
    ASSERT_EQ(ax->setMessagingTimeout(*area, 1.0), AXError::success);

    // A stopped process answers no D-Bus message until it is continued.
    ASSERT_EQ(::kill(editor->pid(), SIGSTOP), 0);
    const auto start = std::chrono::steady_clock::now();
    auto read = std::async(std::launch::async, [&] { return ax->attribute(*area, AXAttribute::value); });
    // The main thread stays free while the worker waits.
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    const AXResult result = read.get();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::kill(editor->pid(), SIGCONT);

    EXPECT_EQ(result.error(), AXError::cannotComplete);
    EXPECT_GE(seconds, 0.9);
    EXPECT_LT(seconds, 3.0); // the time-out, plus scheduling slack
    // Other applications still answer, and the continued one does again.
    EXPECT_EQ(ax->attribute(gtkApp, AXAttribute::role).string(), AXRole::application);
    EXPECT_TRUE(waitUntil([&] { return ax->attribute(*area, AXAttribute::value).string() == kEditorText; }, 10));
}

} // namespace
} // namespace lq
