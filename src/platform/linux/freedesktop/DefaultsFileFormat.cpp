/*
 * Converts user-defaults values to and from a JSON file in which every value is tagged with its
 * type. encodeValue and decodeValue map each QVariant to a one-member object that names its type,
 * and they recurse through lists and maps. encode writes the root object by hand, one entry per
 * line, and copies UndecodedEntry text unchanged. decode reads the root and "values" objects with
 * Scanner, which only finds each member's text span and bracket depth, then hands each entry on
 * its own to the JSON reader through parsedAlone and decodeValue. Both directions share
 * kMaxNesting: decodeArray and decodeDictionary refuse deeper values, and nestsTooDeep lets
 * callers test a value before it is written.
 */
#include "platform/linux/freedesktop/DefaultsFileFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace lq::defaultsfile {

namespace {

// `text` read as one JSON value by itself; none when the JSON reader cannot hold it.
std::optional<QJsonValue> parsedAlone(QByteArrayView text);

// Doubles represent every integer up to this magnitude exactly; larger ones go as strings.
constexpr qint64 kExactDoubleLimit = qint64(1) << 53;

// Wraps a payload as the single-member object {type: payload} that decodeValue expects;
// decodeValue rejects an object with any other number of members.
QJsonValue tagged(const char* type, QJsonValue payload)
{
    return QJsonObject{{QLatin1String(type), std::move(payload)}};
}

// Values within ±2^53 become JSON numbers. For example, 9007199254740993 (2^53 + 1) is past the
// limit and is written as the string "9007199254740993", because a double would round it to
// 9007199254740992.
QJsonValue encodeInteger(qint64 value)
{
    if (value >= -kExactDoubleLimit && value <= kExactDoubleLimit) return tagged("integer", double(value));
    return tagged("integer", QString::number(value));
}

// JSON has no literal for NaN or infinity, so these go as the three strings that decodeDouble maps
// back, while finite values stay numbers.
QJsonValue encodeDouble(double value)
{
    if (std::isnan(value)) return tagged("double", QStringLiteral("nan"));
    if (std::isinf(value)) return tagged("double", value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    return tagged("double", value);
}

// Converting to UTC first means the written instant does not depend on the writer's time zone.
QJsonValue encodeDate(const QDateTime& date)
{
    const QDateTime utc = date.toUTC();
    const int year = utc.date().year();
    if (year >= 1 && year <= 9999) return tagged("date", utc.toString(Qt::ISODateWithMs));
    // ISO 8601 has four-digit years only; other dates keep their milliseconds since the epoch.
    return tagged("date", double(utc.toMSecsSinceEpoch()));
}

// Accepts either a whole-number double within ±2^53 or a decimal string that toLongLong parses. A
// payload of 3.5 fails because trunc changes it, and NaN fails because it never equals its own
// trunc.
std::optional<QVariant> decodeInteger(const QJsonValue& payload)
{
    if (payload.isDouble()) {
        const double number = payload.toDouble();
        if (std::trunc(number) != number || std::fabs(number) > double(kExactDoubleLimit)) return std::nullopt;
        return QVariant(qint64(number));
    }
    if (payload.isString()) {
        bool ok = false;
        const qint64 value = payload.toString().toLongLong(&ok);
        if (ok) return QVariant(value);
    }
    return std::nullopt;
}

std::optional<QVariant> decodeDouble(const QJsonValue& payload)
{
    if (payload.isDouble()) return QVariant(payload.toDouble());
    // A non-string payload gives an empty toString, which matches none of the three words, so it
    // fails.
    const QString text = payload.toString();
    if (text == QLatin1String("nan")) return QVariant(std::nan(""));
    if (text == QLatin1String("inf")) return QVariant(HUGE_VAL);
    if (text == QLatin1String("-inf")) return QVariant(-HUGE_VAL);
    return std::nullopt;
}

// Base64 is ASCII, so the Latin-1 bytes are the encoded text. Any invalid character aborts the
// decode, and the entry then stays undecoded rather than yielding partial bytes.
std::optional<QVariant> decodeData(const QJsonValue& payload)
{
    if (!payload.isString()) return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(payload.toString().toLatin1(),
                                                 QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return QVariant(result.decoded);
}

// Accepts both forms encodeDate writes: ISO text, or milliseconds since the epoch as a number. Any
// other payload type leaves date invalid, so the decode fails.
std::optional<QVariant> decodeDate(const QJsonValue& payload)
{
    QDateTime date;
    if (payload.isString()) {
        date = QDateTime::fromString(payload.toString(), Qt::ISODateWithMs);
    } else if (payload.isDouble()) {
        // Milliseconds beyond 2^53 are no date this writer makes, and would not fit an integer.
        const double milliseconds = payload.toDouble();
        // Written as !(x <= limit) so that NaN, for which every comparison is false, is refused as
        // well.
        if (!(std::fabs(milliseconds) <= double(kExactDoubleLimit))) return std::nullopt;
        date = QDateTime::fromMSecsSinceEpoch(qint64(milliseconds), Qt::UTC);
    }
    if (!date.isValid()) return std::nullopt;
    // Decoded dates always carry UTC as their time spec, whatever offset the text named.
    return QVariant(date.toUTC());
}

std::optional<QVariant> decodeValue(const QJsonValue& json, int containersAbove);

// containersAbove counts the arrays and dictionaries enclosing this one, and a top-level value
// starts at 0. With a bound of 2, an array inside an array decodes, but a third level returns
// none. One bad element fails the whole array, which makes the entry an UndecodedEntry in decode.
std::optional<QVariant> decodeArray(const QJsonValue& payload, int containersAbove)
{
    if (!payload.isArray() || containersAbove >= kMaxNesting) return std::nullopt;
    QVariantList list;
    const QJsonArray array = payload.toArray();
    list.reserve(array.size());
    for (const QJsonValue& element : array) {
        auto value = decodeValue(element, containersAbove + 1);
        if (!value) return std::nullopt;
        list.append(std::move(*value));
    }
    return QVariant(list);
}

// Follows the same depth rule as decodeArray. Keys are taken as they stand in the JSON object, and
// each value is decoded one level deeper.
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

// Dispatches on the name of the single member. An unknown type name, a second member or a payload
// of the wrong JSON type returns none; for example, {"bool": 1} fails where {"bool": true}
// succeeds.
std::optional<QVariant> decodeValue(const QJsonValue& json, int containersAbove)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject object = json.toObject();
    if (object.size() != 1) return std::nullopt;
    const QString type = object.begin().key();
    const QJsonValue payload = object.begin().value();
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

// Counts the value itself as one container. With allowed = 2, a list holding a list holding a list
// reaches allowed 0 at the innermost list and returns true, which matches the level decodeArray
// refuses. Scalars never count.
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
    return nestsDeeperThan(value, kMaxNesting);
}

// An UndecodedEntry is parsed again from its stored text, giving its JSON value, or Undefined when
// that text is not one JSON value. Any type outside the switch, such as a plain int, also gives
// Undefined, and encode skips such values.
QJsonValue encodeValue(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<UndecodedEntry>()) {
        const std::optional<QJsonValue> json = parsedAlone(value.value<UndecodedEntry>().json);
        return json ? *json : QJsonValue(QJsonValue::Undefined);
    }
    switch (value.typeId()) {
    case QMetaType::Bool: return tagged("bool", value.toBool());
    case QMetaType::LongLong: return encodeInteger(value.toLongLong());
    case QMetaType::Double: return encodeDouble(value.toDouble());
    case QMetaType::QString: return tagged("string", value.toString());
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

// Starts the container count at zero for a top-level value.
std::optional<QVariant> decodeValue(const QJsonValue& json)
{
    return decodeValue(json, 0);
}

namespace {

// ---- writing: one line per entry, values on one line (no indentation that grows with depth)

QByteArray scalarText(const QJsonValue& value)
{
    // QJsonDocument serializes only whole documents, so the value goes inside a one-element array
    // and the surrounding brackets are cut off; the number 3 becomes "[3]" and then "3". Keys take
    // the same path to get JSON string escaping.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Writes arrays and objects inline with ", " and ": " separators so each entry stays on one line;
// scalars and keys get their escaping from scalarText.
void appendJson(QByteArray& out, const QJsonValue& value)
{
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        out += '[';
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (i > 0) out += ", ";
            appendJson(out, array.at(i));
        }
        out += ']';
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        out += '{';
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it != object.begin()) out += ", ";
            out += scalarText(it.key()) + ": ";
            appendJson(out, it.value());
        }
        out += '}';
    } else {
        out += scalarText(value);
    }
}

// ---- reading the outline: objects' members and each value's extent, without recursion

struct Member {
    QString key;
    QByteArrayView text;
    int depth = 0; // brackets nested in the value's text
};

// Wrapping the text in brackets lets any JSON value be parsed as a document, not only an object or
// an array. Text holding two values, such as "1, 2", parses as a two-element array and is refused
// by the size check.
std::optional<QJsonValue> parsedAlone(QByteArrayView text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson("[" + text.toByteArray() + "]", &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) return std::nullopt;
    return document.array().at(0);
}

// Reads an object's outline over a byte view it does not own, so the bytes must outlive both the
// Scanner and the Member text views it returns. pos_ only moves forward.
class Scanner {
public:
    explicit Scanner(QByteArrayView bytes) : bytes_(bytes) {}

