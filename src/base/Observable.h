#pragma once
// Observable values: the stand-in for published properties. A model owns Observable<T> fields;
// views and services observe them. Values are read and written on the main thread, and observers
// are called there, synchronously, after the value changed. Setting an equal value notifies no one.

#include "base/Main.h"

#include <algorithm>
#include <cassert>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace lq {

namespace detail {
struct ObserverList {
    std::uint64_t nextId = 1;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> observers;
    bool ended = false; // the owner is gone: observers not yet called are not told
};

/// Calls every observer in `list`. Observers may unsubscribe (or subscribe) while being called:
/// the loop runs over a snapshot of ids and skips any that left. An observer may also destroy
/// the list's owner: the caller's reference keeps the list alive, and the rest are not told.
inline void callObservers(const std::shared_ptr<ObserverList>& list)
{
    std::vector<std::uint64_t> ids;
    ids.reserve(list->observers.size());
    for (auto& entry : list->observers) ids.push_back(entry.first);
    for (auto id : ids) {
        if (list->ended) return;
        auto it = std::find_if(list->observers.begin(), list->observers.end(),
                               [id](const auto& entry) { return entry.first == id; });
        if (it == list->observers.end()) continue;
        auto call = it->second; // copy: the observer may erase itself
        call();
    }
}
} // namespace detail

/// Stops an observation when destroyed (or reset).
class Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<detail::ObserverList> list, std::uint64_t id) : list_(std::move(list)), id_(id) {}
    Subscription(Subscription&& other) noexcept { *this = std::move(other); }
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            reset();
            list_ = std::move(other.list_);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset()
    {
        if (auto list = list_.lock(); list && id_ != 0)
            std::erase_if(list->observers, [this](const auto& e) { return e.first == id_; });
        list_.reset();
        id_ = 0;
    }

private:
    std::weak_ptr<detail::ObserverList> list_;
    std::uint64_t id_ = 0;
};

template<typename T>
class Observable {
public:
    Observable() = default;
    explicit Observable(T initial) : value_(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;
    ~Observable() { list_->ended = true; }

    const T& get() const { return value_; }
    const T& operator()() const { return value_; }

    /// Stores `value`; when it differs from the current one, calls every observer. Returns
    /// whether it changed.
    bool set(T value)
    {
        assert(Main::isCurrent());
        if constexpr (std::equality_comparable<T>) {
            if (value == value_) return false;
        }
        value_ = std::move(value);
        notify();
        return true;
    }

    /// Calls `observer(newValue)` after every change, until the subscription ends.
    [[nodiscard]] Subscription observe(std::function<void(const T&)> observer)
    {
        auto id = list_->nextId++;
        list_->observers.emplace_back(id, [this, observer = std::move(observer)] { observer(value_); });
        return Subscription(list_, id);
    }

private:
    void notify()
    {
        // A copy of the pointer: the list outlives this call even when an observer destroys
        // this value's owner.
        const std::shared_ptr<detail::ObserverList> list = list_;
        detail::callObservers(list);
    }

    T value_{};
    std::shared_ptr<detail::ObserverList> list_ = std::make_shared<detail::ObserverList>();
};

} // namespace lq
