#include "panel/OverlayPlacementEngine.h"

#include <gtest/gtest.h>

#include <vector>

using namespace lq;
using Dir = PanelGrowthDirection;

namespace {

class FixedScreens final : public Screens {
public:
    explicit FixedScreens(std::vector<Screen> screens = {}) : list(std::move(screens)) {}

    std::vector<Screen> list;
    std::optional<std::size_t> mainIndex = 0;

    std::vector<Screen> screens() const override { return list; }
    std::optional<Screen> mainScreen() const override
    {
        return mainIndex && *mainIndex < list.size() ? std::optional(list[*mainIndex]) : std::nullopt;
    }
    QPointF mouseLocation() const override { return {}; }
};

Screen screen(QRectF frame, QRectF visible, const char* name)
{
    return {frame, visible, 1.0, QString::fromLatin1(name)};
}

/// The worked example's display: 1440 x 900 with a 25-point menu bar.
FixedScreens laptop()
{
    return FixedScreens({screen({0, 0, 1440, 900}, {0, 0, 1440, 875}, "built-in")});
}

AnchorContext selection(QRectF rect, QPointF mouse = {700, 450})
{
    return {rect, std::nullopt, mouse, {}};
}

/// The card of a placement, recovered from its window frame.
QRectF cardOf(const PanelPlacement& p)
{
    const QRectF& w = p.windowFrame;
    const double top = p.direction == Dir::down ? w.y() + w.height() - 40 : w.y() + 64 + p.fit;
    return {w.x() + 40, top - p.fit, 480, p.fit};
}

TEST(OverlayPlacementEngine, WorkedExampleFirstAndSecondPanel)
{
    const FixedScreens screens = laptop();
    const AnchorContext anchor = selection({200, 500, 300, 20});

    const auto first = OverlayPlacementEngine::placePanel(screens, 76, anchor, {}, {});
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (PanelPlacement{{160, -140, 560, 664}, Dir::down, 476}));

    // 8 points above the visible frame's bottom edge.
    const QRectF firstCard(200, 8, 480, 476);
    EXPECT_EQ(cardOf(*first), firstCard);
    const auto second = OverlayPlacementEngine::placePanel(screens, 76, anchor, {firstCard}, {});
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, (PanelPlacement{{160, 472, 560, 664}, Dir::up, 331}));
}

