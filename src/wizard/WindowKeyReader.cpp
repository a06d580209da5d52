#include "wizard/WindowKeyReader.h"

#include "base/Main.h"
#include "ui/Views.h"
#include "ui/WindowKeySource.h"

#include <cstdint>

using namespace lq::ui;

namespace lq {

void KeyObservingView::viewDidMoveToWindow(const std::shared_ptr<WindowKeySource>& window)
{
    observers.clear();
    if (!window) {
        if (onChange) onChange(false);
        return;
    }
    // The window outlives neither this view's interest nor its own list: both end with the view.
    observers.push_back(window->observe([this](const bool& key) {
        if (key && onChange) onChange(true);
    }));
    observers.push_back(window->observe([this](const bool& key) {
        if (!key && onChange) onChange(false);
    }));
    if (onChange) onChange(window->isKey());
}

View WindowKeyReader::body(ViewContext& ctx) const
{
    // Made once per reader; later evaluations keep the binding it was made with.
    const Binding<bool> binding = isKey;
    const State<std::shared_ptr<KeyObservingView>> view = ctx.state("view", std::shared_ptr<KeyObservingView>());
    if (!*view) {
        auto made = std::make_shared<KeyObservingView>();
        made->onChange = [binding](bool key) { Main::post([binding, key] { binding.set(key); }); };
        view.set(made);
    }
    const std::shared_ptr<KeyObservingView> observing = *view;
    const std::shared_ptr<WindowKeySource> window = ctx.environment().get<HostWindowKey>();
    return View(Color::clear())
        .allowsHitTesting(false)
        .accessibilityHidden()
        .onChange(std::uintptr_t(window.get()), [observing, window] { observing->viewDidMoveToWindow(window); }, true)
        .onDisappear([observing] { observing->viewDidMoveToWindow(nullptr); });
}

} // namespace lq
