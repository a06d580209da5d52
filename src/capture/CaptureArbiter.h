#pragma once
// The one place that orders every operation touching the general pasteboard or synthesising copy
// and paste keystrokes: a selection read falling back to Command+C, a paste, a copy button. They
// run strictly one after another, in the order they were handed in, so none tramples the
// pasteboard contents of another. Nothing here times out: each operation bounds its own waits.

#include "base/SerialExecutor.h"
#include "base/Task.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>

namespace lq {

class CaptureArbiter {
public:
    CaptureArbiter() = default;
    CaptureArbiter(const CaptureArbiter&) = delete;
    CaptureArbiter& operator=(const CaptureArbiter&) = delete;

    /// Queues `operation` (a callable returning Task<R>) behind every earlier one and yields its
    /// result. An operation that hands a further operation to the arbiter, before its own first
    /// suspension, would wait for itself for ever: that is a programming error and aborts.
    template<typename Operation>
    auto run(Operation operation) -> Task<typename std::invoke_result_t<Operation&>::ValueType>
    {
        if (insideOperation_ == this) {
            std::fputs("CaptureArbiter::run called from inside one of its own operations\n", stderr);
            std::abort();
        }
        return executor_.run([this, operation = std::move(operation)]() mutable {
            // Marks the operation's synchronous start, where a nested run() would be made.
            const CaptureArbiter* outer = std::exchange(insideOperation_, this);
            auto task = operation();
            insideOperation_ = outer;
            return task;
        });
    }

private:
    static thread_local const CaptureArbiter* insideOperation_;
    SerialExecutor executor_;
};

} // namespace lq
