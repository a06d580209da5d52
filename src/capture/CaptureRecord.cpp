/*
 * Keeps one press's notes and durations under a mutex and merges in the records it includes only
 * when read. Each note carries a process-wide sequence number, so notes() can restore creation
 * order across records and drop an entry reached twice.
 */
#include "capture/CaptureRecord.h"

#include <algorithm>
#include <atomic>

namespace lq {

namespace {
// Shared by every record, so notes of different records interleave in true order.
std::atomic<unsigned long long> nextSequence{0};
}

void CaptureRecord::note(CaptureLimitation limitation)
{
    // Taken before the lock: two threads may push in either order, which notes() sorts out.
    const auto sequence = nextSequence.fetch_add(1);
    std::lock_guard lock(mutex_);
    notes_.push_back({sequence, std::move(limitation)});
}

void CaptureRecord::setDuration(const QString& key, long long milliseconds)
{
    std::lock_guard lock(mutex_);
    durations_[key] = milliseconds;
}

void CaptureRecord::include(std::shared_ptr<const CaptureRecord> other)
{
    // Self-inclusion would make collect() recurse without end.
    if (!other || other.get() == this) return;
    std::lock_guard lock(mutex_);
    if (std::find(included_.begin(), included_.end(), other) == included_.end()) included_.push_back(std::move(other));
}

void CaptureRecord::collect(std::vector<Entry>& into) const
{
    std::vector<std::shared_ptr<const CaptureRecord>> included;
    {
        std::lock_guard lock(mutex_);
        into.insert(into.end(), notes_.begin(), notes_.end());
        // Copied so the recursion below runs without this record's lock held.
        included = included_;
    }
    // Included records are the tasks' own, which include nothing: no cycle, no lock held here.
    for (const auto& other : included) other->collect(into);
}

void CaptureRecord::collectDurations(StageDurations& into) const
{
    std::vector<std::shared_ptr<const CaptureRecord>> included;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, value] : durations_) into[key] = value;
        included = included_;
    }
    for (const auto& other : included) {
        StageDurations theirs;
        other->collectDurations(theirs);
        // emplace skips keys already set, so own values win, then earlier included records.
        for (const auto& [key, value] : theirs) into.emplace(key, value);
    }
}

std::vector<CaptureLimitation> CaptureRecord::notes() const
{
    std::vector<Entry> entries;
    collect(entries);
    // Example: own notes 3 and 7 with included 5 read as 3, 5, 7; a record included twice puts two
    // 5s side by side.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.sequence < b.sequence; });
    // A task included twice (through two routes) would repeat its notes: keep each entry once.
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const Entry& a, const Entry& b) { return a.sequence == b.sequence; }),
                  entries.end());
    std::vector<CaptureLimitation> result;
    result.reserve(entries.size());
    for (auto& entry : entries) result.push_back(std::move(entry.limitation));
    return result;
}

StageDurations CaptureRecord::durations() const
{
    StageDurations result;
    collectDurations(result);
    return result;
}

} // namespace lq
