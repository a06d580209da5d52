#pragma once
// A list of observers of one kind of notification, called on the main thread with the
// notification's payload. Observers may subscribe or unsubscribe while being called, and may
// destroy the notifier's owner: the observers not yet called are then not told.

#include "base/Observable.h"

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace lq {

template<typename... Args>
class Notifier {
public:
    Notifier() = default;
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;
    ~Notifier() { state_->ended = true; }

    [[nodiscard]] Subscription observe(std::function<void(const Args&...)> observer)
    {
        auto id = state_->nextId++;
        State* state = state_.get();
        state_->observers.emplace_back(id, [state, observer = std::move(observer)] { std::apply(observer, *state->current); });
        return Subscription(state_, id);
    }

    /// Calls every observer (main thread only).
    void notify(Args... args)
    {
        // The list outlives this call even when an observer destroys the notifier.
        const std::shared_ptr<State> state = state_;
        auto previous = std::exchange(state->current, std::tuple<Args...>(std::move(args)...));
        detail::callObservers(state);
        state->current = std::move(previous);
    }

private:
    struct State : detail::ObserverList {
        std::optional<std::tuple<Args...>> current;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace lq
