#include "platform/UserDefaults.h"

#include <QMetaType>
#include <QVariantHash>

#include <limits>

namespace lq {
namespace defaults {

namespace {

std::optional<QVariant> normalizedList(const QVariantList& list)
{
    QVariantList result;
    result.reserve(list.size());
    for (const QVariant& element : list) {
        auto value = normalized(element);
        if (!value) return std::nullopt;
        result.append(std::move(*value));
    }
    return QVariant(result);
}

template<typename Map>
std::optional<QVariant> normalizedMap(const Map& map)
{
    QVariantMap result;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        auto value = normalized(it.value());
        if (!value) return std::nullopt;
        result.insert(it.key(), std::move(*value));
    }
    return QVariant(result);
}

} // namespace

std::optional<QVariant> normalized(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QVariant(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
        return QVariant(qint64(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar: {
        const qulonglong unsignedValue = value.toULongLong();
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
        if (!date.isValid()) return std::nullopt;
        return QVariant(date.toUTC());
    }
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString& string : value.toStringList()) list.append(QVariant(string));
        return QVariant(list);
    }
    case QMetaType::QVariantList:
        return normalizedList(value.toList());
    case QMetaType::QVariantMap:
        return normalizedMap(value.toMap());
    case QMetaType::QVariantHash:
        return normalizedMap(value.toHash());
    default:
        return std::nullopt;
    }
}

std::optional<bool> asBool(const QVariant& value)
{
    if (value.typeId() != QMetaType::Bool) return std::nullopt;
    return value.toBool();
}

std::optional<qint64> asInteger(const QVariant& value)
{
    if (value.typeId() != QMetaType::LongLong) return std::nullopt;
    return value.toLongLong();
}

std::optional<double> asDouble(const QVariant& value)
{
    if (value.typeId() == QMetaType::Double) return value.toDouble();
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
    if (key.isEmpty()) return false;
    auto normalizedValue = defaults::normalized(value);
    if (!normalizedValue) return false;
    return store(key, *normalizedValue);
}

bool UserDefaults::setValues(const QVariantMap& values)
{
    QVariantMap normalizedValues;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.key().isEmpty()) return false;
        auto normalizedValue = defaults::normalized(it.value());
        if (!normalizedValue) return false;
        normalizedValues.insert(it.key(), std::move(*normalizedValue));
    }
    return storeAll(normalizedValues);
}

} // namespace lq
