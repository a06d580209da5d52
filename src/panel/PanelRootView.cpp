/*
 * Builds the panel window's root view: ExplanationView gets the model's address and the
 * controller's seven actions in field order.
 */
#include "panel/PanelRootView.h"

#include "panel/ExplanationView.h"

namespace lq {

ui::View makePanelRootView(ExplanationViewModel& model, const PanelCardActions& actions)
{
    return ui::View(ExplanationView{&model, actions.dismiss, actions.fetchDetail, actions.paste, actions.askFollowup,
                                    actions.togglePin, actions.retry, actions.visibleHeightChanged});
}

} // namespace lq
