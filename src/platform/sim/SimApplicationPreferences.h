/*
 * Test-stored preferences of other applications live in one in-memory hash keyed by the pair of
 * application identifier and key: value reads a pair back, set overwrites it and remove drops it.
 */
#pragma once
// Other applications' preferences on the simulated desktop: whatever a test stores.

#include "platform/ApplicationPreferences.h"

#include <QHash>
#include <QPair>

namespace lq {

class SimApplicationPreferences final : public ApplicationPreferences {
public:
    std::optional<QVariant> value(const QString& applicationID, const QString& key) const override
    {
        const auto it = values_.find({applicationID, key});
        // A pair that was never set, or was removed, gives no value at all rather than an empty
        // QVariant.
        if (it == values_.end()) return std::nullopt;
        return *it;
    }
    void set(const QString& applicationID, const QString& key, const QVariant& value) { values_[{applicationID, key}] = value; }
    void remove(const QString& applicationID, const QString& key) { values_.remove({applicationID, key}); }

private:
    QHash<QPair<QString, QString>, QVariant> values_;
};

} // namespace lq
