#pragma once
// The device identifier: "device-" + a random UUID, kept in the keychain, the bearer credential
// of every backend request. It is never logged or shown.
//
// Only a keychain that confirms there is no item gets a new identifier: a locked or failing
// keychain may well hold the user's identifier, so nothing is minted or replaced then and the
// caller learns why (a later call reads again). Without any keyring the identifier lives in
// memory for this process only, and says so.
//
// Reading and creating happen one caller at a time, and once known the identifier stays in
// memory. The keychain is never called with the lock held: other callers wait on a condition for
// the reader's answer, which the keychain's own time-outs bound.

#include "platform/Keychain.h"

#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace lq {

class KeychainHelper;

/// The identifier, or why there is none.
struct DeviceIdentifierRead {
    /// The identifier in use; none when the keychain could not say (see `keychain`).
    std::optional<QString> identifier;
    /// Success: stored in the keychain (or, from storedDeviceIdentifier, none stored: NotFound).
    /// Unavailable: there is no keyring; the identifier is kept for this process only.
    /// Locked or Error: nothing is known and nothing was stored or replaced.
    KeychainStatus keychain = KeychainStatus::Success;

    friend bool operator==(const DeviceIdentifierRead&, const DeviceIdentifierRead&) = default;
};

class DeviceIdentity {
public:
    static inline const QString kDeviceTokenKey = QStringLiteral("lumenquill_device_token");

    explicit DeviceIdentity(KeychainHelper& keychain);

    /// The identifier in use: the one known in memory, else the stored one when valid, else (the
    /// keychain having confirmed there is none valid) a new one, saved to the keychain. Any
    /// thread; may block on the keychain, so not on the main thread.
    DeviceIdentifierRead deviceIdentifier();
    /// The identifier known in memory or stored and valid; never creates one. NotFound when the
    /// keychain confirmed there is none valid. Any thread.
    DeviceIdentifierRead storedDeviceIdentifier();

    /// While the identifier lives in memory only (there was no keyring when it was made): a
    /// keyring that has appeared since keeps it, or, when it already holds a valid identifier,
    /// that one is used from now on. The read in effect afterwards. Any thread; may block.
    DeviceIdentifierRead keepInKeychain();
    /// The keychain behind the identifier.
    KeychainHelper& keychain() const { return keychain_; }

    /// Begins with "device-" and has more than 19 characters.
    static bool isValid(const QString& identifier);
    /// "device-" followed by a fresh upper-case UUID (43 characters).
    static QString makeIdentifier();

private:
    DeviceIdentifierRead resolve(bool create);
    DeviceIdentifierRead readOrCreate(bool create);

    KeychainHelper& keychain_;
    std::mutex mutex_;
    std::condition_variable idle_;
    bool busy_ = false; // a caller is talking to the keychain
    std::optional<DeviceIdentifierRead> known_;
};

} // namespace lq
