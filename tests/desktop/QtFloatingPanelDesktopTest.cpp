// The application's own floating panel on the real X11 desktop (Xvfb and a window manager): it
// shows without taking the focus from the active window, even when made key, and takes it only
// from the user's press on its card; it stays above a normal window that is raised and activated,
// and only its card takes the mouse. Without a compositor the window's bounding shape is the
// card's rounded outline, so the margin shows the window beneath; with one (picom) the window is
// translucent and unshaped, and a compositor that starts or stops while the panel shows is
// followed. Escape with the pointer on a card reaches the application's key monitors while
// another application keeps the keyboard. Panels stay out of the taskbar and pager while the
// application's other windows are listed there, also when shown again. The wheel scrolls a long text to its end with the pointer resting over the gaps
// between lines.

#include "DesktopSupport.h"

#include "platform/VirtualKeys.h"
#include "platform/linux/qt/QtFloatingPanels.h"
#include "platform/linux/x11/LinuxActivationPolicy.h"
#include "ui/ScrollView.h"
#include "ui/ViewHostWindow.h"
#include "ui/Views.h"

#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

namespace lq {
namespace {

using namespace desktoptest;

// An ordinary application window in one plain colour that counts the presses it receives.
class ColouredWindow : public QRasterWindow {
public:
    int presses = 0;
    int escapes = 0;
    static constexpr QRgb colour = qRgb(0, 160, 0);

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void keyPressEvent(QKeyEvent* event) override { escapes += event->key() == Qt::Key_Escape; }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), QColor(colour)); }
};

Window activeWindow(Display* display)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window active = None;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0, 1,
                           False, XA_WINDOW, &type, &format, &count, &after, &data)
            == Success
        && data && count == 1)
        active = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    return active;
}

// The window's bounding region as rectangles in its own pixels.
std::vector<QRect> boundingRegion(Display* display, WId window)
{
    const XserverRegion region = XFixesCreateRegionFromWindow(display, Window(window), WindowRegionBounding);
    int count = 0;
    XRectangle bounds{};
    XRectangle* rects = XFixesFetchRegionAndBounds(display, region, &count, &bounds);
    std::vector<QRect> out;
    for (int i = 0; i < count; ++i) out.emplace_back(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    if (rects) XFree(rects);
    XFixesDestroyRegion(display, region);
    return out;
}

bool regionContains(const std::vector<QRect>& region, QPoint p)
{
    return std::ranges::any_of(region, [&](const QRect& r) { return r.contains(p); });
}

QRect extents(const std::vector<QRect>& region)
{
    QRect all;
    for (const QRect& r : region) all |= r;
    return all;
}

QRgb screenPixel(QPoint p)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixel(0, 0);
}

bool compositorRuns(Display* display)
{
    return XGetSelectionOwner(display, XInternAtom(display, "_NET_WM_CM_S0", False)) != None;
}

// A compositor started for one test and stopped by its own process at the end.
class Compositor {
public:
    Compositor() { process_.start(QStringLiteral("picom"), {QStringLiteral("--backend"), QStringLiteral("xrender")}); }
    ~Compositor() { stop(); }
    void stop()
    {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(1000);
    }

private:
    QProcess process_;
};

// A panel at (100, 100) in X coordinates whose dark card occupies (140, 140) to (620, 216), its
// outline and input region set as an answer panel sets them.
struct CardPanel {
    explicit CardPanel(QtFloatingPanels& panels)
        : made(panels.createPanel([this] {
              ui::View card = ui::View(ui::Rectangle().fill(ui::Color::gray(0.2)))
                                  .frame(480, 76)
                                  .onTapGesture([this] { ++cardTaps; });
              return ui::View(card.padding(ui::EdgeInsets{40, 40, 0, 0}))
                  .frame({.maxWidth = ui::infinity, .maxHeight = ui::infinity, .alignment = ui::Alignment::topLeading()});
          })),
          panel(static_cast<QtFloatingPanel&>(*made))
    {
        const double primaryHeight = QGuiApplication::primaryScreen()->geometry().height();
        panel.setFrame(QRectF(100, primaryHeight - 100 - 664, 560, 664));
        const QRectF card(40, 664 - 40 - 76, 480, 76);
        panel.setInputRegion(card);
        panel.setVisibleOutline(PanelOutline{card, 22});
        panel.orderFront();
    }

