/*
 * Turns any QVariant into the one representation a defaults store keeps, and reads stored values
 * back as a single exact type. Writes run setValue or setValues, then normalizedForWrite, then
 * Normalizer, then the implementation's store or storeAll, so a store only ever receives
 * normalized values. Reads run a typed getter, then read, then value(), then one of the as*
 * conversions, which accept only the normalized types.
 */
#include "platform/UserDefaults.h"

#include "base/ComponentLog.h"
#include "base/Log.h"

#include <QMetaType>
#include <QVariantHash>

#include <limits>

namespace lq {
namespace defaults {

namespace {

// Used only when a write is refused for nesting too deep.
constexpr auto defaultsLog = &componentLog<"UserDefaults">;

// Walks a value with a bound on how deep it goes: a value built from outside (a decoded file, a
// message) must not recurse without limit, and no store could read a deeper one back.
struct Normalizer {
    // Set when a container is refused for depth, so the caller can tell a depth refusal from a
    // type refusal. The walk stops at the first refusal, so only the first cause is recorded.
    bool tooDeep = false;

    // Dispatches on the exact stored type; any type not listed, an invalid QVariant included,
    // falls to default and is refused. `containersAbove` counts the arrays and dictionaries
    // enclosing `value`, 0 for the top-level value.
    std::optional<QVariant> value(const QVariant& value, int containersAbove)
    {
        switch (value.typeId()) {
        case QMetaType::Bool:
            return QVariant(value.toBool());
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::SChar:
            // Every signed width widens to qint64, so an Int and a LongLong written alike read
            // back alike through asInteger.
            return QVariant(qint64(value.toLongLong()));
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UChar: {
            const qulonglong unsignedValue = value.toULongLong();
            // Unsigned values are kept only up to the qint64 maximum: 9223372036854775807 is kept,
            // while 9223372036854775808 is refused rather than wrapped to a negative number.
            if (unsignedValue > qulonglong(std::numeric_limits<qint64>::max())) return std::nullopt;
            return QVariant(qint64(unsignedValue));
        }
        case QMetaType::Double:
        case QMetaType::Float:
            return QVariant(value.toDouble());
        case QMetaType::QString:
            return QVariant(value.toString());
        case QMetaType::QByteArray:
            return QVariant(value.toByteArray());
        case QMetaType::QDateTime: {
            const QDateTime date = value.toDateTime();
            // An invalid date is refused; a valid one is kept in UTC, so the same instant written
            // in two time zones is stored the same way.
            if (!date.isValid()) return std::nullopt;
            return QVariant(date.toUTC());
        }
        case QMetaType::QStringList: {
            // A string list counts as one container for depth even though its elements are leaves.
            // It is stored as a QVariantList of strings, which asStringArray reads back.
            if (!roomFor(containersAbove)) return std::nullopt;
            QVariantList list;
            for (const QString& string : value.toStringList()) list.append(QVariant(string));
            return QVariant(list);
        }
        case QMetaType::QVariantList:
            return list(value.toList(), containersAbove);
        case QMetaType::QVariantMap:
            return map(value.toMap(), containersAbove);
        case QMetaType::QVariantHash:
            return map(value.toHash(), containersAbove);
        default:
            return std::nullopt;
        }
    }

    // Every container kind shares this depth check. With kMaxNesting at 100, a container with 0 to
    // 99 containers above it is allowed, so 100 nested arrays pass; the 101st, at containersAbove
    // 100, is refused and sets tooDeep.
    bool roomFor(int containersAbove)
    {
        if (containersAbove < defaults::kMaxNesting) return true;
        tooDeep = true;
        return false;
    }

    std::optional<QVariant> list(const QVariantList& list, int containersAbove)
    {
        if (!roomFor(containersAbove)) return std::nullopt;
        QVariantList result;
        result.reserve(list.size());
        for (const QVariant& element : list) {
            // Children sit one container deeper. One refused element refuses the whole list, so
            // nothing partial is stored.
            auto normalizedElement = value(element, containersAbove + 1);
            if (!normalizedElement) return std::nullopt;
            result.append(std::move(*normalizedElement));
        }
        return QVariant(result);
    }

