#pragma once
// Where a new answer panel stands: beside the anchor but never over it, inside the visible part of
// the right screen, clear of other cards and of windows to keep free, with room for the card to
// grow. A pure computation over rectangles in AppKit screen coordinates (y up).

#include "panel/AnchorContext.h"
#include "panel/PanelGrowthDirection.h"
#include "platform/Screens.h"

#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

namespace lq {

struct PanelPlacement {
    /// The 560 x 664 panel window.
    QRectF windowFrame;
    PanelGrowthDirection direction = PanelGrowthDirection::down;
    /// The tallest the card may grow there.
    double fit = 0;

    friend bool operator==(const PanelPlacement&, const PanelPlacement&) = default;
};

namespace OverlayPlacementEngine {

inline constexpr double margin = 8;
inline constexpr double gap = 16;
inline constexpr double cardWidth = 480;
inline constexpr double maxCardHeight = 560;
inline constexpr double minCardHeight = 76;
inline constexpr double goodHeight = 240;
inline constexpr double cascadeStep = 12;
inline constexpr int cascadeLimit = 16;
inline constexpr double mouseOffset = 20;
/// Half the height of the text line under the pointer, kept clear when there is no selection rectangle.
inline constexpr double pointerLineHalfHeight = 12;
inline constexpr double windowLeftInset = 40;
inline constexpr double windowTopInset = 40;
inline constexpr double windowBottomInset = 64;
inline constexpr double windowWidth = 560;
inline constexpr double windowHeight = 664;

/// The screen holding most of `anchor`; else the one under `mouse`; else (with a focused window)
/// the one holding most of that window; else the main screen. None only without a main screen.
std::optional<Screen> chooseScreen(const Screens& screens, const QRectF& anchor, const QPointF& mouse,
                                   const std::optional<QRectF>& focusedWindowFrame);

/// The panel for a card now `initialHeight` tall (used only when nothing fits beside the anchor),
/// away from the other visible cards (`occupied`) and never over `avoid`. Without a selection
/// rectangle the anchor is the text line under the pointer, across the whole screen. The card
/// always lies wholly in the visible frame. None only when no screen can be found.
std::optional<PanelPlacement> placePanel(const Screens& screens, double initialHeight, const AnchorContext& anchor,
                                         const std::vector<QRectF>& occupied, const std::vector<QRectF>& avoid);

} // namespace OverlayPlacementEngine
} // namespace lq
