#pragma once
// The in-application notification centre: named notifications with a user-info dictionary,
// posted by one part and observed by others that do not know each other.
//
// Observers run on the main thread. A post on the main thread calls the observers of that name
// at once, one after another in the order they were added, before post() returns; a post from
// another thread is handed to the main thread and delivered there in posting order.
// An observer removed (or added) during a delivery is not called by it; once removed on the main
// thread an observer is never called again.

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>

namespace lq {

struct Notification {
    QString name;
    QVariantMap userInfo;
};

namespace detail {
struct NotificationRegistry;
}

/// Ends its observation when destroyed or reset. Movable; may outlive the centre.
class NotificationObservation {
public:
    NotificationObservation() = default;
    NotificationObservation(std::weak_ptr<detail::NotificationRegistry> registry, std::uint64_t id)
        : registry_(std::move(registry)), id_(id) {}
    NotificationObservation(NotificationObservation&& other) noexcept;
    NotificationObservation& operator=(NotificationObservation&& other) noexcept;
    NotificationObservation(const NotificationObservation&) = delete;
    NotificationObservation& operator=(const NotificationObservation&) = delete;
    ~NotificationObservation() { reset(); }

    /// Removes the observer (idempotent).
    void reset();
    bool isActive() const { return id_ != 0 && !registry_.expired(); }

private:
    std::weak_ptr<detail::NotificationRegistry> registry_;
    std::uint64_t id_ = 0;
};

class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    /// Calls `observer` for every notification named `name` until the observation ends.
    /// Callable from any thread.
    [[nodiscard]] NotificationObservation addObserver(const QString& name, Observer observer);

    /// Posts a notification; see the delivery rules above. Callable from any thread.
    void post(const QString& name, const QVariantMap& userInfo = {});

private:
    std::shared_ptr<detail::NotificationRegistry> registry_;
};

} // namespace lq