    // Serves both QVariantMap and QVariantHash, which share key() and value() on their iterators.
    // The result is always a QVariantMap, so a hash's entries come out in sorted key order.
    template<typename Map>
    std::optional<QVariant> map(const Map& map, int containersAbove)
    {
        if (!roomFor(containersAbove)) return std::nullopt;
        QVariantMap result;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            auto normalizedElement = value(it.value(), containersAbove + 1);
            if (!normalizedElement) return std::nullopt;
            result.insert(it.key(), std::move(*normalizedElement));
        }
        return QVariant(result);
    }
};

/// The value to store under `key`; none (logged when it nests too deep) when it cannot be stored.
std::optional<QVariant> normalizedForWrite(const QString& key, const QVariant& value)
{
    // A fresh Normalizer per call, so tooDeep starts false for each key.
    Normalizer normalizer;
    auto result = normalizer.value(value, 0);
    // Only depth refusals are logged, naming the key; a type refusal returns none silently and the
    // setter just returns false.
    if (!result && normalizer.tooDeep)
        defaultsLog().error(QStringLiteral("Not writing \"%1\": it nests deeper than %2 levels, which no reader accepts")
                           .arg(key)
                           .arg(defaults::kMaxNesting));
    return result;
}

} // namespace

std::optional<QVariant> normalized(const QVariant& value)
{
    // The same walk as a write, without the log.
    return Normalizer().value(value, 0);
}

std::optional<bool> asBool(const QVariant& value)
{
    if (value.typeId() != QMetaType::Bool) return std::nullopt;
    return value.toBool();
}

std::optional<qint64> asInteger(const QVariant& value)
{
    // Only the normalized integer type is accepted: a value that went through normalization as Int
    // is LongLong here, while a raw Int passed in directly reads as none.
    if (value.typeId() != QMetaType::LongLong) return std::nullopt;
    return value.toLongLong();
}

std::optional<double> asDouble(const QVariant& value)
{
    if (value.typeId() == QMetaType::Double) return value.toDouble();
    // The one cross-type read: an integer reads as a double, exact only up to 2^53, so
    // 9007199254740993 reads as 9007199254740992.
    if (value.typeId() == QMetaType::LongLong) return double(value.toLongLong());
    return std::nullopt;
}

std::optional<QString> asString(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

std::optional<QByteArray> asData(const QVariant& value)
{
    if (value.typeId() != QMetaType::QByteArray) return std::nullopt;
    return value.toByteArray();
}

std::optional<QDateTime> asDate(const QVariant& value)
{
    if (value.typeId() != QMetaType::QDateTime) return std::nullopt;
    return value.toDateTime();
}

std::optional<QVariantList> asArray(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantList) return std::nullopt;
    return value.toList();
}

std::optional<QStringList> asStringArray(const QVariant& value)
{
    // An empty array gives an empty list, not none; a single non-string element makes the whole
    // read none.
    auto array = asArray(value);
    if (!array) return std::nullopt;
    QStringList strings;
    strings.reserve(array->size());
    for (const QVariant& element : *array) {
        auto string = asString(element);
        if (!string) return std::nullopt;
        strings.append(*string);
    }
    return strings;
}

std::optional<QVariantMap> asDictionary(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return value.toMap();
}

} // namespace defaults

namespace {
// Shared by the typed getters. A missing key and a key holding another type both give none, so
// only contains() tells them apart.
template<typename T>
std::optional<T> read(const UserDefaults& store, const QString& key,
                      std::optional<T> (*convert)(const QVariant&))
{
    auto stored = store.value(key);
    if (!stored) return std::nullopt;
    return convert(*stored);
}
} // namespace

std::optional<bool> UserDefaults::boolValue(const QString& key) const { return read(*this, key, defaults::asBool); }
std::optional<qint64> UserDefaults::integerValue(const QString& key) const { return read(*this, key, defaults::asInteger); }
std::optional<double> UserDefaults::doubleValue(const QString& key) const { return read(*this, key, defaults::asDouble); }
std::optional<QString> UserDefaults::stringValue(const QString& key) const { return read(*this, key, defaults::asString); }
std::optional<QByteArray> UserDefaults::dataValue(const QString& key) const { return read(*this, key, defaults::asData); }
std::optional<QDateTime> UserDefaults::dateValue(const QString& key) const { return read(*this, key, defaults::asDate); }
std::optional<QVariantList> UserDefaults::arrayValue(const QString& key) const { return read(*this, key, defaults::asArray); }
std::optional<QStringList> UserDefaults::stringArrayValue(const QString& key) const { return read(*this, key, defaults::asStringArray); }
std::optional<QVariantMap> UserDefaults::dictionaryValue(const QString& key) const { return read(*this, key, defaults::asDictionary); }

bool UserDefaults::setValue(const QString& key, const QVariant& value)
{
    // An empty key is refused before normalizing, so it is never logged and never reaches store().
    if (key.isEmpty()) return false;
    auto normalizedValue = defaults::normalizedForWrite(key, value);
    if (!normalizedValue) return false;
    return store(key, *normalizedValue);
}

bool UserDefaults::setValues(const QVariantMap& values)
{
    QVariantMap normalizedValues;
    // Every entry is checked before anything is stored: one empty key or one unstorable value
    // refuses the whole batch, and storeAll is not called.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.key().isEmpty()) return false;
        auto normalizedValue = defaults::normalizedForWrite(it.key(), it.value());
        if (!normalizedValue) return false;
        normalizedValues.insert(it.key(), std::move(*normalizedValue));
    }
    // An empty map still reaches storeAll, with nothing in it.
    return storeAll(normalizedValues);
}

} // namespace lq
