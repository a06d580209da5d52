#pragma once
// Cooperative cancellation: a source that cancels once, tokens that observe it. Nothing is ever
// cancelled implicitly; work that honours a token checks it or registers a callback.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace lq {

namespace detail {
struct CancelState {
    std::mutex mutex;
    bool cancelled = false;
    std::uint64_t nextId = 1;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks;
};
} // namespace detail

/// Unregisters its callback when destroyed (or on reset()).
class CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration(std::weak_ptr<detail::CancelState> state, std::uint64_t id)
        : state_(std::move(state)), id_(id) {}
    CancellationRegistration(CancellationRegistration&& other) noexcept { *this = std::move(other); }
    CancellationRegistration& operator=(CancellationRegistration&& other) noexcept
    {
        if (this != &other) {
            reset();
            state_ = std::move(other.state_);
            id_ = other.id_;
            other.id_ = 0;
        }
        return *this;
    }
    CancellationRegistration(const CancellationRegistration&) = delete;
    CancellationRegistration& operator=(const CancellationRegistration&) = delete;
    ~CancellationRegistration() { reset(); }

    void reset()
    {
        if (auto s = state_.lock(); s && id_ != 0) {
            std::lock_guard lock(s->mutex);
            std::erase_if(s->callbacks, [this](const auto& entry) { return entry.first == id_; });
        }
        state_.reset();
        id_ = 0;
    }

private:
    std::weak_ptr<detail::CancelState> state_;
    std::uint64_t id_ = 0;
};

class CancellationToken {
public:
    /// A token that is never cancelled.
    CancellationToken() = default;
    explicit CancellationToken(std::shared_ptr<detail::CancelState> state) : state_(std::move(state)) {}

    bool isCancelled() const
    {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->cancelled;
    }

    /// Runs `callback` on the cancelling thread when cancellation happens, or at once (on the
    /// calling thread) when it already has. The callback must not register or cancel on this token.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const
    {
        if (!state_) return {};
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->cancelled) {
                auto id = state_->nextId++;
                state_->callbacks.emplace_back(id, std::move(callback));
                return CancellationRegistration(state_, id);
            }
        }
        callback();
        return {};
    }

    bool canBeCancelled() const { return state_ != nullptr; }

private:
    std::shared_ptr<detail::CancelState> state_;
};

class CancellationSource {
public:
    CancellationSource() : state_(std::make_shared<detail::CancelState>()) {}

    CancellationToken token() const { return CancellationToken(state_); }

    /// Cancels once; later calls do nothing. Registered callbacks run on this thread.
    void cancel() const
    {
        std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->cancelled) return;
            state_->cancelled = true;
            callbacks.swap(state_->callbacks);
        }
        for (auto& entry : callbacks) entry.second();
    }

    bool isCancelled() const { return token().isCancelled(); }

private:
    std::shared_ptr<detail::CancelState> state_;
};

} // namespace lq
