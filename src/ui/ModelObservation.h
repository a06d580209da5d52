#pragma once
// Observation of models that a view makes or is given (rather than its host): the subscriptions
// live as long as the view's identity, and every change they report evaluates the view again.
//
//     observeModels(ctx, "walkthrough", [&](ModelSubscriptions& subs, const std::function<void()>& changed) {
//         subs.push_back(model->phase.observe([changed](const Phase&) { changed(); }));
//     });

#include "base/Observable.h"
#include "ui/View.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace lq::ui {

using ModelSubscriptions = std::vector<Subscription>;

/// Subscribes once per identity (under `name`); `changed` re-evaluates the view.
inline void observeModels(ViewContext& ctx, std::string_view name,
                          const std::function<void(ModelSubscriptions&, const std::function<void()>& changed)>& subscribe)
{
    const State<int> revision = ctx.state(std::string(name) + ".revision", 0);
    const State<std::shared_ptr<ModelSubscriptions>> held =
        ctx.state(std::string(name) + ".subscriptions", std::shared_ptr<ModelSubscriptions>());
    if (*held) return;
    auto subscriptions = std::make_shared<ModelSubscriptions>();
    subscribe(*subscriptions, [revision] { revision.set(*revision + 1); });
    held.set(std::move(subscriptions));
}

} // namespace lq::ui
