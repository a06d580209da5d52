#include "platform/MemoryUserDefaults.h"

namespace lq {

std::optional<QVariant> MemoryUserDefaults::value(const QString& key) const
{
    std::lock_guard lock(mutex_);
    auto it = values_.constFind(key);
    if (it == values_.cend()) return std::nullopt;
    return *it;
}

bool MemoryUserDefaults::remove(const QString& key)
{
    std::lock_guard lock(mutex_);
    values_.remove(key);
    return true;
}

QStringList MemoryUserDefaults::keys() const
{
    std::lock_guard lock(mutex_);
    return values_.keys();
}

bool MemoryUserDefaults::store(const QString& key, const QVariant& normalizedValue)
{
    std::lock_guard lock(mutex_);
    values_.insert(key, normalizedValue);
    return true;
}

} // namespace lq
