// Positions placed on the screen: a native Wayland window's elements moved by the window's frame
// from sway's tree or KDE's window list, less the shadow margin its toolkit keeps or plus the
// compositor's decorations, and withheld where the compositor tells no window's place; an X11
// application drawing at a scale multiplied by it, one placing its elements within its window moved by its frame. Applied to positions, frames, sizes, text bounds and tree reads of that
// application only; the placement is read again only after a while.

#include "base/ManualScheduler.h"
#include "platform/AccessibilityNames.h"
#include "platform/linux/wayland/SwayIpc.h"
#include "platform/linux/wayland/WaylandWindowSource.h"
#include "platform/linux/atspi/ScreenPlacedAccessibility.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace lq {
namespace {

constexpr std::int32_t kNative = 40; // a GTK application on Wayland
constexpr std::int32_t kX11 = 41;    // on Xwayland: its positions are the screen's already
constexpr std::int32_t kUnknownProcess = 43; // whose process the bus does not tell

// Every element reports the same window-relative places; the window element (node 1) measures
// its surface, 26 px of shadow around a 1000x600 frame.
class PlacesInWindow final : public Accessibility {
public:
    bool isProcessTrusted() const override { return true; }
    bool isProcessTrustedWithOptions(bool) override { return true; }
    AXElement systemWideElement() override { return AXElement::make(0, AXElement::kSystemWideNode); }
    AXElement applicationElement(std::int32_t pid) override { return AXElement::make(pid, AXElement::kApplicationNode); }
    AXResult attribute(const AXElement& element, QStringView name) override
    {
        if (name == AXAttribute::position && windowAtOrigin && element == windowOf(element)) return AXValue(QPointF(0, 0));
        if (name == AXAttribute::position) return AXValue(QPointF(100, 50));
        if (name == AXAttribute::frame) return AXValue(QRectF(100, 50, 200, 30));
        if (name == AXAttribute::size) return AXValue(element == windowOf(element) ? QSizeF(1052, 652) : QSizeF(200, 30));
        if (name == AXAttribute::window) {
            ++windowWalks;
            return AXValue(windowOf(element));
        }
        if (name == AXAttribute::focusedWindow && namesFocusedWindow && element.node() == AXElement::kApplicationNode)
            return AXValue(windowOf(element));
        if (name == AXAttribute::value) return AXValue(QStringLiteral("text"));
        return AXError::attributeUnsupported;
    }
    AXResult parameterizedAttribute(const AXElement&, QStringView name, const AXValue&) override
    {
        if (name == AXParameterizedAttribute::boundsForRange && rangeFromElementsCorner) return AXValue(QRectF(10, 2, 40, 16));
        if (name == AXParameterizedAttribute::boundsForRange) return AXValue(QRectF(110, 52, 40, 16));
        return AXError::parameterizedAttributeUnsupported;
    }
    AXError setAttribute(const AXElement&, QStringView, const AXValue&) override { return AXError::success; }
    AXError setMessagingTimeout(const AXElement&, double) override { return AXError::success; }
    std::optional<std::int32_t> processIdentifier(const AXElement& element) override
    {
        if (element.ownerPid() == kUnknownProcess) return std::nullopt;
        return element.ownerPid();
    }
    AXTreeSnapshot readTree(const AXElement& root, const AXTreeRequest&, double) override
    {
        AXTreeSnapshot snapshot;
        snapshot.store(root, AXAttribute::position, attribute(root, AXAttribute::position));
        snapshot.store(root, AXAttribute::value, attribute(root, AXAttribute::value));
        return snapshot;
    }

