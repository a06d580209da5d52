#pragma once
// The user-defaults store: one flat namespace of keys holding typed property-list values
// (bool, integer, double, string, data, date, array, dictionary; arrays and dictionaries nest).
//
// Reads are strict: a value of another type reads as absent, with one exception taken from the
// platform's numbers: an integer also reads as a double. Writes are durable before the call
// returns: a process started afterwards reads them. Every implementation may be used from any
// thread.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace lq {

/// The conversions every store applies, also usable on values nested in arrays and dictionaries.
namespace defaults {

/// Arrays and dictionaries nested inside one value, at most; deeper values are refused.
constexpr int kMaxNesting = 100;

/// `value` in the one representation stores keep: integers as qint64, floating point as double,
/// dates as valid UTC QDateTime, string lists as QVariantList, hashes as QVariantMap, nested
/// values likewise. None when `value` (or anything nested in it) is not a property-list value
/// (invalid QVariant, unsupported type, invalid date, unsigned integer above the qint64 range)
/// or when it nests more than kMaxNesting arrays and dictionaries.
std::optional<QVariant> normalized(const QVariant& value);

std::optional<bool> asBool(const QVariant& value);
std::optional<qint64> asInteger(const QVariant& value);
/// Doubles, and integers converted to double.
std::optional<double> asDouble(const QVariant& value);
std::optional<QString> asString(const QVariant& value);
std::optional<QByteArray> asData(const QVariant& value);
std::optional<QDateTime> asDate(const QVariant& value);
std::optional<QVariantList> asArray(const QVariant& value);
/// An array whose elements are all strings.
std::optional<QStringList> asStringArray(const QVariant& value);
std::optional<QVariantMap> asDictionary(const QVariant& value);

} // namespace defaults

class UserDefaults {
public:
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;
    virtual ~UserDefaults() = default;

    /// The stored value (normalized), or none when the key holds nothing.
    virtual std::optional<QVariant> value(const QString& key) const = 0;
    bool contains(const QString& key) const { return value(key).has_value(); }

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;
    std::optional<QDateTime> dateValue(const QString& key) const;
    std::optional<QVariantList> arrayValue(const QString& key) const;
    std::optional<QStringList> stringArrayValue(const QString& key) const;
    std::optional<QVariantMap> dictionaryValue(const QString& key) const;

    /// Stores `value` under `key`, replacing what was there. Returns false, storing nothing, when
    /// the key is empty or the value is not a property-list value, and false when the store could not make the write
    /// durable (the failure is logged by the store).
    bool setValue(const QString& key, const QVariant& value);
    /// Stores every entry of `values` in one durable write: a process started afterwards (even
    /// after a crash) reads all of them or none. False, storing nothing, when any key is empty
    /// or any value is not a property-list value.
    bool setValues(const QVariantMap& values);
    bool setBool(const QString& key, bool value) { return setValue(key, QVariant(value)); }
    bool setInteger(const QString& key, qint64 value) { return setValue(key, QVariant(value)); }
    bool setDouble(const QString& key, double value) { return setValue(key, QVariant(value)); }
    bool setString(const QString& key, const QString& value) { return setValue(key, QVariant(value)); }
    bool setData(const QString& key, const QByteArray& value) { return setValue(key, QVariant(value)); }
    bool setDate(const QString& key, const QDateTime& value) { return setValue(key, QVariant(value)); }
    bool setArray(const QString& key, const QVariantList& value) { return setValue(key, QVariant(value)); }
    bool setStringArray(const QString& key, const QStringList& value) { return setValue(key, QVariant(value)); }
    bool setDictionary(const QString& key, const QVariantMap& value) { return setValue(key, QVariant(value)); }

    /// Removes the key (nothing happens when it is absent). Durable like a write; false when the
    /// store could not make it durable.
    virtual bool remove(const QString& key) = 0;

    /// Whether every write is refused because the stored settings belong to a newer version of
    /// the application (which this one must not overwrite). Reads still work.
    virtual bool refusesWrites() const { return false; }

    /// Why the stored settings exist but cannot be read (e.g. "… can't be read: Permission
    /// denied"), fit for the user; none when they can. Such settings read as empty and every write
    /// is refused: a write would replace what the user has.
    virtual std::optional<QString> unreadableReason() const { return std::nullopt; }

    /// Where the user finds these settings to edit them by hand (a file path); empty when they
    /// live nowhere the user can open.
    virtual QString location() const { return {}; }

protected:
    /// Stores an already normalized value durably.
    virtual bool store(const QString& key, const QVariant& normalizedValue) = 0;
    /// Stores already normalized values in one durable write.
    virtual bool storeAll(const QVariantMap& normalizedValues) = 0;

protected:
    UserDefaults() = default;
};

} // namespace lq
