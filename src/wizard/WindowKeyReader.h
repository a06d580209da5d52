#pragma once
// Reports whether the window showing a view is the key window, into a binding. The reader keeps
// one KeyObservingView, which follows the window it is in (the host's HostWindowKey): it observes
// that window's becoming and resigning key and reports its state at once when it moves to a window,
// false when it leaves every window. The binding is written on a later main-loop turn, never
// inside the notification or the evaluation that caused it.

#include "base/Observable.h"
#include "ui/Binding.h"
#include "ui/View.h"

#include <functional>
#include <memory>
#include <vector>

namespace lq::ui {
class WindowKeySource;
}

namespace lq {

class KeyObservingView {
public:
    KeyObservingView() = default;
    KeyObservingView(const KeyObservingView&) = delete;
    KeyObservingView& operator=(const KeyObservingView&) = delete;

    /// Drops the observations of the old window, observes `window` and reports its key state
    /// (false with no window).
    void viewDidMoveToWindow(const std::shared_ptr<ui::WindowKeySource>& window);

    std::function<void(bool)> onChange;
    /// The observations of the current window (ended on a move and on destruction).
    std::vector<Subscription> observers;
};

struct WindowKeyReader {
    ui::Binding<bool> isKey;

    ui::View body(ui::ViewContext& ctx) const;
};

} // namespace lq
