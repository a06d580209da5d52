#pragma once
// What an answer panel's window shows: the card over the model, inside the fixed 560 x 664
// window, hanging 40 points below its top edge (growing down) or standing 64 points above its
// bottom edge (growing up), 40 points from its left edge. The card gets the seven actions of
// the controller; the rest of the window is transparent.
//
// The card drawn here is the plain card surface at the reported height with its identifiers;
// the full card view replaces it through this one function.

#include "ui/View.h"

#include <QString>

#include <functional>

namespace lq {

class ExplanationViewModel;

/// What the card asks of its controller.
struct PanelCardActions {
    std::function<void()> dismiss;
    std::function<void()> fetchDetail;
    std::function<void(const QString&)> paste;
    std::function<void(const QString&)> askFollowup;
    std::function<void()> togglePin;
    std::function<void()> retry;
    /// The card's visible height after its own coalescing.
    std::function<void(double)> visibleHeightChanged;
};

/// The window's root view. `cardHeight` is the card's last reported visible height.
ui::View makePanelRootView(const ExplanationViewModel& model, double cardHeight, const PanelCardActions& actions);

} // namespace lq
