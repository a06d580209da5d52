/*
 * Keeps a two-way map between AT-SPI objects and ever-growing numbers, backed by a list kept in
 * order of use. Every lookup that finds or creates an entry moves it to the front, and each insert
 * trims from the back past capacity. Both hash maps hold iterators into that list, so every
 * removal goes through release to keep all three in step. Insertions also trigger periodic sweeps
 * that drop every object and pid of applications whose process has ended.
 */
#include "platform/linux/atspi/AtspiElementTable.h"

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include <signal.h>

namespace lq {

// The sweep interval is a sixteenth of the clamped capacity, at least 1: the default 32768 sweeps
// every 2048 new objects.
AtspiElementTable::AtspiElementTable(std::size_t capacity, IsRunning isRunning)
    : capacity_(std::max<std::size_t>(1, capacity)), sweepEvery_(std::max<std::size_t>(1, capacity_ / 16)),
      isRunning_(std::move(isRunning))
{
}

// Signal 0 only checks that the process exists; zero or negative pids would address process
// groups, so they count as ended.
bool AtspiElementTable::processIsRunning(std::int32_t pid)
{
    // EPERM: it runs under another user.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

AtspiElementTable::Order::iterator AtspiElementTable::touch(Order::iterator it)
{
    // Splice relinks the node without copying, so the iterators stored in both maps stay valid.
    order_.splice(order_.begin(), order_, it);
    return order_.begin();
}

AtspiElementTable::Order::iterator AtspiElementTable::insert(const Object& object)
{
    // Ended applications are looked for now and then, as new objects come, so a table that only
    // ever meets the same objects costs nothing.
    if (++insertedSinceSweep_ >= sweepEvery_) releaseEndedApplications();
    // Ids are never reused, so a released id never resolves to a newer object.
    order_.push_front(Entry{object, nextId_++, std::nullopt});
    byObject_.emplace(object, order_.begin());
    byId_.emplace(order_.front().id, order_.begin());
    while (order_.size() > capacity_) release(std::prev(order_.end()));
    return order_.begin();
}

void AtspiElementTable::release(Order::iterator it)
{
    // The maps are erased first because the key and id are read from the node the list erase
    // destroys.
    byObject_.erase(it->object);
    byId_.erase(it->id);
    order_.erase(it);
}

std::uint64_t AtspiElementTable::idOf(const Object& object)
{
    auto it = byObject_.find(object);
    return (it == byObject_.end() ? insert(object) : touch(it->second))->id;
}

std::optional<AtspiElementTable::Object> AtspiElementTable::objectOf(std::uint64_t id)
{
    auto it = byId_.find(id);
    if (it == byId_.end()) return std::nullopt;
    return touch(it->second)->object;
}

std::optional<unsigned> AtspiElementTable::interfacesOf(const Object& object) const
{
    auto it = byObject_.find(object);
    return it == byObject_.end() ? std::nullopt : it->second->interfaces;
}

void AtspiElementTable::rememberInterfaces(const Object& object, unsigned bits)
{
    // An unknown object gets an entry here too, so this may trigger a sweep or evict the oldest
    // entry.
    auto it = byObject_.find(object);
    (it == byObject_.end() ? insert(object) : touch(it->second))->interfaces = bits;
}

std::optional<std::int32_t> AtspiElementTable::pidOf(const std::string& bus) const
{
    auto it = pids_.find(bus);
    return it == pids_.end() ? std::nullopt : std::optional(it->second);
}

void AtspiElementTable::rememberPid(const std::string& bus, std::int32_t pid)
{
    pids_[bus] = pid;
}

std::vector<std::string> AtspiElementTable::releaseEndedApplications()
{
    insertedSinceSweep_ = 0;
    std::unordered_set<std::string> ended;
    for (auto it = pids_.begin(); it != pids_.end();) {
        if (isRunning_(it->second)) {
            ++it;
            continue;
        }
        ended.insert(it->first);
        it = pids_.erase(it);
    }
    if (ended.empty()) return {};
    // The next iterator is taken first because release destroys the current node.
    for (auto it = order_.begin(); it != order_.end();) {
        const auto next = std::next(it);
        if (ended.contains(it->object.bus)) release(it);
        it = next;
    }
    if (onApplicationEnded)
        for (const std::string& bus : ended) onApplicationEnded(bus);
    return {ended.begin(), ended.end()};
}

} // namespace lq