TEST(OverlayPlacementEngine, ChoosesAmongCandidates)
{
    const auto mouseAt = [](double x, double y) { return AnchorContext{std::nullopt, std::nullopt, {x, y}, {}}; };
    const AnchorContext mouseOnly = mouseAt(600, 700);
    struct Case {
        const char* name;
        AnchorContext anchor;
        std::vector<QRectF> occupied, avoid;
        double h0;
        QRectF card;
        Dir direction;
    } cases[] = {
        // Under 76 points below: that candidate is not built; above is good.
        {"near the bottom", selection({300, 40, 200, 20}), {}, {}, 76, {300, 76, 480, 560}, Dir::up},
        {"room below not good", selection({300, 186, 200, 20}), {}, {}, 76, {300, 222, 480, 560}, Dir::up},
        {"middle of the screen", selection({300, 430, 200, 20}), {}, {}, 76, {300, 8, 480, 406}, Dir::down},
        {"left edge follows the margin", selection({2, 430, 200, 20}), {}, {}, 76, {8, 8, 480, 406}, Dir::down},
        {"beside wins over small candidates", selection({100, 220, 300, 440}), {}, {}, 76, {416, 100, 480, 560},
         Dir::down},
        {"largest valid wins", selection({400, 200, 1030, 450}), {}, {}, 76, {400, 666, 480, 201}, Dir::up},
        {"equal fits prefer below", selection({400, 216, 1030, 443}), {}, {}, 76, {400, 8, 480, 192}, Dir::down},
        {"largest valid ignores other cards", selection({400, 216, 1030, 443}), {{400, 8, 480, 192}}, {}, 76,
         {400, 8, 480, 192}, Dir::down},
        // Every card keeps 8 points from the visible frame's edges.
        {"right needs A.maxX + 496 <= V.maxX - 8", selection({100, 200, 836, 480}), {}, {}, 76, {952, 120, 480, 560},
         Dir::down},
        {"right one point short", selection({100, 200, 837, 480}), {}, {}, 76, {100, 8, 480, 176}, Dir::down},
        {"left needs A.minX - 496 >= V.minX + 8", selection({504, 200, 892, 480}), {}, {}, 76, {8, 120, 480, 560},
         Dir::down},
        // Without a rectangle the anchor is the line under the pointer (24 points high).
        {"anchor at the mouse", mouseOnly, {}, {}, 76, {600, 112, 480, 560}, Dir::down},
        {"beside the window kept free", {std::nullopt, std::nullopt, {700, 450}, {}}, {}, {{300, 100, 700, 700}}, 76,
         {300, 8, 480, 76}, Dir::down},
        {"cascade until clear", selection({200, 500, 300, 20}),
         {{150, 400, 100, 50}, {150, 600, 100, 50}, {1000, 100, 20, 20}}, {}, 76, {260, 8, 480, 476}, Dir::down},
        {"cascade stops after 16 moves", selection({200, 500, 300, 20}), {{200, 8, 480, 476}, {200, 536, 480, 331},
         {516, 8, 480, 560}}, {}, 76, {392, 8, 480, 476}, Dir::down},
        {"cascade meeting a kept-free window is abandoned", selection({200, 500, 300, 20}),
         {{200, 8, 480, 476}, {200, 536, 480, 331}}, {{860, 10, 30, 30}}, 76, {200, 8, 480, 476}, Dir::down},
        // Nothing fits beside a window kept free that covers the screen: the card opens by the
        // mouse, toward the middle where the card at its current height fits, growing away from
        // the pointer.
        {"mouse fallback above and right", mouseAt(100, 100), {}, {{0, 0, 1440, 875}}, 120, {120, 120, 480, 560},
         Dir::up},
        {"mouse fallback near the top goes below", mouseAt(1400, 800), {}, {{100, 0, 1340, 875}}, 120,
         {900, 220, 480, 560}, Dir::down},
        {"mouse fallback near the bottom goes above", mouseAt(1400, 60), {}, {{100, 10, 1340, 865}}, 120,
         {900, 80, 480, 560}, Dir::up},
        // A selection rectangle that covers the screen leaves no room beside it: the card stands by
        // the line under the pointer, as without a rectangle.
        {"selection over the screen, pointer low", selection({0, 0, 1440, 875}, {100, 100}), {}, {}, 120,
         {100, 128, 480, 560}, Dir::up},
        {"selection over the screen, pointer high", selection({100, 0, 1340, 875}, {1400, 800}), {}, {}, 120,
         {952, 212, 480, 560}, Dir::down},
        {"selection over the screen, pointer at the bottom", selection({100, 10, 1340, 865}, {1400, 60}), {}, {}, 120,
         {952, 88, 480, 560}, Dir::up},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FixedScreens screens = laptop();
        const auto placed = OverlayPlacementEngine::placePanel(screens, c.h0, c.anchor, c.occupied, c.avoid);
        ASSERT_TRUE(placed);
        EXPECT_EQ(cardOf(*placed), c.card);
        EXPECT_EQ(placed->direction, c.direction);
    }
}

