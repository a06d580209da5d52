#pragma once
// A list of observers of one kind of notification, called on the main thread with the
// notification's payload. Observers may subscribe or unsubscribe while being called.

#include "base/Observable.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace lq {

template<typename... Args>
class Notifier {
public:
    [[nodiscard]] Subscription observe(std::function<void(const Args&...)> observer)
    {
        auto id = list_->nextId++;
        list_->observers.emplace_back(id, [this, observer = std::move(observer)] { std::apply(observer, *current_); });
        return Subscription(list_, id);
    }

    /// Calls every observer (main thread only).
    void notify(Args... args)
    {
        auto previous = std::exchange(current_, std::tuple<Args...>(std::move(args)...));
        std::vector<std::uint64_t> ids;
        for (auto& entry : list_->observers) ids.push_back(entry.first);
        for (auto id : ids) {
            auto it = std::find_if(list_->observers.begin(), list_->observers.end(),
                                   [id](const auto& entry) { return entry.first == id; });
            if (it == list_->observers.end()) continue;
            auto call = it->second;
            call();
        }
        current_ = std::move(previous);
    }

private:
    std::shared_ptr<detail::ObserverList> list_ = std::make_shared<detail::ObserverList>();
    std::optional<std::tuple<Args...>> current_;
};

} // namespace lq
