/*
 * Keeps a mutex-guarded list of limitations, each stamped with the clock's time. Both record and
 * recent first drop entries older than expiry under that same lock, so expiry needs no timer and
 * readers never get a stale entry.
 */
#include "context/CaptureLimitationRecorder.h"

#include <algorithm>

namespace lq {

CaptureLimitationRecorder::CaptureLimitationRecorder(const Clock& clock) : clock_(clock) {}

void CaptureLimitationRecorder::record(CaptureLimitation::Kind kind, std::optional<QString> detail)
{
    // The limitation is built before the lock is taken, so the lock covers only the prune and the
    // append.
    CaptureLimitation limitation(kind, std::move(detail));
    std::lock_guard lock(mutex_);
    prune();
    entries_.push_back({std::move(limitation), clock_.now()});
}

std::vector<CaptureLimitation> CaptureLimitationRecorder::recent() const
{
    std::lock_guard lock(mutex_);
    prune();
    std::vector<CaptureLimitation> limitations;
    limitations.reserve(entries_.size());
    for (const Entry& entry : entries_)
        limitations.push_back(entry.limitation);
    return limitations;
}

void CaptureLimitationRecorder::prune() const
{
    // An entry exactly at the cutoff is still recent; only strictly older ones go.
    const Instant cutoff = clock_.now() - expiry;
    std::erase_if(entries_, [cutoff](const Entry& entry) { return entry.timestamp < cutoff; });
}

} // namespace lq
