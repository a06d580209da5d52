/*
 * A login item whose status registering and unregistering change. Failures are queued separately
 * for each operation, and each request takes the oldest queued failure of its kind. One mutex
 * guards the status, the queues and the counters.
 */
#include "platform/sim/SimLoginItem.h"

namespace lq {

SimLoginItem::SimLoginItem(LoginItemStatus initial) : status_(initial) {}

LoginItemStatus SimLoginItem::status() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

LoginItemResult SimLoginItem::registerItem()
{
    std::lock_guard lock(mutex_);
    return apply(registerFailures_, registerCount_, LoginItemStatus::Enabled);
}

LoginItemResult SimLoginItem::unregisterItem()
{
    std::lock_guard lock(mutex_);
    return apply(unregisterFailures_, unregisterCount_, LoginItemStatus::NotRegistered);
}

// The caller holds the mutex, and every request is counted, failed or not. For example, after two
// failNextRegister calls, three registerItem calls fail, fail, then succeed and set Enabled.
LoginItemResult SimLoginItem::apply(std::deque<Failure>& failures, int& count, LoginItemStatus onSuccess)
{
    ++count;
    if (failures.empty()) {
        status_ = onSuccess;
        return {true, {}};
    }
    Failure failure = std::move(failures.front());
    failures.pop_front();
    if (failure.statusAfter) status_ = *failure.statusAfter;
    return {false, failure.description};
}

void SimLoginItem::setStatus(LoginItemStatus status)
{
    std::lock_guard lock(mutex_);
    status_ = status;
}

void SimLoginItem::failNextRegister(QString description, std::optional<LoginItemStatus> statusAfter)
{
    std::lock_guard lock(mutex_);
    registerFailures_.push_back({std::move(description), statusAfter});
}

void SimLoginItem::failNextUnregister(QString description, std::optional<LoginItemStatus> statusAfter)
{
    std::lock_guard lock(mutex_);
    unregisterFailures_.push_back({std::move(description), statusAfter});
}

int SimLoginItem::registerCount() const
{
    std::lock_guard lock(mutex_);
    return registerCount_;
}

int SimLoginItem::unregisterCount() const
{
    std::lock_guard lock(mutex_);
    return unregisterCount_;
}

} // namespace lq
