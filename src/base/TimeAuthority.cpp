#include "base/TimeAuthority.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace lq {

namespace {

// Lock order: an authority's own lock -> groupsMutex -> a group's lock. Groups report changes
// without holding their lock (authorityMutex -> the authority's lock).
struct Registry {
    std::mutex authorityMutex;
    TimeAuthority* authority = nullptr;
    std::atomic<bool> hasAuthority{false};

    std::mutex groupsMutex;
    std::vector<const WorkerGroup*> groups;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

thread_local WorkerSlot* currentSlot = nullptr;

} // namespace

TimeAuthority* TimeAuthority::install(TimeAuthority* authority)
{
    auto& r = registry();
    std::lock_guard lock(r.authorityMutex);
    r.hasAuthority = authority != nullptr;
    return std::exchange(r.authority, authority);
}

void TimeAuthority::notifyWorkersChanged()
{
    auto& r = registry();
    if (!r.hasAuthority.load()) return;
    // Held while calling so that an authority is never called after it uninstalled itself.
    std::lock_guard lock(r.authorityMutex);
    if (r.authority) r.authority->workersChanged();
}

void TimeAuthority::addGroup(const WorkerGroup* group)
{
    auto& r = registry();
    std::lock_guard lock(r.groupsMutex);
    r.groups.push_back(group);
}

void TimeAuthority::removeGroup(const WorkerGroup* group)
{
    auto& r = registry();
    std::lock_guard lock(r.groupsMutex);
    std::erase(r.groups, group);
}

bool TimeAuthority::anyGroupCanProgress()
{
    auto& r = registry();
    std::lock_guard lock(r.groupsMutex);
    return std::any_of(r.groups.begin(), r.groups.end(), [](const WorkerGroup* g) { return g->canProgress(); });
}

WorkerSlot* TimeAuthority::currentWorker()
{
    return currentSlot;
}

void TimeAuthority::setCurrentWorker(WorkerSlot* slot)
{
    currentSlot = slot;
}

} // namespace lq
