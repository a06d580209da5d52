// The whole screen-context pipeline on the X display: the window list, each window's
// accessibility text over AT-SPI, the windows' pictures and their recognised text. Two real
// applications (a GTK window with text, our Qt editor); a pop-up of the kind menus and tooltips
// are (override-redirect) over one of them; one of them stopped.

#include "DesktopSupport.h"

#include "base/Scheduler.h"
#include "context/screen/ScreenContextExtractor.h"
#include "platform/AccessibilityNames.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/x11/EwmhWindowList.h"
#include "platform/linux/x11/LinuxWorkspace.h"
#include "platform/linux/recognition/TesseractTextRecognizer.h"
#include "platform/linux/x11/X11ScreenCapture.h"

#include <QFont>
#include <QLabel>

#include <csignal>
#include <memory>

namespace lq {
namespace {

using namespace desktoptest;

constexpr char kEditorText[] = "Ledger of quarterly invoices";

class ScreenContextDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The engines load while the applications start, as the application loads them at launch:
        // a first recognition that loaded its own missed the recognition deadline on two cores.
        recognizer = new TesseractTextRecognizer;
        recognizer->warmUp(3);
        gtk = new RealApp(QStringLiteral("gtk3-widget-factory"), {}, gtkEnvironment());
        editor = new RealApp(QStringLiteral(LQ_TEST_EDITOR), {QStringLiteral("Pipeline editor"), QString::fromLatin1(kEditorText)},
                             qtEnvironment());
        // Side by side, nothing covering anything.
        place(gtk->window(), 0, 0, 640, 700);
        place(editor->window(), 680, 80, 520, 260);
        editor->activate();
        recognizer->awaitWarmUp();
    }
    static void TearDownTestSuite()
    {
        delete editor;
        delete gtk;
        delete recognizer;
    }

    static void place(const QString& window, int x, int y, int width, int height)
    {
        xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), window, QString::number(width), QString::number(height)});
        xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), window, QString::number(x), QString::number(y)});
    }

    ScreenContextDesktop()
    {
        accessibility.setMessagingTimeout(accessibility.systemWideElement(), 1.0);
        ScreenContextExtractor::Dependencies& d = dependencies;
        d.accessibility = &accessibility;
        d.windowList = &windowList;
        d.workspace = &workspace;
        d.screenCapture = &capture;
        d.textRecognizer = recognizer;
        d.scheduler = &scheduler;
        d.preferences = [] { return PreferencesSnapshot{}; };
        d.record = [this](CaptureLimitation::Kind kind, std::optional<QString> detail) {
            notes << CaptureLimitation::rawValue(kind) + QStringLiteral(": ") + detail.value_or(QString());
        };
        extractor = std::make_unique<ScreenContextExtractor>(d);
    }

    /// The screen context with our editor as the target, on the Qt event loop as the application runs it.
    std::optional<VisibleScreenContext> extract()
    {
        notes.clear();
        Task<std::optional<VisibleScreenContext>> task = extractor->extract(editor->pid(), std::nullopt);
        EXPECT_TRUE(waitUntil([&] { return task.isReady(); }, 30));
        return task.isReady() ? task.result() : std::nullopt;
    }

    static const VisibleWindowContext* windowOf(const VisibleScreenContext& context, std::int32_t pid)
    {
        for (const VisibleWindowContext& w : context.windows)
            if (w.processIdentifier == pid) return &w;
        return nullptr;
    }

    static QString snippet(const VisibleWindowContext* w) { return w && w->textSnippet ? *w->textSnippet : QString(); }

    /// The accessibility part of a snippet: what precedes the recognised text.
    static QString accessibilityPart(const QString& text)
    {
        return text.section(QStringLiteral("[OCR_VISIBLE_TEXT]"), 0, 0);
    }
    static QString recognizedPart(const QString& text)
    {
        const qsizetype at = text.indexOf(QLatin1String("[OCR_VISIBLE_TEXT]"));
        return at < 0 ? QString() : text.mid(at);
    }

    QtScheduler scheduler;
    AtspiAccessibility accessibility;
    EwmhWindowList windowList;
    LinuxWorkspace workspace;
    X11ScreenCapture capture{[this](std::int32_t pid) { return workspace.applicationIdentifier(pid); }};
    ScreenContextExtractor::Dependencies dependencies;
    std::unique_ptr<ScreenContextExtractor> extractor;
    QStringList notes;

    static inline TesseractTextRecognizer* recognizer = nullptr;
    static inline RealApp* gtk = nullptr;
    static inline RealApp* editor = nullptr;
};

TEST_F(ScreenContextDesktop, BothWindowsAppearWithTheirText)
{
    std::optional<VisibleScreenContext> context;
    const VisibleWindowContext* gtkWindow = nullptr;
    const VisibleWindowContext* editorWindow = nullptr;
    // The applications register their trees on the accessibility bus in their own time.
    ASSERT_TRUE(waitUntil([&] {
        context = extract();
        gtkWindow = context ? windowOf(*context, gtk->pid()) : nullptr;
        editorWindow = context ? windowOf(*context, editor->pid()) : nullptr;
        return gtkWindow && editorWindow && accessibilityPart(snippet(editorWindow)).contains(QLatin1String(kEditorText))
            && !accessibilityPart(snippet(gtkWindow)).trimmed().isEmpty();
    }, 60)) << snippet(gtkWindow).toStdString() << "\n---\n" << snippet(editorWindow).toStdString() << "\n---\n"
            << notes.join(u'\n').toStdString();
    EXPECT_TRUE(editorWindow->isTargetWindow);
    EXPECT_EQ(editorWindow->windowTitle, QStringLiteral("Pipeline editor"));
    EXPECT_FALSE(gtkWindow->isTargetWindow);
    // The editor's line is there, read or recognised; the GTK window, whose accessibility gave its
    // words, is not recognised again.
    EXPECT_TRUE(recognizedPart(snippet(editorWindow)).contains(QLatin1String("quarterly invoices"))
                || accessibilityPart(snippet(editorWindow)).contains(QLatin1String(kEditorText)))
        << snippet(editorWindow).toStdString();
    if (accessibilityPart(snippet(gtkWindow)).size() >= 200) {
        EXPECT_TRUE(recognizedPart(snippet(gtkWindow)).isEmpty()) << snippet(gtkWindow).toStdString();
    }
}

