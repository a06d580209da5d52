/*
 * Reads and writes a JSON file of settings in which every value is a one-member object naming its
 * type, e.g. {"integer": 5} or {"array": [...]}, under a root holding "version" and "values".
 * encodeValue and decodeValue handle one value recursively, and encode and decode wrap them for a
 * whole map. A value that cannot be decoded survives as an UndecodedEntry holding its raw JSON,
 * which encodeValue writes back unchanged, so a round trip keeps entries this reader does not
 * understand. Container nesting is capped at kMaxNesting: decoding refuses deeper input, and
 * nestsTooDeep lets writers check first.
 */
#include "platform/linux/desktop/DefaultsFileFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDateTime>

#include <cmath>

namespace lq::defaultsfile {

namespace {

// Doubles represent every integer up to this magnitude exactly; larger ones go as strings.
constexpr qint64 kExactDoubleLimit = qint64(1) << 53;

// Wraps a payload as the single-member object each encoded value is, e.g. tagged("bool", true)
// gives {"bool": true}.
QJsonValue tagged(const char* type, QJsonValue payload)
{
    return QJsonObject{{QLatin1String(type), std::move(payload)}};
}

QJsonValue encodeInteger(qint64 value)
{
    // Within ±2^53 the integer goes as a JSON number; beyond, e.g. 2^53 + 1, as decimal text,
    // since a double would round it.
    if (value >= -kExactDoubleLimit && value <= kExactDoubleLimit) return tagged("integer", double(value));
    return tagged("integer", QString::number(value));
}

QJsonValue encodeDouble(double value)
{
    // JSON has no NaN or infinity, so these are spelled as strings that decodeDouble recognises.
    if (std::isnan(value)) return tagged("double", QStringLiteral("nan"));
    if (std::isinf(value)) return tagged("double", value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    return tagged("double", value);
}

QJsonValue encodeDate(const QDateTime& date)
{
    const QDateTime utc = date.toUTC();
    const int year = utc.date().year();
    // Years 1 to 9999 go as ISO text with milliseconds in UTC; year 10000, for one, goes as epoch
    // milliseconds.
    if (year >= 1 && year <= 9999) return tagged("date", utc.toString(Qt::ISODateWithMs));
    // ISO 8601 has four-digit years only; other dates keep their milliseconds since the epoch.
    return tagged("date", double(utc.toMSecsSinceEpoch()));
}

std::optional<QVariant> decodeInteger(const QJsonValue& payload)
{
    if (payload.isDouble()) {
        const double number = payload.toDouble();
        // Refuses fractions such as 2.5 and magnitudes past 2^53, which encodeInteger would have
        // written as text.
        if (std::trunc(number) != number || std::fabs(number) > double(kExactDoubleLimit)) return std::nullopt;
        return QVariant(qint64(number));
    }
    if (payload.isString()) {
        bool ok = false;
        // The text form carries the large integers; toLongLong fails on text that is not a whole
        // decimal number or lies outside qint64.
        const qint64 value = payload.toString().toLongLong(&ok);
        if (ok) return QVariant(value);
    }
    return std::nullopt;
}

std::optional<QVariant> decodeDouble(const QJsonValue& payload)
{
    // Any JSON number is taken as is; a payload that is not a string gives empty text here and is
    // refused below.
    if (payload.isDouble()) return QVariant(payload.toDouble());
    const QString text = payload.toString();
    if (text == QLatin1String("nan")) return QVariant(std::nan(""));
    if (text == QLatin1String("inf")) return QVariant(HUGE_VAL);
    if (text == QLatin1String("-inf")) return QVariant(-HUGE_VAL);
    return std::nullopt;
}

std::optional<QVariant> decodeData(const QJsonValue& payload)
{
    if (!payload.isString()) return std::nullopt;
    // Strict decoding: any character outside base64 makes the entry undecodable instead of being
    // skipped.
    auto result = QByteArray::fromBase64Encoding(payload.toString().toLatin1(),
                                                 QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return QVariant(result.decoded);
}

std::optional<QVariant> decodeDate(const QJsonValue& payload)
{
    QDateTime date;
    if (payload.isString()) {
        // A payload that is neither string nor number leaves the date invalid and so refused.
        date = QDateTime::fromString(payload.toString(), Qt::ISODateWithMs);
    } else if (payload.isDouble()) {
        // Milliseconds beyond 2^53 are no date this writer makes, and would not fit an integer.
        const double milliseconds = payload.toDouble();
        // The negated comparison also refuses NaN, for which every comparison is false.
        if (!(std::fabs(milliseconds) <= double(kExactDoubleLimit))) return std::nullopt;
        date = QDateTime::fromMSecsSinceEpoch(qint64(milliseconds), Qt::UTC);
    }
    if (!date.isValid()) return std::nullopt;
    // Dates come back in UTC whatever offset the text carried, as encodeDate writes them.
    return QVariant(date.toUTC());
}

// Declared ahead so the container decoders and this overload can call one another.
std::optional<QVariant> decodeValue(const QJsonValue& json, int containersAbove);

std::optional<QVariant> decodeArray(const QJsonValue& payload, int containersAbove)
{
    // containersAbove counts the arrays and dictionaries enclosing this one; at kMaxNesting one
    // more container fails the whole value, not just the element.
    if (!payload.isArray() || containersAbove >= kMaxNesting) return std::nullopt;
    QVariantList list;
    const QJsonArray array = payload.toArray();
    list.reserve(array.size());
    for (const QJsonValue& element : array) {
        auto value = decodeValue(element, containersAbove + 1);
        // One bad element fails the whole array, so decode keeps the entire entry undecoded.
        if (!value) return std::nullopt;
        list.append(std::move(*value));
    }
    return QVariant(list);
}

std::optional<QVariant> decodeDictionary(const QJsonValue& payload, int containersAbove)
{
    if (!payload.isObject() || containersAbove >= kMaxNesting) return std::nullopt;
    QVariantMap map;
    const QJsonObject object = payload.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        auto value = decodeValue(it.value(), containersAbove + 1);
        if (!value) return std::nullopt;
        map.insert(it.key(), std::move(*value));
    }
    return QVariant(map);
}

std::optional<QVariant> decodeValue(const QJsonValue& json, int containersAbove)
{
    // Exactly one member, the type tag: bare JSON values, empty objects and objects with two
    // members are all refused.
    if (!json.isObject()) return std::nullopt;
    const QJsonObject object = json.toObject();
    if (object.size() != 1) return std::nullopt;
    const QString type = object.begin().key();
    const QJsonValue payload = object.begin().value();
    // Tags are matched exactly; an unknown tag gives none at the end, so the entry is kept
    // undecoded rather than lost.
    if (type == QLatin1String("bool")) {
        if (!payload.isBool()) return std::nullopt;
        return QVariant(payload.toBool());
    }
    if (type == QLatin1String("integer")) return decodeInteger(payload);
    if (type == QLatin1String("double")) return decodeDouble(payload);
    if (type == QLatin1String("string")) {
        if (!payload.isString()) return std::nullopt;
        return QVariant(payload.toString());
    }
    if (type == QLatin1String("data")) return decodeData(payload);
    if (type == QLatin1String("date")) return decodeDate(payload);
    if (type == QLatin1String("array")) return decodeArray(payload, containersAbove);
    if (type == QLatin1String("dictionary")) return decodeDictionary(payload, containersAbove);
    return std::nullopt;
}

// True when more than `allowed` container levels sit at or below value: a non-container never is,
// and a container met with allowed 0 is one too many. E.g. allowed 1 with [[1]] reaches the inner
// list with 0 left and returns true.
bool nestsDeeperThan(const QVariant& value, int allowed)
{
    const int type = value.typeId();
    if (type != QMetaType::QVariantList && type != QMetaType::QVariantMap) return false;
    if (allowed == 0) return true;
    if (type == QMetaType::QVariantList) {
        for (const QVariant& element : value.toList())
            if (nestsDeeperThan(element, allowed - 1)) return true;
        return false;
    }
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (nestsDeeperThan(it.value(), allowed - 1)) return true;
    return false;
}

} // namespace

bool nestsTooDeep(const QVariant& value)
{
    // Same limit as decoding: kMaxNesting containers inside each other pass, one more fails.
    return nestsDeeperThan(value, kMaxNesting);
}

QJsonValue encodeValue(const QVariant& value)
{
    // An undecoded entry is written back as the raw JSON it was read from, tag and all.
    if (value.metaType() == QMetaType::fromType<UndecodedEntry>()) return value.value<UndecodedEntry>().json;
    // Only these exact type ids are encoded; an int, float or any other variant type falls to
    // default and comes back Undefined.
    switch (value.typeId()) {
    case QMetaType::Bool: return tagged("bool", value.toBool());
    case QMetaType::LongLong: return encodeInteger(value.toLongLong());
    case QMetaType::Double: return encodeDouble(value.toDouble());
    case QMetaType::QString: return tagged("string", value.toString());
    // Base64 text is ASCII, so the Latin-1 conversion loses nothing.
    case QMetaType::QByteArray: return tagged("data", QString::fromLatin1(value.toByteArray().toBase64()));
    case QMetaType::QDateTime: return encodeDate(value.toDateTime());
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& element : value.toList()) array.append(encodeValue(element));
        return tagged("array", array);
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) object.insert(it.key(), encodeValue(it.value()));
        return tagged("dictionary", object);
    }
    default:
        return QJsonValue(QJsonValue::Undefined);
    }
}

