#pragma once
// The keychain: generic-password items keyed by service and account, holding bytes.
//
// Calls are synchronous and may block while the keychain service answers: call them from a
// worker (e.g. through lq::runBlocking), not from the main thread. Every implementation may be
// called from any thread. Secrets are never logged by an implementation.

#include <QByteArray>
#include <QString>

#include <functional>

namespace lq {

enum class KeychainStatus {
    Success,
    /// No item for this service and account.
    NotFound,
    /// Anything else: access refused, a time-out, I/O failure.
    Error,
    /// The keychain holds items it cannot show until the user unlocks it; whether this item is
    /// among them is unknown. Nothing was read or changed.
    Locked,
    /// There is no keychain service at all (nothing answers for it).
    Unavailable,
};

struct KeychainRead {
    KeychainStatus status = KeychainStatus::Error;
    /// The item's bytes; only meaningful when status is Success.
    QByteArray secret;
};

class Keychain {
public:
    Keychain(const Keychain&) = delete;
    Keychain& operator=(const Keychain&) = delete;
    virtual ~Keychain() = default;

    /// Stores `secret` as the item of `service` and `account`, replacing an existing one.
    virtual KeychainStatus savePassword(const QString& service, const QString& account,
                                        const QByteArray& secret) = 0;
    virtual KeychainRead loadPassword(const QString& service, const QString& account) = 0;
    /// Deletes the item; NotFound when there was none.
    virtual KeychainStatus deletePassword(const QString& service, const QString& account) = 0;

    /// Calls `changed` (on any thread) whenever the keychain's state may have changed: a keyring
    /// unlocked, locked or created, a prompt of ours answered or withdrawn. Replaces the handler
    /// set before; an empty one stops the calls. A keychain that cannot tell never calls it.
    virtual void setChangeHandler(std::function<void()> changed) { (void)changed; }
    /// Asks the user to unlock the keychain (the desktop's own prompt), also after they dismissed
    /// an earlier prompt; returns without waiting for them. Reads ask once on their own, and not
    /// again once dismissed: only this asks again.
    virtual void requestUnlock() {}
    /// Whether a prompt of ours asking the user to create a keyring is waiting for them.
    virtual bool isAwaitingNewKeyring() const { return false; }

protected:
    Keychain() = default;
};

} // namespace lq