    /// Whether the application element names its focused window.
    bool namesFocusedWindow = false;
    /// Whether the window element stands at the screen's corner (GTK 4 on X11).
    bool windowAtOrigin = false;
    /// Whether text ranges are measured from their element's corner (Konsole's terminal).
    bool rangeFromElementsCorner = false;
    /// How often an element's own window was asked for (a walk up its tree over AT-SPI).
    int windowWalks = 0;

private:
    static AXElement windowOf(const AXElement& element) { return AXElement::make(element.ownerPid(), 1); }
};

TEST(ScreenPlacedAccessibilityTest, ANativeWindowsPlacesMoveByItsFrameLessItsShadowAndNoOtherApplicationsDo)
{
    PlacesInWindow inner;
    ManualScheduler scheduler;
    int treeReads = 0;
    ScreenPlacedAccessibility ax(inner, ScreenPlacedAccessibility::Positions::windowRelative, [&](std::int32_t pid, const QString&) -> std::optional<QRect> {
        ++treeReads;
        if (pid == kNative) return QRect(400, 300, 1000, 600);
        return std::nullopt;
    }, scheduler.clock());

    const AXElement field = AXElement::make(kNative, 7);
    // Frame origin (400, 300) less the (26, 26) margin.
    EXPECT_EQ(ax.attribute(field, AXAttribute::position).point(), QPointF(474, 324));
    EXPECT_EQ(ax.attribute(field, AXAttribute::frame).rect(), QRectF(474, 324, 200, 30));
    EXPECT_EQ(ax.attribute(field, AXAttribute::size).size(), QSizeF(200, 30));
    EXPECT_EQ(ax.attribute(field, AXAttribute::value).string(), QStringLiteral("text"));
    EXPECT_EQ(ax.parameterizedAttribute(field, AXParameterizedAttribute::boundsForRange, AXValue(text::Utf16Range{0, 4})).rect(),
              QRectF(484, 326, 40, 16));
    const AXTreeSnapshot tree = ax.readTree(field, {}, 1.0);
    ASSERT_NE(tree.find(field, AXAttribute::position), nullptr);
    EXPECT_EQ(tree.find(field, AXAttribute::position)->point(), QPointF(474, 324));
    EXPECT_EQ(treeReads, 1) << "the place is read once while it is fresh";

    const AXElement x11Field = AXElement::make(kX11, 7);
    EXPECT_EQ(ax.attribute(x11Field, AXAttribute::position).point(), QPointF(100, 50));

    scheduler.advance(ScreenPlacedAccessibility::kWindowLifetime);
    ax.attribute(field, AXAttribute::position);
    EXPECT_EQ(treeReads, 3) << "read again once stale";
}

// A native element's places are measured by its application's focused window, a few asks away;
// its own window, two asks per level above it, only where the application names none.
TEST(ScreenPlacedAccessibilityTest, ANativeWindowsPlaceIsMeasuredOnItsApplicationsFocusedWindow)
{
    for (const bool named : {true, false}) {
        PlacesInWindow inner;
        inner.namesFocusedWindow = named;
        ManualScheduler scheduler;
        ScreenPlacedAccessibility ax(inner, ScreenPlacedAccessibility::Positions::windowRelative,
                                     [](std::int32_t, const QString&) -> std::optional<QRect> { return QRect(400, 300, 1000, 600); },
                                     scheduler.clock());
        EXPECT_EQ(ax.attribute(AXElement::make(kNative, 7), AXAttribute::position).point(), QPointF(474, 324)) << named;
        EXPECT_EQ(inner.windowWalks, named ? 0 : 1);
    }
}

TEST(ScreenPlacedAccessibilityTest, AnX11ApplicationDrawingAtAScaleIsPlacedInTheScreensPixels)
{
    // The window element reports 1052x652 of its own pixels; at twice that the frame is the screen's.
    PlacesInWindow inner;
    ManualScheduler scheduler;
    QString askedTitle;
    int frameReads = 0;
    const auto axFor = [&](QRect onScreen) {
        return std::make_unique<ScreenPlacedAccessibility>(inner, ScreenPlacedAccessibility::Positions::scaledScreen,
                                                           [&, onScreen](std::int32_t pid, const QString& title) -> std::optional<QRect> {
                                                               ++frameReads;
                                                               askedTitle = title;
                                                               if (pid == kNative) return onScreen;
                                                               return std::nullopt;
                                                           },
                                                           scheduler.clock());
    };
    const AXElement field = AXElement::make(kNative, 7);

    auto doubled = axFor(QRect(0, 0, 2104, 1304));
    EXPECT_EQ(doubled->attribute(field, AXAttribute::position).point(), QPointF(200, 100));
    EXPECT_EQ(doubled->attribute(field, AXAttribute::frame).rect(), QRectF(200, 100, 400, 60));
    EXPECT_EQ(doubled->attribute(field, AXAttribute::size).size(), QSizeF(400, 60));
    EXPECT_EQ(doubled->parameterizedAttribute(field, AXParameterizedAttribute::boundsForRange, AXValue(text::Utf16Range{0, 4})).rect(),
              QRectF(220, 104, 80, 32));
    const AXTreeSnapshot tree = doubled->readTree(field, {}, 1.0);
    ASSERT_NE(tree.find(field, AXAttribute::position), nullptr);
    EXPECT_EQ(tree.find(field, AXAttribute::position)->point(), QPointF(200, 100));
    EXPECT_EQ(frameReads, 1) << "a scale holds for a while";
    scheduler.advance(ScreenPlacedAccessibility::kScaleLifetime);
    doubled->attribute(field, AXAttribute::position);
    EXPECT_EQ(frameReads, 2);

    // The same size on screen (its frame's decorations aside), another application, or sizes that
    // agree on no scale: positions stay as reported.
    for (const QRect& onScreen : {QRect(5, 5, 1052, 672), QRect(0, 0, 2104, 652), QRect(0, 0, 0, 0)}) {
        auto unscaled = axFor(onScreen);
        EXPECT_EQ(unscaled->attribute(field, AXAttribute::frame).rect(), QRectF(100, 50, 200, 30)) << onScreen.width();
    }
    EXPECT_EQ(axFor(QRect(0, 0, 2104, 1304))->attribute(AXElement::make(kX11, 7), AXAttribute::position).point(), QPointF(100, 50));
}

TEST(ScreenPlacedAccessibilityTest, AnX11ApplicationWhoseWindowStandsAtTheCornerIsMovedByItsFrame)
{
    // GTK 4 reports its window element at 0,0 and every element within it, on X11 too: the window
    // manager's frame, 26 px of resize margin beyond the 1052x652 the window reports, places them.
    PlacesInWindow inner;
    inner.windowAtOrigin = true;
    ManualScheduler scheduler;
    QRect onScreen(300, 140, 1000, 600);
    ScreenPlacedAccessibility ax(inner, ScreenPlacedAccessibility::Positions::scaledScreen,
                                 [&](std::int32_t pid, const QString&) -> std::optional<QRect> {
                                     if (pid == kNative) return onScreen;
                                     return std::nullopt;
                                 },
                                 scheduler.clock());
    const AXElement field = AXElement::make(kNative, 7);
    EXPECT_EQ(ax.attribute(field, AXAttribute::frame).rect(), QRectF(374, 164, 200, 30));
    EXPECT_EQ(ax.parameterizedAttribute(field, AXParameterizedAttribute::boundsForRange, AXValue(text::Utf16Range{0, 4})).rect(),
              QRectF(384, 166, 40, 16));
    // Another application's places are its own; a window at the screen's corner is where it says.
    EXPECT_EQ(ax.attribute(AXElement::make(kX11, 7), AXAttribute::position).point(), QPointF(100, 50));
    scheduler.advance(ScreenPlacedAccessibility::kScaleLifetime);
    onScreen = QRect(0, 0, 1000, 600);
    EXPECT_EQ(ax.attribute(field, AXAttribute::frame).rect(), QRectF(100, 50, 200, 30));
}

TEST(ScreenPlacedAccessibilityTest, AScaleIsAQuarterStepBothSidesAgreeOn)
{
    struct Case {
        QSizeF onScreen, reported;
        double scale;
    };
    const Case cases[] = {
        {{1280, 800}, {640, 400}, 2},      // GTK at GDK_SCALE=2, its frame with the manager's decorations
        {{1278, 774}, {640, 400}, 2},      // the client window alone: decorations take a little off
        {{1200, 750}, {800, 500}, 1.5},
        {{1000, 620}, {1000, 600}, 1},     // no scale: a title bar's worth apart
        {{1280, 800}, {1280, 400}, 1},     // the sides disagree
        {{1100, 700}, {1000, 600}, 1},     // below the smallest scale
        {{9000, 5000}, {1000, 600}, 1},    // beyond any screen's scale: sizes of different things
        {{1280, 800}, {0, 0}, 1},
        {{0, 0}, {640, 400}, 1},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ScreenPlacedAccessibility::scaleOf(c.onScreen, c.reported), c.scale)
            << c.onScreen.width() << "x" << c.onScreen.height() << " / " << c.reported.width() << "x" << c.reported.height();
}

TEST(ScreenPlacedAccessibilityTest, SwaysTreeGivesTheFocusedNativeWindowsContentFrame)
{
    const QJsonDocument tree = QJsonDocument::fromJson(R"({"nodes": [{"nodes": [
        {"pid": 40, "shell": "xdg_shell", "focused": false, "rect": {"x": 0, "y": 25, "width": 640, "height": 775},
         "window_rect": {"x": 2, "y": 0, "width": 636, "height": 773}},
        {"pid": 41, "shell": "xwayland", "focused": false, "rect": {"x": 640, "y": 0, "width": 640, "height": 800},
         "window_rect": {"x": 0, "y": 0, "width": 640, "height": 800}}],
      "floating_nodes": [
        {"pid": 40, "shell": "xdg_shell", "focused": true, "rect": {"x": 400, "y": 300, "width": 1000, "height": 600},
         "window_rect": {"x": 0, "y": 0, "width": 1000, "height": 600}}]}]})");
    EXPECT_EQ(swayipc::nativeWindowFrame(tree, 40), QRect(400, 300, 1000, 600));
    EXPECT_EQ(swayipc::nativeWindowFrame(tree, 41), std::nullopt) << "an Xwayland window is placed right already";
    EXPECT_EQ(swayipc::nativeWindowFrame(tree, 42), std::nullopt);
}

