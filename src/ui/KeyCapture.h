#pragma once
// A view that catches keys: while `active` it takes the keyboard focus of its host and hands every
// key press to `onKey`; while inactive it neither holds the focus nor uses keys, so they go on to
// the window (a control that records a shortcut must not eat typing while it is idle).
//
//     KeyCapture(field, isRecording, [&](const KeyEvent& key) { ... })

#include "ui/Events.h"
#include "ui/View.h"

#include <functional>

namespace lq::ui {

View KeyCapture(View content, bool active, std::function<void(const KeyEvent&)> onKey);

} // namespace lq::ui