TEST_F(ScreenContextDesktop, APopUpOverAWindowIsNotReadAsItsText)
{
    // A pop-up (override-redirect, as menus, tooltips and notifications are) over the GTK window.
    QLabel popUp(QStringLiteral("ZEBRA OVERLAY PANEL"), nullptr, Qt::ToolTip);
    QFont font = popUp.font();
    font.setPixelSize(40);
    popUp.setFont(font);
    popUp.setStyleSheet(QStringLiteral("background: white; color: black; padding: 20px"));
    popUp.adjustSize();
    popUp.move(60, 200);
    popUp.show();
    ASSERT_TRUE(waitUntil([&] { return popUp.isVisible() && popUp.windowHandle() && popUp.windowHandle()->isExposed(); }, 10));
    waitUntil([] { return false; }, 0.5); // drawn

    const std::optional<VisibleScreenContext> context = extract();
    ASSERT_TRUE(context);
    const VisibleWindowContext* gtkWindow = windowOf(*context, gtk->pid());
    ASSERT_TRUE(gtkWindow);
    EXPECT_FALSE(snippet(gtkWindow).trimmed().isEmpty())
        << "the rest of the window is still read\n" << notes.join(u'\n').toStdString();
    EXPECT_FALSE(snippet(gtkWindow).contains(QLatin1String("ZEBRA"), Qt::CaseInsensitive)) << snippet(gtkWindow).toStdString();
    EXPECT_FALSE(snippet(gtkWindow).contains(QLatin1String("OVERLAY"), Qt::CaseInsensitive));
}

TEST_F(ScreenContextDesktop, AStoppedApplicationIsListedWhileTheOtherTextArrives)
{
    ASSERT_EQ(::kill(gtk->pid(), SIGSTOP), 0);
    const std::optional<VisibleScreenContext> context = extract();
    ::kill(gtk->pid(), SIGCONT);
    ASSERT_TRUE(context);
    const VisibleWindowContext* gtkWindow = windowOf(*context, gtk->pid());
    const VisibleWindowContext* editorWindow = windowOf(*context, editor->pid());
    ASSERT_TRUE(gtkWindow);
    ASSERT_TRUE(editorWindow);
    // From the window list alone: its title and place, no accessibility text.
    EXPECT_TRUE(gtkWindow->windowTitle && !gtkWindow->windowTitle->isEmpty());
    EXPECT_TRUE(gtkWindow->bounds);
    EXPECT_TRUE(accessibilityPart(snippet(gtkWindow)).trimmed().isEmpty()) << snippet(gtkWindow).toStdString();
    EXPECT_TRUE(snippet(editorWindow).contains(QLatin1String(kEditorText))) << snippet(editorWindow).toStdString();
}

// A window's text read through one bulk tree read is the text the walk gives element by element:
// the same texts in the same order, the same cut, for GTK and Qt windows.
TEST_F(ScreenContextDesktop, TreeReadsGiveTheTextsOfTheWalk)
{
    RealApp demo(QStringLiteral("gtk3-demo-application"), {}, gtkEnvironment());
    place(demo.window(), 0, 420, 600, 360);
    ScreenContextExtractor::Dependencies elementwise = dependencies;
    elementwise.readsTrees = false;
    const ScreenContextExtractor oneByOne(elementwise);
    AXTreeRequest titles;
    titles.maxDepth = ScreenContextExtractor::kWalkMaxDepth;
    titles.maxChildren = ScreenContextExtractor::kWalkMaxChildren;
    titles.attributesFor = [](QStringView) { return QStringList{AXAttribute::title}; };

    struct Case {
        const char* name;
        std::int32_t pid;
        qsizetype budget;
    };
    // The widget factory's whole tree takes the element-by-element walk past its deadline: its
    // first few hundred characters are compared, which also compares where the text is cut.
    const Case cases[] = {
        {"GTK demo application, whole text", demo.pid(), ScreenContextExtractor::kTargetBudget},
        {"Qt editor, whole text", editor->pid(), ScreenContextExtractor::kTargetBudget},
        {"GTK widget factory, cut at 400 characters", gtk->pid(), 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<AXElement> window;
        std::optional<QString> read;
        // Applications register their trees in their own time.
        ASSERT_TRUE(waitUntil([&] {
            window = extractor->findAXWindow(c.pid, std::nullopt);
            read = window ? extractor->windowText(*window, c.budget) : std::nullopt;
            return read.has_value();
        }, 30));
        EXPECT_FALSE(accessibility.readTree(*window, titles, 2.0).isEmpty()) << "the bulk read itself answers";
        notes.clear();
        read = extractor->windowText(*window, c.budget);
        const std::optional<QString> walked = oneByOne.windowText(*window, c.budget);
        ASSERT_TRUE(read && walked);
        EXPECT_EQ(*read, *walked);
        EXPECT_TRUE(notes.isEmpty()) << notes.join(u'\n').toStdString();
    }
}

} // namespace
} // namespace lq