TEST(ScreenPlacedAccessibilityTest, ANativeWindowWhosePlaceNoOneTellsGivesNoPositionsButItsSizesAndText)
{
    PlacesInWindow inner;
    ManualScheduler scheduler;
    ScreenPlacedAccessibility ax(inner, ScreenPlacedAccessibility::Positions::windowRelative,
                                 [&](std::int32_t pid, const QString&) -> ScreenPlacedAccessibility::WindowPlace {
                                     if (pid == kNative) return ScreenPlacedAccessibility::WindowPlace::unplaced();
                                     return {};
                                 },
                                 scheduler.clock());
    const AXElement field = AXElement::make(kNative, 7);
    EXPECT_FALSE(ax.attribute(field, AXAttribute::position).succeeded());
    EXPECT_FALSE(ax.attribute(field, AXAttribute::frame).succeeded());
    EXPECT_FALSE(ax.parameterizedAttribute(field, AXParameterizedAttribute::boundsForRange, AXValue(text::Utf16Range{0, 4})).succeeded());
    EXPECT_EQ(ax.attribute(field, AXAttribute::size).size(), QSizeF(200, 30));
    EXPECT_EQ(ax.attribute(field, AXAttribute::value).string(), QStringLiteral("text"));
    const AXTreeSnapshot tree = ax.readTree(field, {}, 1.0);
    ASSERT_NE(tree.find(field, AXAttribute::position), nullptr);
    EXPECT_FALSE(tree.find(field, AXAttribute::position)->succeeded());
    ASSERT_NE(tree.find(field, AXAttribute::value), nullptr);
    EXPECT_EQ(tree.find(field, AXAttribute::value)->string(), QStringLiteral("text"));
    // An application on Xwayland keeps its places.
    EXPECT_EQ(ax.attribute(AXElement::make(kX11, 7), AXAttribute::position).point(), QPointF(100, 50));
    // An element whose process is not told may be a native window's: no position either.
    EXPECT_FALSE(ax.attribute(AXElement::make(kUnknownProcess, 7), AXAttribute::position).succeeded());
}

