// Accessibility over AT-SPI against real applications: the GTK demo (gtk3-widget-factory) and a
// Qt editor of our own, with selections made by synthetic keys through xdotool.

#include "DesktopSupport.h"
#include "platform/AccessibilityNames.h"
#include "support/AccessibilityContract.h"

#include "platform/linux/atspi/AtspiAccessibility.h"

#include <QEventLoop>

#include <atomic>
#include <thread>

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

// Runs `jobs` on threads of their own while the Qt event loop runs on the main thread, as in
// the application: nothing of the accessibility traffic may depend on (or be taken by) that loop.
void runWithEventLoop(const std::vector<std::function<void()>>& jobs)
{
    QEventLoop loop;
    std::atomic<int> left{int(jobs.size())};
    std::vector<std::thread> threads;
    for (const auto& job : jobs) {
        threads.emplace_back([&, job] {
            job();
            if (--left == 0) QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
    }
    loop.exec();
    for (auto& thread : threads) thread.join();
}

TEST_F(AtspiAccessibilityTest, MixedReadsFromSeveralThreadsWhileTheMainLoopRuns)
{
    const AXElement gtkApp = appOf(*gtk);
    const AXElement editorApp = appOf(*editor);
    auto gtkView = textArea(gtkApp);
    auto editorArea = textArea(editorApp);
    ASSERT_TRUE(gtkView && editorArea);
    const QString gtkText = ax->attribute(*gtkView, AXAttribute::value).string().value_or(QString());
    // Short time-outs: a reply taken by the wrong loop shows as a failed read, not a slow one.
    for (const AXElement& e : {gtkApp, editorApp, *gtkView, *editorArea}) ax->setMessagingTimeout(e, 1.0);

    std::atomic<int> failures{0};
    const auto reads = [&](int thread) {
        return [&, thread] {
            for (int i = 0; i < 50; ++i) {
                const bool onGtk = (i + thread) % 2 == 0;
                const AXElement& app = onGtk ? gtkApp : editorApp;
                const AXElement& area = onGtk ? *gtkView : *editorArea;
                bool ok = true;
                switch (i % 5) {
                case 0: ok = ax->attribute(app, AXAttribute::role).string() == AXRole::application; break;
                case 1: ok = ax->attribute(area, AXAttribute::value).string() == (onGtk ? gtkText : kEditorText); break;
                case 2: ok = ax->attribute(area, AXAttribute::selectedTextRange).range().has_value(); break;
                case 3: ok = !ax->attribute(app, AXAttribute::windows).elements().value_or(std::vector<AXElement>{}).empty(); break;
                case 4: ok = ax->attribute(area, AXAttribute::window).element().has_value(); break;
                }
                if (!ok) ++failures;
            }
        };
    };
    runWithEventLoop({reads(0), reads(1), reads(2), reads(3)});
    EXPECT_EQ(failures.load(), 0) << "of 200 reads";
}

TEST_F(AtspiAccessibilityTest, StoppedApplicationCostsOnlyItsOwnReads)
{
    const AXElement app = appOf(*editor);
    auto area = textArea(app);
    ASSERT_TRUE(area.has_value());
    const AXElement gtkApp = appOf(*gtk);
    auto gtkView = textArea(gtkApp);
    ASSERT_TRUE(gtkView.has_value());
    ASSERT_EQ(ax->setMessagingTimeout(*area, 3.0), AXError::success);
    ASSERT_EQ(ax->setMessagingTimeout(*gtkView, 1.0), AXError::success);

    // A stopped process answers no D-Bus message until it is continued.
    ASSERT_EQ(::kill(editor->pid(), SIGSTOP), 0);
    std::atomic<bool> stoppedReadSent{false};
    std::atomic<bool> stoppedReadDone{false};
    std::atomic<int> healthyBeforeTheStoppedGaveUp{0};
    std::atomic<int> healthyFailures{0};
    AXResult stoppedResult(AXError::noValue);
    runWithEventLoop({
        [&] {
            stoppedReadSent = true;
            stoppedResult = ax->attribute(*area, AXAttribute::value);
            stoppedReadDone = true;
        },
        [&] {
            while (!stoppedReadSent) std::this_thread::yield();
            for (int i = 0; i < 20; ++i) {
                if (!ax->attribute(*gtkView, AXAttribute::value).string()) ++healthyFailures;
                if (!stoppedReadDone) ++healthyBeforeTheStoppedGaveUp;
            }
        },
    });
    EXPECT_EQ(stoppedResult.error(), AXError::cannotComplete);
    EXPECT_EQ(healthyFailures.load(), 0);
    // The healthy application's reads never queued behind the stopped one's.
    EXPECT_EQ(healthyBeforeTheStoppedGaveUp.load(), 20);

    // Now known not to answer, it holds one reading thread at most: of nine reads with long
    // time-outs one probes it and the others give up at once.
    const AXElement patient = ax->applicationElement(editor->pid());
    ASSERT_EQ(ax->setMessagingTimeout(patient, 60.0), AXError::success);
    std::atomic<int> gaveUp{0};
    std::atomic<int> answered{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 9; ++i) {
        readers.emplace_back([&] {
            if (ax->attribute(patient, AXAttribute::role).string()) ++answered;
            else ++gaveUp;
        });
    }
    EXPECT_TRUE(waitUntil([&] { return gaveUp.load() == 8; }, 20)) << gaveUp.load() << " gave up";
    ::kill(editor->pid(), SIGCONT);
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(answered.load(), 1) << "the probe is answered once the application runs again";
    EXPECT_TRUE(waitUntil([&] { return ax->attribute(*area, AXAttribute::value).string() == kEditorText; }, 10));
}

TEST_F(AtspiAccessibilityTest, HandleTableStaysWithinItsCapacityAndForgetsEndedApplications)
{
    // Visits up to `budget` elements breadth first; their children get handles too.
    auto walk = [](AtspiAccessibility& reader, const AXElement& app, int budget) {
        int visited = 0;
        findElement(reader, app, [&](const AXElement&) { return ++visited >= budget; }, budget);
        return visited;
    };
    const AXElement gtkApp = appOf(*gtk);

    AtspiAccessibility capped(120);
    EXPECT_GE(walk(capped, gtkApp, 600), 200) << "the GTK demo has far more elements than the table holds";
    EXPECT_LE(capped.elementTableSize(), 120u);
    const auto windows = capped.attribute(gtkApp, AXAttribute::windows).elements().value_or(std::vector<AXElement>{});
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(capped.attribute(windows.front(), AXAttribute::role).string(), AXRole::window) << "new handles still read";

    // An application that ends loses its elements within a few new ones (here every 25), long
    // before they would be the least recently used; the table then holds what one that never
    // met the application holds.
    AtspiAccessibility withEnded(400);
    AtspiAccessibility without(400);
    auto other = std::make_unique<RealApp>(QStringLiteral(LQ_TEST_EDITOR),
                                           QStringList{QStringLiteral("Ending editor"), kEditorText}, qtEnvironment());
    const AXElement otherApp = withEnded.applicationElement(other->pid());
    ASSERT_TRUE(waitUntil([&] { return !withEnded.attribute(otherApp, AXAttribute::windows).elements().value_or(std::vector<AXElement>{}).empty(); },
                          30));
    walk(withEnded, otherApp, 20);
    ASSERT_GT(withEnded.elementTableSize(), 5u);
    other.reset();
    walk(withEnded, gtkApp, 60);
    walk(without, gtkApp, 60);
    EXPECT_EQ(withEnded.elementTableSize(), without.elementTableSize());
}

TEST_F(AtspiAccessibilityTest, HiddenElementsAreThoseNotShown)
{
    const AXElement app = appOf(*gtk);
    auto view = textArea(app);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(ax->attribute(*view, AXAttribute::hidden).boolean(), false);
    // The GTK demo has pages behind its notebook tabs and closed menus: some element is hidden.
    const auto hidden = findElement(*ax, app, [](const AXElement& e) { return ax->attribute(e, AXAttribute::hidden).boolean() == true; });
    EXPECT_TRUE(hidden.has_value());
}

} // namespace
} // namespace lq
