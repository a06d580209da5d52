#pragma once
// The keychain: generic-password items keyed by service and account, holding bytes.
//
// Calls are synchronous and may block while the keychain service answers: call them from a
// worker (e.g. through lq::runBlocking), not from the main thread. Every implementation may be
// called from any thread. Secrets are never logged by an implementation.

#include <QByteArray>
#include <QString>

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

protected:
    Keychain() = default;
};

} // namespace lq