    // Trailing whitespace is allowed; any other leftover byte makes decode refuse the file.
    bool atEnd()
    {
        skipSpace();
        return pos_ == bytes_.size();
    }

    /// `{ "key": value, ... }`; none when the text is not such an object.
    std::optional<QList<Member>> members()
    {
        // Each key is bounded by skipString and then decoded by the JSON reader, so escapes in
        // keys are honoured, and skipValue finds the value's span. A trailing comma before }
        // fails, because the loop then expects another key.
        QList<Member> list;
        if (!take('{')) return std::nullopt;
        if (take('}')) return list;
        do {
            skipSpace();
            const qsizetype keyStart = pos_;
            if (!skipString()) return std::nullopt;
            const std::optional<QJsonValue> key = parsedAlone(bytes_.sliced(keyStart, pos_ - keyStart));
            if (!key || !key->isString() || !take(':')) return std::nullopt;
            Member member{key->toString(), {}, 0};
            if (!skipValue(member)) return std::nullopt;
            list.append(std::move(member));
        } while (take(','));
        if (!take('}')) return std::nullopt;
        return list;
    }

private:
    void skipSpace()
    {
        while (pos_ < bytes_.size() && (bytes_[pos_] == ' ' || bytes_[pos_] == '\t' || bytes_[pos_] == '\n' || bytes_[pos_] == '\r'))
            ++pos_;
    }
    bool take(char c)
    {
        skipSpace();
        if (pos_ >= bytes_.size() || bytes_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    // Steps over a string without decoding it. A backslash skips the next byte, so an escaped
    // quote does not end the string, and an unterminated string fails.
    bool skipString()
    {
        if (pos_ >= bytes_.size() || bytes_[pos_] != '"') return false;
        for (qsizetype i = pos_ + 1; i < bytes_.size(); ++i) {
            if (bytes_[i] == '\\') ++i;
            else if (bytes_[i] == '"') {
                pos_ = i + 1;
                return true;
            }
        }
        return false;
    }
    // These are the bytes found in numbers, true, false and null. Any run of them is accepted
    // here, and its validity is left to the JSON reader.
    static bool isTokenChar(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '+' || c == '.';
    }
    // The value's extent: brackets are counted, not recursed into, so no nesting can exhaust the
    // stack; the value's own grammar is left to the JSON reader.
    bool skipValue(Member& member)
    {
        skipSpace();
        const qsizetype start = pos_;
        // depth counts the brackets currently open in this value, and member.depth keeps its
        // maximum; [1, {"a": [2]}] gives 3. A scalar is one token or one string, so the loop ends
        // at once with depth 0. A comma or colon at depth 0 fails, as does a closing bracket with
        // nothing open.
        int depth = 0;
        do {
            skipSpace();
            if (pos_ >= bytes_.size()) return false;
            const char c = bytes_[pos_];
            if (c == '"') {
                if (!skipString()) return false;
            } else if (c == '{' || c == '[') {
                member.depth = std::max(member.depth, ++depth);
                ++pos_;
            } else if (c == '}' || c == ']') {
                if (depth == 0) return false;
                --depth;
                ++pos_;
            } else if (c == ',' || c == ':') {
                if (depth == 0) return false;
                ++pos_;
            } else {
                const qsizetype token = pos_;
                while (pos_ < bytes_.size() && isTokenChar(bytes_[pos_])) ++pos_;
                // A byte that is not a token character, such as '@', makes no progress, so it
                // fails instead of looping forever.
                if (pos_ == token) return false;
            }
        } while (depth > 0);
        // The view starts after any leading whitespace and ends right after the value, before the
        // following comma.
        member.text = bytes_.sliced(start, pos_ - start);
        return true;
    }

    QByteArrayView bytes_;
    qsizetype pos_ = 0;
};

} // namespace

// Writes the layout by hand so it stays fixed: version first, then one entry per line in
// QVariantMap key order. An UndecodedEntry's bytes are copied as they were read, values that
// encodeValue cannot express are skipped, and an empty map closes as "values": {}.
QByteArray encode(const QVariantMap& values)
{
    QByteArray out = "{\n    \"version\": " + QByteArray::number(kVersion) + ",\n    \"values\": {";
    bool first = true;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        QByteArray text;
        if (it.value().metaType() == QMetaType::fromType<UndecodedEntry>()) {
            text = it.value().value<UndecodedEntry>().json;
        } else {
            const QJsonValue value = encodeValue(it.value());
            if (value.isUndefined()) continue;
            appendJson(text, value);
        }
        out += first ? "\n        " : ",\n        ";
        out += scalarText(it.key()) + ": " + text;
        first = false;
    }
    out += first ? "}\n}\n" : "\n    }\n}\n";
    return out;
}

std::optional<Decoded> decode(const QByteArray& bytes)
{
    // Returns none when the root is not an object or has trailing content. A version that is not a
    // plain number also fails, and a missing version keeps the default kVersion.
    Scanner root(bytes);
    const std::optional<QList<Member>> members = root.members();
    if (!members || !root.atEnd()) return std::nullopt;

    Decoded decoded;
    std::optional<QByteArrayView> valuesText;
    for (const Member& member : *members) {
        if (member.key == QLatin1String("version")) {
            const std::optional<QJsonValue> version = member.depth == 0 ? parsedAlone(member.text) : std::nullopt;
            if (!version || !version->isDouble()) return std::nullopt;
            decoded.version = version->toDouble();
        } else if (member.key == QLatin1String("values")) {
            // A later "values" member replaces an earlier one.
            valuesText = member.text;
        } else {
            decoded.droppedMembers.append(member.key);
        }
    }
    // A newer version may have changed the layout: whatever this one can read is still worth
    // reading, and the file is never rewritten.
    std::optional<QList<Member>> entries;
    if (valuesText) entries = Scanner(*valuesText).members();
    if (!entries) {
        if (decoded.newerVersion()) return decoded;
        return std::nullopt;
    }
    // Three kinds of entry are kept as their raw text: those deeper than kMaxEntryDepth, which are
    // never handed to the JSON reader, those the reader refuses, and those decodeValue rejects.
    // unparsedKeys gets only the first two kinds. When a key repeats, its last entry is the one
    // left in values.
    for (const Member& entry : *entries) {
        const std::optional<QJsonValue> json = entry.depth <= kMaxEntryDepth ? parsedAlone(entry.text) : std::nullopt;
        std::optional<QVariant> value = json ? decodeValue(*json) : std::nullopt;
        if (value) {
            decoded.values.insert(entry.key, std::move(*value));
            continue;
        }
        decoded.values.insert(entry.key, QVariant::fromValue(UndecodedEntry{entry.text.toByteArray()}));
        decoded.undecodedKeys.append(entry.key);
        if (!json) decoded.unparsedKeys.append(entry.key);
    }
    return decoded;
}

} // namespace lq::defaultsfile
