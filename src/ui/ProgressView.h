#pragma once
// The indeterminate progress indicator: twelve ticks round a circle in the secondary label
// colour, the brightest one stepping clockwise once round per second. It ticks on the host's
// scheduler while it is in the tree (a timeline) and stops when removed. Under Reduce Motion it
// steps at half the speed: still visibly working, with half the motion and frames.
//
//     ProgressView().controlSize(ControlSize::small)   // 16 points; regular (the default) is 32

#include "ui/ControlSize.h"
#include "ui/View.h"

namespace lq::ui {

class ProgressView : public View {
public:
    ProgressView();
};

/// The indicator's side length for a control size, in points.
double progressIndicatorSize(ControlSize size);

} // namespace lq::ui
