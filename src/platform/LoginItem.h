#pragma once
// The application's own login item: whether the system starts it when the user logs in.
// Called on the main thread.

#include <QString>

namespace lq {

/// The login item's state as the system reports it.
enum class LoginItemStatus {
    NotRegistered,
    Enabled,
    /// Registered, but the user has still to allow (or has switched off) the start at login.
    RequiresApproval,
    /// The system cannot find the application the item would start.
    NotFound,
};

struct LoginItemResult {
    bool ok = false;
    /// The system's reason when it failed, fit for a log line.
    QString errorDescription;

    explicit operator bool() const { return ok; }
};

class LoginItem {
public:
    LoginItem(const LoginItem&) = delete;
    LoginItem& operator=(const LoginItem&) = delete;
    virtual ~LoginItem() = default;

    virtual LoginItemStatus status() const = 0;
    /// Asks the system to start the application at login.
    virtual LoginItemResult registerItem() = 0;
    /// Asks the system to stop starting the application at login.
    virtual LoginItemResult unregisterItem() = 0;

protected:
    LoginItem() = default;
};

} // namespace lq
