#pragma once
// A keychain held in memory, for tests and the simulated desktop. It can be made to refuse every
// request, standing for a failing, locked or missing keychain service, or only its writes, as a
// locked or full keychain that still reads.

#include "platform/Keychain.h"

#include <QHash>
#include <QStringList>

#include <mutex>
#include <optional>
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
    /// While set, every operation answers `status` and changes nothing; none serves again. The
    /// change handler hears of it, as a real keychain announces an unlock.
    void refuseWith(std::optional<KeychainStatus> status);
    /// While set, every save answers `status` and changes nothing; reads and deletes still work.
    void refuseWritesWith(std::optional<KeychainStatus> status);
    /// Accounts holding an item under `service` (order unspecified).
    QStringList accounts(const QString& service) const;

    void setChangeHandler(std::function<void()> changed) override;
    void requestUnlock() override;
    bool isAwaitingNewKeyring() const override;
    /// Stands for a prompt to create a keyring waiting for the user; the handler hears of it.
    void setAwaitingNewKeyring(bool awaiting);
    /// How often requestUnlock was called.
    int unlockRequests() const;

private:
    using ItemKey = std::pair<QString, QString>;

    mutable std::mutex mutex_;
    std::optional<KeychainStatus> refusal_;
    std::optional<KeychainStatus> writeRefusal_;
    QHash<ItemKey, QByteArray> items_;
    std::function<void()> onChange_;
    bool awaitingNewKeyring_ = false;
    int unlockRequests_ = 0;

    void reportChange();
};

} // namespace lq
