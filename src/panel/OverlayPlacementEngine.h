#pragma once
// Where a new answer panel stands: beside the anchor but never over it, inside the visible part of
// the right screen, clear of other cards and of windows to keep free, with room for the card to
// grow. A pure computation over rectangles in AppKit screen coordinates (y up).

#include "panel/AnchorContext.h"
#include "panel/PanelGrowthDirection.h"
#include "platform/Screens.h"

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace lq {

/// What a card was placed by, for the log.
enum class PlacementBasis {
    /// Beside the selection's rectangle.
    selection,
    /// Beside a window kept free (the install wizard's).
    keptFree,
    /// Beside the window holding the selection.
    window,
    /// Inside the window (or screen), clear of the line under the pointer.
    pointerLine,
    /// Inside the window (or screen), clear of its middle line: the pointer was not seen.
    middleLine,
};

struct PanelPlacement {
    /// The 560 x 664 panel window.
    QRectF windowFrame;
    PanelGrowthDirection direction = PanelGrowthDirection::down;
    /// The tallest the card may grow there.
    double fit = 0;
    PlacementBasis basis = PlacementBasis::selection;

    /// The same place; the basis is only told.
    friend bool operator==(const PanelPlacement& a, const PanelPlacement& b)
    {
        return a.windowFrame == b.windowFrame && a.direction == b.direction && a.fit == b.fit;
    }
};


namespace OverlayPlacementEngine {

inline constexpr double margin = 8;
inline constexpr double gap = 16;
inline constexpr double cardWidth = 480;
inline constexpr double maxCardHeight = 560;
inline constexpr double minCardHeight = 76;
inline constexpr double goodHeight = 240;
/// The least room beside a selection for a card to show its header, a few lines of answer and
/// the follow-up field; with less the card goes by the pointer.
inline constexpr double answerRoomHeight = 180;
inline constexpr double cascadeStep = 12;
inline constexpr int cascadeLimit = 16;
inline constexpr double mouseOffset = 20;
/// Half the height of the text line under the pointer, kept clear when there is no selection rectangle.
inline constexpr double pointerLineHalfHeight = 12;
/// The strip along the top of the front window where its title bar (and often its menus) stand;
/// a card keeps off it when another place has room.
inline constexpr double titleBarHeight = 40;
inline constexpr double windowLeftInset = 40;
inline constexpr double windowTopInset = 40;
inline constexpr double windowBottomInset = 64;
inline constexpr double windowWidth = 560;
inline constexpr double windowHeight = 664;

/// The screen holding most of `anchor`; else the one under `mouse`; else (with a focused window)
/// the one holding most of that window; else the main screen. None only without a main screen.
std::optional<Screen> chooseScreen(const Screens& screens, const QRectF& anchor, const QPointF& mouse,
                                   const std::optional<QRectF>& focusedWindowFrame);

/// The rule every placement follows, in the user's words (the log repeats it).
extern const char* const rule;
/// A line for the log naming the basis of a placement.
QString describePlacement(PlacementBasis basis);

/// The panel for a card now `initialHeight` tall (used only when nothing fits beside the anchor),
/// away from the other visible cards (`occupied`) and never over `avoid`. A selection rectangle
/// counts only where it lies in the focused window (when that is known); the card stands beside
/// it, in the largest room there when none has room for a whole answer (the card then scrolls).
/// Without one the anchor is the first window to avoid, else the focused window (the card beside
/// it when there is room for an answer), else, inside it, the text line under the pointer where
/// the pointer was seen, else the window's (or the main screen's) middle line. `ownWindows` (our
/// notices and alerts on screen) are kept clear like `avoid` but never stand for the anchor. The
/// card always lies wholly in the visible frame, `margin` inside it, and off the focused window's
/// title bar when another place has room. None only when no screen can be found.
std::optional<PanelPlacement> placePanel(const Screens& screens, double initialHeight, const AnchorContext& anchor,
                                         const std::vector<QRectF>& occupied, const std::vector<QRectF>& avoid,
                                         const std::vector<QRectF>& ownWindows = {});

/// A panel's window kept within a screen's visible frame: `frame` is the part of the full window
/// that lies there, `cut` how much each side gave up (left, above, right, below as the user sees
/// them). The card keeps its place; only the transparent room around it shrinks.
struct WindowOnScreen {
    QRectF frame;
    QMarginsF cut;
    friend bool operator==(const WindowOnScreen&, const WindowOnScreen&) = default;
};

/// `window` cut to `visibleFrame`; a window wholly outside it stays as it is.
WindowOnScreen keepWindowOnScreen(const QRectF& window, const QRectF& visibleFrame);

} // namespace OverlayPlacementEngine
} // namespace lq