// Wherever the pointer rests without a selection rectangle, and for selections taller or wider
// than the screen, the card lies wholly in the visible frame; without a rectangle it never covers
// the line under the pointer.
TEST(OverlayPlacementEngine, TheCardStaysOnTheScreenAndOffThePointersLine)
{
    const FixedScreens screens = laptop();
    const QRectF v(0, 0, 1440, 875);
    const double h0s[] = {76, 300, 700};
    for (double x = 0; x <= 1440; x += 160) {
        for (double y = 0; y <= 875; y += 25) {
            for (const double h0 : h0s) {
                SCOPED_TRACE(QStringLiteral("pointer at %1,%2, card %3 high").arg(x).arg(y).arg(h0).toStdString());
                const AnchorContext pointer{std::nullopt, std::nullopt, {x, y}, {}};
                const auto placed = OverlayPlacementEngine::placePanel(screens, h0, pointer, {}, {});
                ASSERT_TRUE(placed);
                const QRectF card = cardOf(*placed);
                EXPECT_TRUE(v.contains(card));
                EXPECT_GE(card.height(), OverlayPlacementEngine::answerRoomHeight);
                const QRectF line(0, y - 12, 1440, 24);
                EXPECT_FALSE(card.intersects(line));

                const AnchorContext tall{QRectF(x - 300, -400, 600, 1700), std::nullopt, {x, y}, {}};
                const auto overTall = OverlayPlacementEngine::placePanel(screens, h0, tall, {}, {});
                ASSERT_TRUE(overTall);
                EXPECT_TRUE(v.contains(cardOf(*overTall)));
                EXPECT_GE(overTall->fit, OverlayPlacementEngine::answerRoomHeight);
            }
        }
    }
}

