#pragma once
// Small secrets of the system (the device identifier) as generic-password items of one service,
// keyed by account name. Operations never throw or log; each reports through its result.

#include "platform/Keychain.h"

#include <QString>

#include <optional>

namespace lq {

/// A read that tells why nothing came back.
struct KeychainText {
    /// Success, NotFound, or the keychain's failure (Error, Locked, Unavailable).
    KeychainStatus status = KeychainStatus::Error;
    /// The item's text; none unless status is Success, and none for data that is not UTF-8.
    std::optional<QString> text;
};

class KeychainHelper {
public:
    static inline const QString kProductionServiceName = QStringLiteral("com.lumenquill.app.production");

    explicit KeychainHelper(Keychain& keychain, QString serviceName = kProductionServiceName);

    const QString& serviceName() const { return serviceName_; }
    /// The keychain itself (its change reports and unlock prompt).
    Keychain& keychain() const { return keychain_; }

    /// Stores `value` (as UTF-8) under `key`, replacing the item in one step: when the keychain
    /// refuses the write, the item stored before stays as it was. False when the write failed or
    /// the value is not valid Unicode.
    bool save(const QString& key, const QString& value);
    /// As save, telling why a write failed (Error also for a value that is not valid Unicode).
    KeychainStatus write(const QString& key, const QString& value);
    /// The item, or why there is none: a missing item is told apart from a keychain that failed.
    KeychainText read(const QString& key);
    /// The item's text; none when there is no item, the read fails or the data is not UTF-8.
    std::optional<QString> load(const QString& key);
    /// Deletes the item; true also when there was none.
    bool deleteItem(const QString& key);

private:
    Keychain& keychain_;
    QString serviceName_;
};

} // namespace lq
