/*
 * Wraps each posted item so that a counter, guarded by the mutex, tracks the items queued but not
 * yet started. tryPost refuses once the counter reaches kMaximumWaiting (16); post queues
 * regardless and can push it above 16.
 */
#include "context/browser/AppleScriptLane.h"

namespace lq {

AppleScriptLane::AppleScriptLane(ScriptHost& host)
    : host_(host), lane_(QStringLiteral("com.lumenquill.applescript-lane"))
{
}

std::function<void()> AppleScriptLane::counted(std::function<void()> work)
{
    return [this, work = std::move(work)] {
        {
            const std::lock_guard lock(mutex_);
            // Lowered before work() runs, so the running item no longer counts and its slot frees
            // as soon as it starts.
            --waiting_;
        }
        work();
    };
}

bool AppleScriptLane::tryPost(std::function<void()> work)
{
    {
        const std::lock_guard lock(mutex_);
        if (waiting_ >= kMaximumWaiting)
            return false;
        ++waiting_;
    }
    lane_.post(counted(std::move(work)));
    return true;
}

void AppleScriptLane::post(std::function<void()> work)
{
    {
        const std::lock_guard lock(mutex_);
        ++waiting_;
    }
    lane_.post(counted(std::move(work)));
}

int AppleScriptLane::waiting() const
{
    const std::lock_guard lock(mutex_);
    return waiting_;
}

} // namespace lq
