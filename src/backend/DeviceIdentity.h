#pragma once
// The device identifier: "device-" + a random UUID, kept in the keychain, the bearer credential
// of every backend request. It is never logged or shown.
//
// One lock guards reading and creating it, and once known it stays in memory: several threads
// asking at once get the same identifier, and a keychain that cannot store it does not mint a new
// identity for every request.

#include <QString>

#include <mutex>
#include <optional>

namespace lq {

class KeychainHelper;

class DeviceIdentity {
public:
    static inline const QString kDeviceTokenKey = QStringLiteral("lumenquill_device_token");

    explicit DeviceIdentity(KeychainHelper& keychain);

    /// The identifier in use: the one known in memory, else the stored one when valid, else a new
    /// one (saved to the keychain; kept in memory whether or not the save worked). Any thread;
    /// may block on the keychain, so not on the main thread. Never fails.
    QString deviceIdentifier();
    /// The identifier known in memory or stored and valid; never creates one. Any thread.
    std::optional<QString> storedDeviceIdentifier();

    /// Begins with "device-" and has more than 19 characters.
    static bool isValid(const QString& identifier);
    /// "device-" followed by a fresh upper-case UUID (43 characters).
    static QString makeIdentifier();

private:
    std::optional<QString> loadValidLocked();

    KeychainHelper& keychain_;
    std::mutex mutex_;
    std::optional<QString> known_;
};

} // namespace lq
