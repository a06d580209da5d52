#pragma once
// What a window tells the views it shows about being the key window: its state now and its
// changes. A window that has one puts it in its host's environment (HostWindowKey); views that
// follow the key state (they stop animating when it goes) observe it. Main thread only.

#include "base/Notifier.h"
#include "ui/Environment.h"

#include <functional>
#include <memory>

namespace lq::ui {

class WindowKeySource {
public:
    bool isKey() const { return key_; }
    /// Tells `observer` every change, at the moment the window reports it.
    [[nodiscard]] Subscription observe(std::function<void(const bool&)> observer)
    {
        return changes_.observe(std::move(observer));
    }
    /// The window reports its state; observers hear only real changes.
    void setKey(bool key)
    {
        if (key == key_) return;
        key_ = key;
        changes_.notify(key);
    }

private:
    bool key_ = false;
    Notifier<bool> changes_;
};

/// The window showing the views; absent when they are not in a window that reports key state.
struct HostWindowKey {
    using Value = std::shared_ptr<WindowKeySource>;
    static Value defaultValue() { return {}; }
};

} // namespace lq::ui
