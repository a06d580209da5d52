/*
 * The centre owns its registry through a shared pointer. It gives each observation a weak pointer
 * and an id, so an observation outliving the centre finds nothing to remove. Delivery copies the
 * matching entries under the lock, then calls each one still active without holding it. Posts made
 * off the main thread are queued holding only a weak pointer, so they are dropped if the centre is
 * gone.
 */
#include "platform/NotificationCenter.h"

#include "base/Main.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace lq {

namespace detail {

struct NotificationRegistry {
    struct Entry {
        std::uint64_t id = 0;
        QString name;
        NotificationCenter::Observer observer;
        // This flag is atomic because remove may clear it from another thread while a delivery is
        // running. It is checked before each call, so an entry removed mid-delivery is skipped.
        std::atomic<bool> active{true};
    };

    std::mutex mutex;
    // Ids start at 1 so that 0 can mean "no observation" in NotificationObservation.
    std::uint64_t nextId = 1;
    std::vector<std::shared_ptr<Entry>> entries;

    std::uint64_t add(const QString& name, NotificationCenter::Observer observer)
    {
        auto entry = std::make_shared<Entry>();
        entry->name = name;
        entry->observer = std::move(observer);
        std::lock_guard lock(mutex);
        entry->id = nextId++;
        entries.push_back(entry);
        return entry->id;
    }

    void remove(std::uint64_t id)
    {
        std::lock_guard lock(mutex);
        std::erase_if(entries, [id](const std::shared_ptr<Entry>& entry) {
            if (entry->id != id) return false;
            // The flag is cleared before erasing because a delivery snapshot may still hold this
            // entry's shared pointer.
            entry->active = false;
            return true;
        });
    }

    std::vector<std::shared_ptr<Entry>> observersOf(const QString& name)
    {
        std::vector<std::shared_ptr<Entry>> matching;
        std::lock_guard lock(mutex);
        for (const auto& entry : entries)
            if (entry->name == name) matching.push_back(entry);
        return matching;
    }

    /// Calls the observers of the notification's name; main thread only.
    void deliver(const Notification& notification)
    {
        // The lock is not held while observers run: they may add, remove or post.
        for (const auto& entry : observersOf(notification.name))
            if (entry->active) entry->observer(notification);
    }
};

} // namespace detail

NotificationObservation::NotificationObservation(NotificationObservation&& other) noexcept
    : registry_(std::move(other.registry_)), id_(std::exchange(other.id_, 0))
{
}

NotificationObservation& NotificationObservation::operator=(NotificationObservation&& other) noexcept
{
    if (this != &other) {
        // Any observation this one held is ended first, so assigning over a live one does not
        // leave its observer registered.
        reset();
        registry_ = std::move(other.registry_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void NotificationObservation::reset()
{
    // Removal needs a live registry and a nonzero id. Otherwise this does nothing, which is why a
    // repeated reset is harmless.
    if (auto registry = registry_.lock(); registry && id_ != 0) registry->remove(id_);
    registry_.reset();
    id_ = 0;
}

NotificationCenter::NotificationCenter() : registry_(std::make_shared<detail::NotificationRegistry>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationObservation NotificationCenter::addObserver(const QString& name, Observer observer)
{
    const std::uint64_t id = registry_->add(name, std::move(observer));
    return NotificationObservation(registry_, id);
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo)
{
    Notification notification{name, userInfo};
    // On the main thread, observers run synchronously before post returns.
    if (Main::isCurrent()) {
        registry_->deliver(notification);
        return;
    }
    std::weak_ptr<detail::NotificationRegistry> registry = registry_;
    Main::post([registry = std::move(registry), notification = std::move(notification)] {
        if (auto alive = registry.lock()) alive->deliver(notification);
    });
}

} // namespace lq
