#pragma once
// The default button of a window: Return (or Enter) without modifiers presses it, unless the view
// with the keyboard focus uses the key first (a text field submits). Only one button of a host
// should carry it; with several, the first in the tree wins. A disabled button does not react.
//
//     ui::defaultAction(Button("Continue", onContinue))

#include "ui/View.h"

namespace lq::ui {

View defaultAction(View button);

} // namespace lq::ui

namespace lq::ui::internal {
class ViewGraph;
/// Presses the default button under `root`, when there is an enabled one; whether it did.
bool pressDefaultAction(Element& root, ViewGraph& graph);
} // namespace lq::ui::internal