// Our own notice or alert on screen is kept clear, so its button stays in reach, but unlike a
// window kept free it never becomes the anchor: a card with nothing selected stays by the pointer.
TEST(OverlayPlacementEngine, OurOwnNoticesAreKeptClearWithoutBecomingTheAnchor)
{
    const FixedScreens screens = laptop();
    const AnchorContext pointer{std::nullopt, std::nullopt, {600, 700}, {}};
    const AnchorContext selected = selection({200, 500, 300, 20});
    const auto alone = [&](const AnchorContext& anchor) { return *OverlayPlacementEngine::placePanel(screens, 76, anchor, {}, {}); };
    const struct {
        const char* name;
        AnchorContext anchor;
        QRectF notice;
        bool movesTheCard;
    } cases[] = {
        {"a notice at the top right, away from the card", pointer, {1100, 615, 320, 240}, false},
        {"a dialog where the card would open below the pointer", pointer, {700, 300, 400, 160}, true},
        {"a dialog where the card would open below the selection", selected, {300, 100, 400, 160}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto placed = OverlayPlacementEngine::placePanel(screens, 76, c.anchor, {}, {}, {c.notice});
        ASSERT_TRUE(placed);
        const QRectF card = cardOf(*placed);
        EXPECT_FALSE(card.intersects(c.notice.adjusted(-8, -8, 8, 8)));
        EXPECT_TRUE(QRectF(0, 0, 1440, 875).contains(card));
        if (c.anchor.selectionRect) EXPECT_FALSE(card.intersects(*c.anchor.selectionRect));
        else EXPECT_FALSE(card.intersects(QRectF(0, 688, 1440, 24))) << "over the pointer's line";
        if (c.movesTheCard) EXPECT_NE(*placed, alone(c.anchor));
        else EXPECT_EQ(*placed, alone(c.anchor));
    }
}

// Rectangles a browser's PDF viewer gave for a sentence, on a 1280 x 800 display whose front
// window (x, y as the window server has them: 90,27 1100x760) shows the sentence at 239,263 444x24
// with the pointer at its end (681,274): a stale measure far below the screen, the text layer's
// frame (1403 high) standing in for it, and neighbours of those. Whatever the rectangle, the card
// lies in the visible frame, clear of the pointer's line; beside a rectangle it can believe it
// never covers it, however little room is left, and elsewhere it has room for an answer.
TEST(OverlayPlacementEngine, ARectangleThatCannotBeBelievedGivesWayToThePointer)
{
    const FixedScreens screens({screen({0, 0, 1280, 800}, {0, 0, 1280, 800}, "display")});
    const QRectF v(0, 0, 1280, 800);
    // Window-server rectangles flipped into AppKit space on the 800-point display.
    const auto flipped = [](double x, double y, double w, double h) { return QRectF(x, 800 - y - h, w, h); };
    const QRectF window = flipped(90, 27, 1100, 760);
    const QPointF pointer(681, 800 - 274);
    struct Case {
        const char* name;
        std::optional<QRectF> selection;
        std::optional<QRectF> focusedWindow;
        QPointF mouse;
        std::optional<QRectF> card; // when the card's place is known exactly
    } cases[] = {
        {"the sentence's own rectangle", flipped(239, 263, 444, 24), window, pointer, QRectF(239, 8, 480, 489)},
        {"a stale measure below the screen", flipped(666, 1687, 6, 24), std::nullopt, pointer, std::nullopt},
        {"a stale measure outside the window", flipped(666, 787, 6, 24), window, pointer, std::nullopt},
        {"the text layer's frame", flipped(144, 144, 992, 1403), std::nullopt, pointer, std::nullopt},
        {"the text layer's frame within the window", flipped(144, 144, 992, 1403), window, pointer, std::nullopt},
        {"the page's frame, pointer near the top", flipped(135, 30, 1010, 1421), window, {681, 790}, std::nullopt},
        {"the page's frame, pointer near the bottom", flipped(135, 30, 1010, 1421), window, {681, 12}, std::nullopt},
        {"the page's frame, pointer at the right edge", flipped(135, 30, 1010, 1421), window, {1275, 400}, std::nullopt},
        {"the page's frame, pointer at the left edge", flipped(135, 30, 1010, 1421), window, {3, 400}, std::nullopt},
        {"a whole-screen frame", v, std::nullopt, pointer, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AnchorContext anchor{c.selection, c.focusedWindow, c.mouse, {}};
        const auto placed = OverlayPlacementEngine::placePanel(screens, 76, anchor, {}, {});
        ASSERT_TRUE(placed);
        const QRectF card = cardOf(*placed);
        EXPECT_TRUE(v.contains(card));
        EXPECT_FALSE(card.intersects(QRectF(0, c.mouse.y() - 12, 1280, 24)));
        // Beside a rectangle with little room the card is short and scrolls, and stays off it.
        if (placed->basis == PlacementBasis::selection) {
            EXPECT_FALSE(card.intersects(*c.selection));
            EXPECT_GE(placed->fit, OverlayPlacementEngine::minCardHeight);
        } else {
            EXPECT_GE(placed->fit, OverlayPlacementEngine::answerRoomHeight);
        }
        if (c.card) {
            EXPECT_EQ(card, *c.card);
        }
    }
}

/// A primary laptop display and a larger one to its left and lower, at negative coordinates.
FixedScreens twoScreens()
{
    return FixedScreens({screen({0, 0, 1440, 900}, {0, 0, 1440, 875}, "built-in"),
                         screen({-1920, -200, 1920, 1080}, {-1920, -200, 1920, 1080}, "external"),
                         screen({1440, 0, 800, 600}, {1440, 0, 800, 600}, "right")});
}

TEST(OverlayPlacementEngine, ChoosesTheScreen)
{
    struct Case {
        const char* name;
        QRectF anchor;
        QPointF mouse;
        std::optional<QRectF> focused;
        std::size_t mainIndex;
        const char* expected;
    } cases[] = {
        {"larger part of a selection across two screens", {-100, 500, 300, 20}, {}, {}, 0, "built-in"},
        {"larger part on the negative screen", {-250, 500, 300, 20}, {}, {}, 0, "external"},
        {"equal parts: the earlier screen", {-100, 500, 200, 20}, {}, {}, 1, "built-in"},
        {"off-screen anchor, mouse decides", {5000, 5000, 10, 10}, {-50, -150}, {}, 0, "external"},
        {"mouse on a maximum edge belongs to the next screen", {5000, 5000, 10, 10}, {1440, 10}, {}, 0, "right"},
        {"nothing found, no focused window: main screen", {5000, 5000, 10, 10}, {9000, 9000}, {}, 2, "right"},
        {"focused window decides", {5000, 5000, 10, 10}, {9000, 9000}, QRectF(-900, 0, 1000, 500), 2, "external"},
        {"focused window off-screen: main screen", {5000, 5000, 10, 10}, {9000, 9000}, QRectF(6000, 0, 10, 10), 1,
         "external"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixedScreens screens = twoScreens();
        screens.mainIndex = c.mainIndex;
        const auto chosen = OverlayPlacementEngine::chooseScreen(screens, c.anchor, c.mouse, c.focused);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->localizedName, QString::fromLatin1(c.expected));
    }
}

TEST(OverlayPlacementEngine, PlacesOnAScreenAtNegativeCoordinates)
{
    const FixedScreens screens = twoScreens();
    const auto placed = OverlayPlacementEngine::placePanel(screens, 76, selection({-250, 500, 300, 20}), {}, {});
    ASSERT_TRUE(placed);
    // xA clamps to V.maxX - 488; the card hangs 16 points below the selection.
    EXPECT_EQ(*placed, (PanelPlacement{{-528, -140, 560, 664}, Dir::down, 560}));
    EXPECT_EQ(cardOf(*placed), QRectF(-488, -76, 480, 560));
}

TEST(OverlayPlacementEngine, NoScreenNoPlacement)
{
    FixedScreens none;
    none.mainIndex = std::nullopt;
    EXPECT_EQ(OverlayPlacementEngine::chooseScreen(none, {0, 0, 10, 10}, {}, QRectF(0, 0, 5, 5)), std::nullopt);
    EXPECT_EQ(OverlayPlacementEngine::placePanel(none, 76, selection({0, 0, 10, 10}), {}, {}), std::nullopt);

    // Screens listed but no main screen: an anchor on none of them finds nothing.
    FixedScreens noMain = laptop();
    noMain.mainIndex = std::nullopt;
    EXPECT_EQ(OverlayPlacementEngine::placePanel(noMain, 76, selection({5000, 5000, 1, 1}, {9000, 9000}), {}, {}),
              std::nullopt);
}

/// A 1920 x 1080 display with a 32-pixel panel along its top, at 1x and at 2x (half as many points).
FixedScreens display(double scale)
{
    return FixedScreens({screen({0, 0, 1920 / scale, 1080 / scale}, {0, 0, 1920 / scale, (1080 - 32) / scale}, "display")});
}

/// The card lies wholly in the visible frame, the margin inside it.
void expectInWorkArea(const QRectF& card, const QRectF& v)
{
    EXPECT_TRUE(v.adjusted(8, 8, -8, -8).contains(card)) << "card " << card.x() << "," << card.y() << " "
                                                         << card.width() << "x" << card.height();
}

// Selections of a sentence, of a paragraph and of one word, at the middle and near every edge and
// corner of the screen, at 1x and 2x, for a short card, an answer's and a card taller than the
// screen, with and without another card open: the card never overlaps the selection, lies in the
// work area with its margin, and is at least a card's least height (its content scrolls).
TEST(OverlayPlacementEngine, ACardNeverCoversTheSelectionAndKeepsToTheWorkArea)
{
    for (const double scale : {1.0, 2.0}) {
        const FixedScreens screens = display(scale);
        const QRectF v = screens.list.front().visibleFrame;
        // Where selections stand, as fractions of the visible frame (0 at an edge: the selection touches it).
        const double spots[] = {0, 0.02, 0.5, 0.98, 1};
        const QSizeF sizes[] = {{440 / scale, 16 / scale}, {700 / scale, 300 / scale}, {40 / scale, 16 / scale}};
        for (const QSizeF& size : sizes) {
            for (const double fx : spots) {
                for (const double fy : spots) {
                    const QRectF sel(v.x() + fx * (v.width() - size.width()), v.y() + fy * (v.height() - size.height()),
                                     size.width(), size.height());
                    for (const double h0 : {76.0, 300.0, 900.0}) {
                        for (const bool another : {false, true}) {
                            SCOPED_TRACE(QStringLiteral("%1x, %2x%3 selection at %4,%5, card %6 high%7")
                                             .arg(scale).arg(size.width()).arg(size.height()).arg(sel.x()).arg(sel.y())
                                             .arg(h0).arg(another ? QStringLiteral(", another card open") : QString())
                                             .toStdString());
                            const std::vector<QRectF> occupied =
                                another ? std::vector<QRectF>{QRectF(v.center().x() - 240, v.center().y() - 150, 480, 300)}
                                        : std::vector<QRectF>{};
                            // The pointer far from the selection: placement beside a rectangle ignores it.
                            const AnchorContext anchor{sel, std::nullopt, {v.right() - 1, v.bottom() - 1}, {}};
                            const auto placed = OverlayPlacementEngine::placePanel(screens, h0, anchor, occupied, {});
                            ASSERT_TRUE(placed);
                            const QRectF card = cardOf(*placed);
                            EXPECT_FALSE(card.intersects(sel)) << "over the selection";
                            expectInWorkArea(card, v);
                            EXPECT_GE(placed->fit, OverlayPlacementEngine::minCardHeight);
                            EXPECT_EQ(placed->basis, PlacementBasis::selection);
                        }
                    }
                }
            }
        }
    }
}

// The card keeps off the front window's title bar where another place has room for an answer, and
// takes it where no other place has.
TEST(OverlayPlacementEngine, ACardKeepsOffTheFrontWindowsTitleBarWhenThereIsRoomElsewhere)
{
    struct Case {
        const char* name;
        double scale;
        QRectF window;
        std::optional<QRectF> selection;
        QPointF pointer;
        bool offTheTitleBar;
    } const cases[] = {
        // Too little room below; above reaches into the title bar, and stops under it.
        {"a wide line near the bottom of a low window", 1, {0, 0, 1920, 700}, QRectF(200, 150, 1700, 16), {10, 10}, true},
        // No rectangle: off the line under the pointer, above it and under the title bar.
        {"the pointer's line near the bottom of a maximised window at 2x", 2, {0, 0, 960, 524}, std::nullopt, {300, 100},
         true},
        // Under the title bar only a sliver is left: the card takes the room over it.
        {"a wide line under a title bar low on the screen", 1, {0, 0, 1920, 420}, QRectF(8, 200, 1900, 16), {10, 10},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FixedScreens screens = display(c.scale);
        const QRectF v = screens.list.front().visibleFrame;
        const QRectF titleBar(c.window.x(), c.window.bottom() - 40, c.window.width(), 40);
        const auto placed = OverlayPlacementEngine::placePanel(screens, 76, {c.selection, c.window, c.pointer, {}}, {}, {});
        ASSERT_TRUE(placed);
        const QRectF card = cardOf(*placed);
        if (c.selection) EXPECT_FALSE(card.intersects(*c.selection));
        else EXPECT_FALSE(card.intersects(QRectF(0, c.pointer.y() - 12, v.width(), 24)));
        expectInWorkArea(card, v);
        EXPECT_EQ(!card.intersects(titleBar), c.offTheTitleBar);
        EXPECT_GE(placed->fit, OverlayPlacementEngine::goodHeight);
    }
}

// Without a selection rectangle: beside the window holding the selection where it leaves room for an
// answer, else inside it off the pointer's line where the pointer was seen, else off the window's
// middle line; a pointer that was not seen never moves the card, wherever Xwayland last saw it.
TEST(OverlayPlacementEngine, WithoutARectangleTheCardStandsByTheWindowAndNeverByAnUnseenPointer)
{
    for (const double scale : {1.0, 2.0}) {
        const FixedScreens screens = display(scale);
        const QRectF v = screens.list.front().visibleFrame;
        const QRectF halfWindow(v.x(), v.y(), v.width() / 2 - 100 / scale, v.height()); // room on its right
        const QRectF fullWindow = v;
        const QPointF stalePointers[] = {{v.left() + 10, v.top() + 10}, v.center(), {v.right() - 30, v.bottom() - 5},
                                         {v.right() - 400 / scale, v.top() + 300 / scale}};
        for (const std::optional<QRectF>& window : {std::optional<QRectF>(halfWindow), std::optional<QRectF>(fullWindow),
                                                    std::optional<QRectF>()}) {
            std::optional<PanelPlacement> first;
            for (const QPointF& stale : stalePointers) {
                SCOPED_TRACE(QStringLiteral("%1x, window %2 wide, stale pointer at %3,%4")
                                 .arg(scale).arg(window ? window->width() : 0).arg(stale.x()).arg(stale.y()).toStdString());
                AnchorContext unseen{std::nullopt, window, stale, {}};
                unseen.pointerSeen = false;
                const auto placed = OverlayPlacementEngine::placePanel(screens, 300, unseen, {}, {});
                ASSERT_TRUE(placed);
                const QRectF card = cardOf(*placed);
                expectInWorkArea(card, v);
                EXPECT_GE(placed->fit, OverlayPlacementEngine::answerRoomHeight);
                if (!first) first = placed;
                EXPECT_EQ(*placed, *first) << "the stale pointer moved the card";
                if (window == halfWindow) {
                    EXPECT_FALSE(card.intersects(*window)) << "not beside the window";
                    EXPECT_EQ(placed->basis, PlacementBasis::window);
                } else {
                    const double middle = (window ? *window : v).center().y();
                    EXPECT_FALSE(card.intersects(QRectF(v.x(), middle - 12, v.width(), 24))) << "over the middle line";
                    EXPECT_EQ(placed->basis, PlacementBasis::middleLine);
                }

                // The same pointer, seen: a window with no room beside it keeps the card off its line.
                const AnchorContext seen{std::nullopt, window, stale, {}};
                const auto bySeen = OverlayPlacementEngine::placePanel(screens, 300, seen, {}, {});
                ASSERT_TRUE(bySeen);
                expectInWorkArea(cardOf(*bySeen), v);
                if (window != halfWindow) {
                    EXPECT_FALSE(cardOf(*bySeen).intersects(QRectF(v.x(), stale.y() - 12, v.width(), 24)));
                    EXPECT_EQ(bySeen->basis, PlacementBasis::pointerLine);
                }
            }
        }
    }
}

} // namespace

TEST(OverlayPlacementEngine, AWindowKeepsToTheVisibleFrameByGivingUpItsSides)
{
    const QRectF v(0, 0, 1440, 875);
    const struct {
        const char* name;
        QRectF window;
        QRectF kept;
        QMarginsF cut; // left, above, right, below
    } cases[] = {
        {"inside: nothing cut", {100, 100, 560, 664}, {100, 100, 560, 664}, {}},
        {"below the bottom edge (the worked example)", {160, -140, 560, 664}, {160, 0, 560, 524}, {0, 0, 0, 140}},
        {"above the top edge", {160, 472, 560, 664}, {160, 472, 560, 403}, {0, 261, 0, 0}},
        {"past the left edge", {-32, 100, 560, 664}, {0, 100, 528, 664}, {32, 0, 0, 0}},
        {"past the right edge", {912, 100, 560, 664}, {912, 100, 528, 664}, {0, 0, 32, 0}},
        {"past the bottom-left corner", {-32, -300, 560, 664}, {0, 0, 528, 364}, {32, 0, 0, 300}},
        {"past the top-right corner", {912, 500, 560, 664}, {912, 500, 528, 375}, {0, 289, 32, 0}},
        {"wholly outside: left as it is", {2000, 100, 560, 664}, {2000, 100, 560, 664}, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const auto kept = OverlayPlacementEngine::keepWindowOnScreen(k.window, v);
        EXPECT_EQ(kept.frame, k.kept);
        EXPECT_EQ(kept.cut, k.cut);
        // The whole window is the kept part with its cut sides put back.
        EXPECT_EQ(kept.frame.adjusted(-kept.cut.left(), -kept.cut.bottom(), kept.cut.right(), kept.cut.top()), k.window);
    }
}
