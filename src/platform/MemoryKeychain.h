#pragma once
// A keychain held in memory, for tests and the simulated desktop. It can be made unavailable to
// stand for a keychain service that refuses every request.

#include "platform/Keychain.h"

#include <QHash>
#include <QStringList>

#include <mutex>
#include <utility>

namespace lq {

class MemoryKeychain final : public Keychain {
public:
    KeychainStatus savePassword(const QString& service, const QString& account,
                                const QByteArray& secret) override;
    KeychainRead loadPassword(const QString& service, const QString& account) override;
    KeychainStatus deletePassword(const QString& service, const QString& account) override;

    /// While unavailable every operation answers Error and changes nothing.
    void setUnavailable(bool unavailable);
    /// Accounts holding an item under `service` (order unspecified).
    QStringList accounts(const QString& service) const;

private:
    using ItemKey = std::pair<QString, QString>;

    mutable std::mutex mutex_;
    bool unavailable_ = false;
    QHash<ItemKey, QByteArray> items_;
};

} // namespace lq
