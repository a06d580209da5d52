/*
 * Values live in a hash guarded by one mutex. store and storeAll are the write paths the base
 * class calls with normalized values, and each key they write is appended to the write log. remove
 * also logs a key when it drops one. A refusal flag blocks all three, and setUnreadable both
 * empties the store and raises that flag.
 */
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
    // While writes are refused, a removal counts as done only when the key is already absent. A
    // missing key answers true; a present one answers false and stays.
    if (refusesWrites_) return !values_.contains(key);
    if (values_.remove(key)) writeLog_.append(key); // removing nothing writes nothing
    return true;
}

QStringList MemoryUserDefaults::keys() const
{
    std::lock_guard lock(mutex_);
    return values_.keys();
}

QStringList MemoryUserDefaults::writeLog() const
{
    std::lock_guard lock(mutex_);
    return writeLog_;
}

void MemoryUserDefaults::clearWriteLog()
{
    std::lock_guard lock(mutex_);
    writeLog_.clear();
}

void MemoryUserDefaults::setRefusesWrites(bool refuses)
{
    std::lock_guard lock(mutex_);
    refusesWrites_ = refuses;
}

bool MemoryUserDefaults::refusesWrites() const
{
    std::lock_guard lock(mutex_);
    return refusesWrites_;
}

void MemoryUserDefaults::setUnreadable(std::optional<QString> reason)
{
    std::lock_guard lock(mutex_);
    unreadable_ = std::move(reason);
    // Clearing the reason also lifts the write refusal, even one set separately through
    // setRefusesWrites.
    refusesWrites_ = unreadable_.has_value();
    if (unreadable_) values_.clear();
}

std::optional<QString> MemoryUserDefaults::unreadableReason() const
{
    std::lock_guard lock(mutex_);
    return unreadable_;
}

bool MemoryUserDefaults::store(const QString& key, const QVariant& normalizedValue)
{
    std::lock_guard lock(mutex_);
    if (refusesWrites_) return false;
    values_.insert(key, normalizedValue);
    writeLog_.append(key);
    return true;
}

bool MemoryUserDefaults::storeAll(const QVariantMap& normalizedValues)
{
    std::lock_guard lock(mutex_);
    // The refusal is checked once before the loop, so a refused call writes none of the map.
    if (refusesWrites_) return false;
    for (auto it = normalizedValues.cbegin(); it != normalizedValues.cend(); ++it) {
        // Keys are stored and logged in the map's iteration order, which for a QVariantMap is
        // sorted by key.
        values_.insert(it.key(), it.value());
        writeLog_.append(it.key());
    }
    return true;
}

} // namespace lq
