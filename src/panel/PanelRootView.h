#pragma once
// What an answer panel's window shows: the answer card over the model, inside the fixed
// 560 x 664 window, with the seven actions of its controller; the rest of the window is
// transparent. The host's environment must carry the scheduler and the pasteboard the card uses
// (see ExplanationView).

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

/// The window's root view; `model` must outlive the panel's view host.
ui::View makePanelRootView(ExplanationViewModel& model, const PanelCardActions& actions);

} // namespace lq