    int cardTaps = 0;
    std::unique_ptr<FloatingPanel> made;
    QtFloatingPanel& panel;
};

class QtFloatingPanelDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        behind.setGeometry(0, 0, 1000, 760);
        behind.show();
        behind.requestActivate();
        ASSERT_TRUE(waitUntil([&] { return behind.isExposed() && behind.isActive(); }, 10));
    }
    void TearDown() override
    {
        if (display) XCloseDisplay(display);
    }
    void settle() { waitUntil([] { return false; }, 0.5); }

    Display* display = nullptr;
    ColouredWindow behind;
};

// The window manager's states of `window` that keep it out of the taskbar and the pager.
std::pair<bool, bool> outOfTaskbarAndPager(Display* display, WId window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::pair<bool, bool> out{false, false};
    if (XGetWindowProperty(display, Window(window), XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &after, &data)
            == Success
        && data) {
        const auto* atoms = reinterpret_cast<const unsigned long*>(data);
        out.first = std::find(atoms, atoms + count, XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False)) != atoms + count;
        out.second = std::find(atoms, atoms + count, XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False)) != atoms + count;
    }
    if (data) XFree(data);
    return out;
}

// The settings window (or the wizard) makes the application a regular one, listed in the taskbar
// with every window it shows: the panels are never among them, neither those shown while it is
// listed nor one shown again after the window manager dropped its states.
TEST_F(QtFloatingPanelDesktop, StaysOutOfTheTaskbarAndPagerWhileTheApplicationIsListedAndWhenShownAgain)
{
    LinuxActivationPolicy policy(ActivationPolicy::accessory);
    QtFloatingPanels panels;
    CardPanel shownBefore(panels);
    ASSERT_TRUE(waitUntil([&] { return shownBefore.panel.window().isExposed(); }, 10));
    policy.setActivationPolicy(ActivationPolicy::regular);
    CardPanel shownWhileListed(panels);
    ASSERT_TRUE(waitUntil([&] { return shownWhileListed.panel.window().isExposed(); }, 10));
    const std::pair both{true, true};
    for (CardPanel* card : {&shownBefore, &shownWhileListed}) {
        settle(); // the policy's requests reach the window manager
        EXPECT_EQ(outOfTaskbarAndPager(display, card->panel.window().winId()), both);
    }
    EXPECT_TRUE(waitUntil([&] { return outOfTaskbarAndPager(display, behind.winId()) == std::pair{false, false}; }, 10))
        << "the application's own window is listed";

    for (int round = 0; round < 2; ++round) {
        shownWhileListed.panel.orderOut();
        ASSERT_TRUE(waitUntil([&] { return !shownWhileListed.panel.window().isExposed(); }, 10));
        shownWhileListed.panel.orderFront();
        ASSERT_TRUE(waitUntil([&] { return shownWhileListed.panel.window().isExposed(); }, 10));
        settle();
        EXPECT_EQ(outOfTaskbarAndPager(display, shownWhileListed.panel.window().winId()), both) << "shown again, round " << round;
    }
}

