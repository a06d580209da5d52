#pragma once
// The notes and stage durations of one shortcut press. Each press keeps its own, so that an
// overlapping capture neither reports another's gaps nor wipes another's timings. A background
// task shared by several presses keeps a record of its own that every press using it includes.

#include "context/CaptureLimitation.h"
#include "context/StageDurations.h"

#include <memory>
#include <mutex>
#include <vector>

namespace lq {

class CaptureRecord {
public:
    /// Adds a note, stamped with its place in the order of every note of the process.
    void note(CaptureLimitation limitation);
    /// Stores `milliseconds` under `key`, replacing an earlier value.
    void setDuration(const QString& key, long long milliseconds);
    /// The notes and durations of `other` count as this record's from now on (a shared task).
    void include(std::shared_ptr<const CaptureRecord> other);

    /// Own and included notes in the order they were made, repeats kept.
    std::vector<CaptureLimitation> notes() const;
    /// Own and included durations; an own value wins over an included one of the same key.
    StageDurations durations() const;

private:
    struct Entry {
        unsigned long long sequence;
        CaptureLimitation limitation;
    };
    void collect(std::vector<Entry>& into) const;
    void collectDurations(StageDurations& into) const;

    mutable std::mutex mutex_;
    std::vector<Entry> notes_;
    StageDurations durations_;
    std::vector<std::shared_ptr<const CaptureRecord>> included_;
};

} // namespace lq
