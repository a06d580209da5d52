#pragma once
// Shared between a TimerHandle and the scheduler that runs the work: whether the work may still
// run. Schedulers check it when the work is due, so cancelling is a flag flip from any thread.

#include <atomic>

namespace lq::detail {

struct TimerState {
    explicit TimerState(bool isRepeating) : repeating(isRepeating) {}

    const bool repeating;

    bool isActive() const { return phase.load() == Active; }

    /// Called by the scheduler when the work is due: whether to run it now. A one-shot claims its
    /// single run (so a racing cancel() either prevents it or comes too late, never half-way).
    bool claimRun()
    {
        if (repeating) return isActive();
        int expected = Active;
        return phase.compare_exchange_strong(expected, Ran);
    }

    void cancel()
    {
        int expected = Active;
        phase.compare_exchange_strong(expected, Cancelled);
    }

private:
    enum Phase : int { Active, Ran, Cancelled };
    std::atomic<int> phase{Active};
};

} // namespace lq::detail
