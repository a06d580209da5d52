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

    /// Every key currently held (order unspecified); for tests that check what was written.
    QStringList keys() const;

protected:
    bool store(const QString& key, const QVariant& normalizedValue) override;

private:
    mutable std::mutex mutex_;
    QHash<QString, QVariant> values_;
};

} // namespace lq