TEST(ScreenPlacedAccessibilityTest, AWindowsOriginLiesOutByItsShadowOrInByTheCompositorsDecorations)
{
    struct Case {
        QSizeF frame;
        std::optional<QSizeF> reported;
        QPointF offset;
    };
    const Case cases[] = {
        {{1000, 600}, QSizeF(1052, 652), {-26, -26}}, // GTK's shadow around the frame
        {{1000, 600}, QSizeF(1000, 600), {0, 0}},     // the frame is the window
        {{1004, 630}, QSizeF(1000, 600), {2, 28}},    // KWin's border of 2 and a 26 px title bar
        {{1000, 629}, QSizeF(1000, 600), {0, 29}},    // a title bar and no borders
        {{1000, 900}, QSizeF(1000, 600), {0, 0}},     // too far apart: different things measured
        {{1000, 600}, QSizeF(1200, 600), {0, 0}},
        {{1000, 600}, std::nullopt, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScreenPlacedAccessibility::contentOffset(c.frame, c.reported), c.offset)
            << c.frame.width() << "x" << c.frame.height() << " / " << (c.reported ? c.reported->width() : -1);
}

// KWin's own measure of a native window's surface: positions start at its corner, whatever the
// decorations around it; a text range measured from its element's corner is moved by it, and one
// that would stand wholly outside the window it belongs to was measured from elsewhere and is not
// given, while the elements' own places still are.
TEST(ScreenPlacedAccessibilityTest, ASurfaceKWinMeasuresPlacesItsTextAtItsCornerAndTextOutsideItIsNotGiven)
{
    struct Case {
        QRect surface;
        std::optional<QRectF> textBounds; // none: not given
    };
    const Case cases[] = {
        {QRect(563, 332, 793, 452), QRectF(673, 384, 40, 16)}, // Konsole under Breeze: a 37 px title bar above
        {QRect(0, 0, 793, 452), QRectF(110, 52, 40, 16)},      // at the screen's corner
        {QRect(563, 332, 40, 30), std::nullopt},               // the range lies beyond the window's edge
    };
    for (const bool fromElementsCorner : {false, true})
        for (const Case& c : cases) {
            PlacesInWindow inner;
            // Konsole measures its text from its terminal's corner (100, 50 in its window): the
            // same range, moved by the element's corner, stands where the window measure puts it.
            inner.rangeFromElementsCorner = fromElementsCorner;
            ManualScheduler scheduler;
            ScreenPlacedAccessibility ax(inner, ScreenPlacedAccessibility::Positions::windowRelative,
                                         [&](std::int32_t pid, const QString&) -> ScreenPlacedAccessibility::WindowPlace {
                                             if (pid == kNative) return ScreenPlacedAccessibility::WindowPlace::ofSurface(c.surface);
                                             return {};
                                         },
                                         scheduler.clock());
            const AXElement field = AXElement::make(kNative, 7);
            EXPECT_EQ(ax.attribute(field, AXAttribute::position).point(), QPointF(c.surface.topLeft()) + QPointF(100, 50));
            const AXResult bounds =
                ax.parameterizedAttribute(field, AXParameterizedAttribute::boundsForRange, AXValue(text::Utf16Range{0, 4}));
            EXPECT_EQ(bounds.rect(), c.textBounds)
                << c.surface.x() << "," << c.surface.y() << " " << c.surface.width() << (fromElementsCorner ? " from the element's corner" : "");
        }
}

// KWin's window list: the process's window of that title, else its first shown one; minimised or
// unplaced windows and other processes' none.
TEST(ScreenPlacedAccessibilityTest, TheCompositorsWindowListGivesTheProcesssShownWindowByTitle)
{
    struct Listed final : WaylandWindowSource {
        std::vector<WaylandWindow> list;
        Availability availability() const override { return Availability::here(); }
        std::vector<WaylandWindow> windows() const override { return list; }
        std::vector<WaylandWindow> knownWindows() const override { return list; }
    } source;
    const auto window = [](std::int32_t pid, const char* title, std::optional<QRect> bounds, bool minimized = false) {
        WaylandWindow w;
        w.processIdentifier = pid;
        w.title = QString::fromLatin1(title);
        w.bounds = bounds;
        w.minimized = minimized;
        return w;
    };
    source.list = {window(kNative, "Hidden", QRect(0, 0, 10, 10), true), window(kNative, "Unplaced", std::nullopt),
                   window(kNative, "Notes", QRect(50, 60, 700, 500)), window(kNative, "Draft", QRect(400, 300, 1000, 600)),
                   window(kX11, "Other", QRect(1, 1, 5, 5))};
    EXPECT_EQ(source.frameOf(kNative, QStringLiteral("Draft")), QRect(400, 300, 1000, 600));
    EXPECT_EQ(source.frameOf(kNative, QStringLiteral("Gone")), QRect(50, 60, 700, 500));
    EXPECT_EQ(source.frameOf(kNative, QString()), QRect(50, 60, 700, 500));
    EXPECT_EQ(source.frameOf(kNative, QStringLiteral("Hidden")), QRect(50, 60, 700, 500));
    EXPECT_EQ(source.frameOf(42, QStringLiteral("Draft")), std::nullopt);
}

} // namespace
} // namespace lq