TEST_F(QtFloatingPanelDesktop, TakesNoFocusUntilTheUserPressesTheCardAndLetsMarginClicksThrough)
{
    QtFloatingPanels panels;
    CardPanel card(panels);
    QtFloatingPanel& panel = card.panel;
    int becameKey = 0;
    panel.onBecameKey = [&] { ++becameKey; };
    ASSERT_TRUE(waitUntil([&] { return panel.window().isExposed(); }, 10));
    settle();
    EXPECT_TRUE(behind.isActive()) << "showing the panel takes no focus";
    EXPECT_FALSE(panel.isKey());

    // A finished answer asks for the keyboard: the user's window stays the active one.
    panel.makeKey();
    settle();
    EXPECT_EQ(activeWindow(display), Window(behind.winId()));
    EXPECT_TRUE(behind.isActive());
    EXPECT_FALSE(panel.isKey());

    // The normal window raised and activated again stays below the panel; the transparent margin
    // below the card lets the click through to it.
    behind.raise();
    behind.requestActivate();
    settle();
    click({300, 500});
    EXPECT_TRUE(waitUntil([&] { return behind.presses == 1; }, 5));
    EXPECT_EQ(card.cardTaps, 0);
    EXPECT_EQ(activeWindow(display), Window(behind.winId()));

    // The user's press on the card: the card takes it and the panel the keyboard.
    click({300, 170});
    ASSERT_TRUE(waitUntil([&] { return card.cardTaps == 1; }, 5)) << "the card is on top";
    EXPECT_EQ(behind.presses, 1);
    EXPECT_TRUE(waitUntil([&] { return panel.isKey(); }, 5)) << "the press gives it the focus";
    EXPECT_TRUE(waitUntil([&] { return becameKey >= 1; }, 5));
    panel.orderOut();
}

TEST_F(QtFloatingPanelDesktop, WithoutACompositorOnlyTheCardsOutlineIsDrawnAndACompositorIsFollowed)
{
    ASSERT_FALSE(compositorRuns(display)) << "the session starts without a compositor";
    QtFloatingPanels panels;
    EXPECT_FALSE(panels.isCompositing());
    CardPanel card(panels);
    const WId window = card.panel.window().winId();
    ASSERT_TRUE(waitUntil([&] { return card.panel.window().isExposed(); }, 10));
    settle();

    // The bounding shape is the card's rounded outline: (40, 40) to (520, 116) in the window.
    std::vector<QRect> shape = boundingRegion(display, window);
    EXPECT_EQ(extents(shape), QRect(40, 40, 480, 76));
    EXPECT_TRUE(regionContains(shape, {280, 78}));
    EXPECT_FALSE(regionContains(shape, {41, 41})) << "the rounded corner is cut";
    EXPECT_TRUE(regionContains(shape, {40, 78})) << "the straight edge is not";

    // On screen: the window beneath shows in the margin and at the corner, the card inside.
    EXPECT_EQ(screenPixel({300, 500}), ColouredWindow::colour);
    EXPECT_EQ(screenPixel({141, 141}), ColouredWindow::colour);
    EXPECT_NE(screenPixel({300, 170}), ColouredWindow::colour);

    // The window has an alpha channel all along, for whenever a compositor blends it.
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, Window(window), &attributes));
    EXPECT_EQ(attributes.depth, 32) << "an ARGB window";
    EXPECT_FALSE(card.panel.content().environment().get<ui::ShadowsShown>()) << "shadows would be cut away";

    // A compositor starts: the window is whole again and its transparent margin blends.
    {
        Compositor compositor;
        ASSERT_TRUE(waitUntil([&] { return compositorRuns(display) && panels.isCompositing(); }, 10));
        EXPECT_TRUE(waitUntil([&] { return extents(boundingRegion(display, window)) == QRect(0, 0, 560, 664); }, 5));
        EXPECT_TRUE(waitUntil([&] { return screenPixel({300, 500}) == ColouredWindow::colour; }, 5))
            << "the margin shows what lies beneath";
        EXPECT_NE(screenPixel({300, 170}), ColouredWindow::colour);
        EXPECT_TRUE(card.panel.content().environment().get<ui::ShadowsShown>());
        compositor.stop();
    }
    // It leaves: the outline is back.
    ASSERT_TRUE(waitUntil([&] { return !panels.isCompositing(); }, 10));
    EXPECT_TRUE(waitUntil([&] { return extents(boundingRegion(display, window)) == QRect(40, 40, 480, 76); }, 5));
    card.panel.orderOut();
}