std::optional<QVariant> decodeValue(const QJsonValue& json)
{
    return decodeValue(json, 0);
}

QByteArray encode(const QVariantMap& values)
{
    QJsonObject encoded;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        QJsonValue value = encodeValue(it.value());
        // Entries whose type has no encoding are left out of the file rather than written as null.
        if (!value.isUndefined()) encoded.insert(it.key(), value);
    }
    const QJsonObject root{{QStringLiteral("version"), kVersion}, {QStringLiteral("values"), encoded}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<Decoded> decode(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Unparsable bytes or a root that is not an object refuse the whole file, unlike one bad
    // entry.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject root = document.object();

    Decoded decoded;
    const QJsonValue version = root.value(QStringLiteral("version"));
    // A missing version leaves decoded.version at its default; a version of any other JSON type
    // refuses the file.
    if (version.isDouble()) decoded.version = version.toDouble();
    else if (!version.isUndefined()) return std::nullopt;
    // A newer version may have changed the layout: whatever this one can read is still worth
    // reading, and the file is never rewritten.
    const QJsonValue values = root.value(QStringLiteral("values"));
    // A missing or non-object values member refuses a file of this version, but a newer one still
    // decodes, yielding an empty map.
    if (!values.isObject() && !decoded.newerVersion()) return std::nullopt;

    // Root members other than version and values are reported in droppedMembers, since encode
    // writes only those two.
    for (auto it = root.begin(); it != root.end(); ++it)
        if (it.key() != QLatin1String("version") && it.key() != QLatin1String("values")) decoded.droppedMembers.append(it.key());
    const QJsonObject object = values.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (auto value = decodeValue(it.value())) {
            decoded.values.insert(it.key(), std::move(*value));
        } else {
            // A failing entry stays in values as an UndecodedEntry holding its raw JSON, so a
            // later encode writes it back unchanged, and its key is listed in undecodedKeys.
            decoded.values.insert(it.key(), QVariant::fromValue(UndecodedEntry{it.value()}));
            decoded.undecodedKeys.append(it.key());
        }
    }
    return decoded;
}

} // namespace lq::defaultsfile
