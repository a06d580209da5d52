/*
 * Holds items in a hash keyed by the (service, account) pair, with one mutex guarding every member
 * so that any thread may call. Two optional refusals gate requests: the general one answers every
 * operation, and the write one is checked only by saves. Refusal and keyring-flag changes go out
 * through reportChange.
 */
#include "platform/MemoryKeychain.h"

namespace lq {

KeychainStatus MemoryKeychain::savePassword(const QString& service, const QString& account,
                                            const QByteArray& secret)
{
    std::lock_guard lock(mutex_);
    // The general refusal wins over the write refusal. With refusal_ Locked and writeRefusal_
    // Error, a save answers Locked. Either way nothing is stored.
    if (const auto refused = refusal_ ? refusal_ : writeRefusal_) return *refused;
    items_.insert({service, account}, secret);
    return KeychainStatus::Success;
}

KeychainRead MemoryKeychain::loadPassword(const QString& service, const QString& account)
{
    std::lock_guard lock(mutex_);
    // Loads ignore writeRefusal_, so a keychain refusing writes still reads.
    if (refusal_) return {*refusal_, {}};
    auto it = items_.constFind({service, account});
    if (it == items_.cend()) return {KeychainStatus::NotFound, {}};
    return {KeychainStatus::Success, *it};
}

KeychainStatus MemoryKeychain::deletePassword(const QString& service, const QString& account)
{
    std::lock_guard lock(mutex_);
    if (refusal_) return *refusal_;
    // remove returns how many entries it dropped: 1 gives Success, 0 gives NotFound.
    return items_.remove({service, account}) ? KeychainStatus::Success : KeychainStatus::NotFound;
}

void MemoryKeychain::setUnavailable(bool unavailable)
{
    // Passing false clears any refusal, including one set through refuseWith.
    refuseWith(unavailable ? std::optional(KeychainStatus::Error) : std::nullopt);
}

void MemoryKeychain::refuseWith(std::optional<KeychainStatus> status)
{
    {
        std::lock_guard lock(mutex_);
        refusal_ = status;
    }
    reportChange();
}

void MemoryKeychain::reportChange()
{
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        handler = onChange_;
    }
    // The handler is copied under the lock but run outside it, so a handler that calls back into
    // this keychain cannot deadlock on mutex_.
    if (handler) handler();
}

void MemoryKeychain::setChangeHandler(std::function<void()> changed)
{
    std::lock_guard lock(mutex_);
    onChange_ = std::move(changed);
}

void MemoryKeychain::requestUnlock()
{
    std::lock_guard lock(mutex_);
    ++unlockRequests_;
}

int MemoryKeychain::unlockRequests() const
{
    std::lock_guard lock(mutex_);
    return unlockRequests_;
}

bool MemoryKeychain::isAwaitingNewKeyring() const
{
    std::lock_guard lock(mutex_);
    return awaitingNewKeyring_;
}

void MemoryKeychain::setAwaitingNewKeyring(bool awaiting)
{
    {
        std::lock_guard lock(mutex_);
        awaitingNewKeyring_ = awaiting;
    }
    reportChange();
}

void MemoryKeychain::refuseWritesWith(std::optional<KeychainStatus> status)
{
    std::lock_guard lock(mutex_);
    writeRefusal_ = status;
}

QStringList MemoryKeychain::accounts(const QString& service) const
{
    std::lock_guard lock(mutex_);
    QStringList result;
    // This scans every item, so its cost follows the whole store, not the service's share.
    for (auto it = items_.cbegin(); it != items_.cend(); ++it)
        if (it.key().first == service) result.append(it.key().second);
    return result;
}

} // namespace lq