TEST_F(QtFloatingPanelDesktop, EscapeWithThePointerOnACardReachesTheLocalMonitorsWhileAnotherWindowIsKey)
{
    QtFloatingPanels panels;
    std::vector<std::uint64_t> escapes; // the flags of each Escape the monitors saw
    const std::uint64_t token = panels.addLocalKeyMonitor([&](const KeyEvent& event) -> std::optional<KeyEvent> {
        if (event.keyCode != VirtualKey::escape) return event;
        escapes.push_back(event.flags);
        return std::nullopt;
    });
    CardPanel card(panels);
    ASSERT_TRUE(waitUntil([&] { return card.panel.window().isExposed(); }, 10));
    settle();
    ASSERT_TRUE(behind.isActive());

    xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("170")});
    settle();
    // (Option+Escape is openbox's own "lower window" binding here, so only Escape is tried.)
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(waitUntil([&] { return escapes.size() == 1; }, 5));
    EXPECT_EQ(escapes, (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(behind.escapes, 0);
    EXPECT_TRUE(behind.isActive()) << "the user's window keeps the keyboard";

    // Off the card Escape is the user's application's again.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("500")});
    settle();
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(waitUntil([&] { return behind.escapes == 1; }, 5));
    EXPECT_EQ(escapes.size(), 1u);
    panels.removeLocalKeyMonitor(token);
    card.panel.orderOut();
}

TEST_F(QtFloatingPanelDesktop, SixtyWheelNotchesScrollALongAnswerToItsEndWithoutMovingThePointer)
{
    QtFloatingPanels panels;
    auto made = panels.createPanel([] {
        std::vector<ui::View> lines;
        for (int i = 0; i < 120; ++i)
            lines.push_back(ui::Text(QStringLiteral("Line %1 of a long answer").arg(i)).frame(440, 20));
        lines.push_back(ui::View(ui::Color::clear()).frame(10, 1).accessibilityIdentifier(QStringLiteral("end")));
        ui::View column = ui::VStack(0, ui::HorizontalAlignment::leading(), std::move(lines));
        ui::View scroll = ui::View(ui::ScrollView(column)).frame(480, 500).accessibilityIdentifier(QStringLiteral("scroll"));
        return ui::View(scroll.padding(ui::EdgeInsets{40, 40, 0, 0}))
            .frame({.maxWidth = ui::infinity, .maxHeight = ui::infinity, .alignment = ui::Alignment::topLeading()});
    });
    auto& panel = static_cast<QtFloatingPanel&>(*made);
    const double primaryHeight = QGuiApplication::primaryScreen()->geometry().height();
    panel.setFrame(QRectF(100, primaryHeight - 100 - 664, 560, 664));
    panel.setInputRegion(QRectF(40, 664 - 40 - 500, 480, 500));
    panel.orderFront();
    ASSERT_TRUE(waitUntil([&] { return panel.window().isExposed(); }, 10));
    settle();

    xdotool({QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("400")});
    settle();
    // 60 notches in bursts, as a user's wheel turns; the pointer never moves.
    for (int burst = 0; burst < 6; ++burst) {
        xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("10"), QStringLiteral("--delay"),
                 QStringLiteral("20"), QStringLiteral("5")});
        waitUntil([] { return false; }, 0.2);
    }
    const auto atEnd = [&] {
        panel.content().update();
        const auto end = panel.content().frameOf(QStringLiteral("end"));
        const auto scroll = panel.content().frameOf(QStringLiteral("scroll"));
        return end && scroll && end->bottom() <= scroll->bottom() + 0.5;
    };
    EXPECT_TRUE(waitUntil(atEnd, 5)) << "120 lines of 20 points are 1,900 points beyond the view: 48 notches";
    panel.orderOut();
}

} // namespace
} // namespace lq
