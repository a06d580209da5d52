#pragma once
// A dedicated worker thread with a FIFO queue: work items run one at a time, in the order they
// were handed over, each to its end before the next starts. Used where calls into the outside
// world must never overlap (every Apple Event goes through the one AppleScript lane).

#include "base/Task.h"
#include "base/WorkerThreads.h"

#include <QString>

#include <functional>

namespace lq {

class SerialLane {
public:
    /// `name` labels the lane and its thread, e.g. "com.lumenquill.applescript-lane".
    explicit SerialLane(QString name);
    /// Drains: every item queued before (or by an item during) destruction still runs, so no
    /// awaiting task is left unresolved; then the thread is joined. An item that never returns
    /// blocks the destructor. Never destroy a lane from its own thread.
    ~SerialLane() = default;

    const QString& name() const { return name_; }

    /// Queues `work`; callable from any thread.
    void post(std::function<void()> work) { thread_.post(std::move(work)); }

    /// Queues `fn` (copyable) and yields its result. Awaiters on the main thread resume there;
    /// other awaiters resume on the lane's thread (keep such continuations short: they hold the lane).
    template<typename Fn>
    auto run(Fn fn)
    {
        return detail::runOn(thread_, std::move(fn));
    }

    /// Whether the caller runs on this lane's thread.
    bool isCurrent() const { return thread_.isWorkerThread(); }

private:
    const QString name_;
    detail::WorkerThreads thread_;
};

} // namespace lq
