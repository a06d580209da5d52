#pragma once
// The one serial queue on which every Apple Event of the program runs (page scripts, tab reads,
// consent checks): no two are ever in flight at once, and a browser that hangs holds the others
// back until its event returns. One instance lives for the whole process; the service wiring
// creates it and hands it to every reader, tests create their own.

#include "base/SerialLane.h"
#include "platform/ScriptHost.h"

#include <functional>
#include <mutex>

namespace lq {

class AppleScriptLane {
public:
    static constexpr int kMaximumWaiting = 16;

    explicit AppleScriptLane(ScriptHost& host);

    ScriptHost& host() const { return host_; }

    /// Queues work that its caller times out. Behind a hung browser such work would pile up
    /// without end, so at most 16 items wait: beyond that nothing is queued and false returned.
    bool tryPost(std::function<void()> work);
    /// Queues work that must run however long the lane is (consent checks).
    void post(std::function<void()> work);

    /// Items queued and not yet started.
    int waiting() const;
    bool isCurrent() const { return lane_.isCurrent(); }

private:
    std::function<void()> counted(std::function<void()> work);

    ScriptHost& host_;
    mutable std::mutex mutex_;
    int waiting_ = 0;
    SerialLane lane_; // last: drained before the counter goes
};

} // namespace lq
