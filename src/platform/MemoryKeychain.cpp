#include "platform/MemoryKeychain.h"

namespace lq {

KeychainStatus MemoryKeychain::savePassword(const QString& service, const QString& account,
                                            const QByteArray& secret)
{
    std::lock_guard lock(mutex_);
    if (unavailable_) return KeychainStatus::Error;
    items_.insert({service, account}, secret);
    return KeychainStatus::Success;
}

KeychainRead MemoryKeychain::loadPassword(const QString& service, const QString& account)
{
    std::lock_guard lock(mutex_);
    if (unavailable_) return {KeychainStatus::Error, {}};
    auto it = items_.constFind({service, account});
    if (it == items_.cend()) return {KeychainStatus::NotFound, {}};
    return {KeychainStatus::Success, *it};
}

KeychainStatus MemoryKeychain::deletePassword(const QString& service, const QString& account)
{
    std::lock_guard lock(mutex_);
    if (unavailable_) return KeychainStatus::Error;
    return items_.remove({service, account}) ? KeychainStatus::Success : KeychainStatus::NotFound;
}

void MemoryKeychain::setUnavailable(bool unavailable)
{
    std::lock_guard lock(mutex_);
    unavailable_ = unavailable;
}

QStringList MemoryKeychain::accounts(const QString& service) const
{
    std::lock_guard lock(mutex_);
    QStringList result;
    for (auto it = items_.cbegin(); it != items_.cend(); ++it)
        if (it.key().first == service) result.append(it.key().second);
    return result;
}

} // namespace lq
