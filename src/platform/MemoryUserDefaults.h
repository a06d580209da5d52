#pragma once
// User defaults held in memory: the store of tests and of the simulated desktop. A write is
// "durable" for as long as the object lives.

#include "platform/UserDefaults.h"

#include <QHash>

#include <mutex>

namespace lq {

class MemoryUserDefaults final : public UserDefaults {
public:
    MemoryUserDefaults() = default;

    std::optional<QVariant> value(const QString& key) const override;
    bool remove(const QString& key) override;

    /// Every key currently held (order unspecified).
    QStringList keys() const;
    /// Every key written or removed (when it was there) since construction or the last clearWriteLog(), in order;
    /// for tests that check that something wrote nothing, or exactly these keys.
    QStringList writeLog() const;
    void clearWriteLog();
    /// Makes the store behave as settings that belong to a newer version: reads work, every
    /// write and removal fails.
    void setRefusesWrites(bool refuses);
    bool refusesWrites() const override;
    /// Makes the store behave as a settings file that cannot be read: empty, every write refused.
    void setUnreadable(std::optional<QString> reason);
    std::optional<QString> unreadableReason() const override;

protected:
    bool store(const QString& key, const QVariant& normalizedValue) override;
    bool storeAll(const QVariantMap& normalizedValues) override;

private:
    mutable std::mutex mutex_;
    QHash<QString, QVariant> values_;
    QStringList writeLog_;
    bool refusesWrites_ = false;
    std::optional<QString> unreadable_;
};

} // namespace lq
