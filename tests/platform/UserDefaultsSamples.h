/*
 * Builds one fixed table of keys, values and expected types that the store tests write and read
 * back. Each entry pairs a key with a value already in normalized form (qint64 integers, double
 * floats, QVariantList and QVariantMap containers, UTC dates) and the one type whose getter must
 * answer for it. The values cover range edges, binary bytes, deep nesting, and keys with path and
 * escape characters that a settings file could confuse.
 */
#pragma once
// Values of every user-defaults type, shared by the store tests and by the child processes that
// the file-store tests start (they must agree on what was written).

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <limits>
#include <vector>

namespace lq::testing {

// One tag per typed getter of the store; a sample's tag says which getter must answer for its key.
enum class DefaultsType { Bool, Integer, Double, String, Data, Date, Array, Dictionary };

struct DefaultsSample {
    QString key;
    QVariant value; // already in the store's normalized form
    DefaultsType type;
};

// A leap day one tick before midnight, with milliseconds, in UTC, so a store that drops sub-second
// precision or shifts the zone fails to match.
inline QDateTime sampleDate()
{
    return QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 123), Qt::UTC);
}

// Builds a fresh vector on each call; the nested map below is used both as an array element and as
// a dictionary value.
inline std::vector<DefaultsSample> defaultsSamples()
{
    static const char raw[] = "\0\x01\xff binary \"data\"\n";
    // The array holds the literal's own terminating NUL, which sizeof - 1 drops; passing an
    // explicit length keeps the leading NUL byte that a C-string constructor would stop at.
    const QByteArray bytes(raw, sizeof(raw) - 1);
    const QVariantMap placement{{QStringLiteral("x"), 12.5}, {QStringLiteral("y"), -340.0}};
    const QVariantMap nested{
        {QStringLiteral("explain"), placement},
        {QStringLiteral("flags"), QVariantList{true, false}},
        {QStringLiteral("when"), sampleDate()},
        {QStringLiteral("blob"), bytes},
        {QStringLiteral("count"), qint64(3)},
        {QStringLiteral("empty"), QVariantMap{}},
    };
    return {
        {QStringLiteral("boolTrue"), true, DefaultsType::Bool},
        {QStringLiteral("boolFalse"), false, DefaultsType::Bool},
        {QStringLiteral("integerZero"), qint64(0), DefaultsType::Integer},
        {QStringLiteral("integerMax"), std::numeric_limits<qint64>::max(), DefaultsType::Integer},
        {QStringLiteral("integerMin"), std::numeric_limits<qint64>::min(), DefaultsType::Integer},
        {QStringLiteral("integerBeyondDouble"), (qint64(1) << 53) + 1, DefaultsType::Integer},
        {QStringLiteral("doubleFraction"), 0.1, DefaultsType::Double},
        {QStringLiteral("doubleHuge"), -1.5e300, DefaultsType::Double},
        {QStringLiteral("doubleWhole"), 2.0, DefaultsType::Double},
        {QStringLiteral("doubleInfinite"), std::numeric_limits<double>::infinity(), DefaultsType::Double},
        {QStringLiteral("stringEmpty"), QString(), DefaultsType::String},
        {QStringLiteral("stringText"), QStringLiteral("Grüße \"⟦SELECTION_START⟧\"\n\t😀 \\ / %"), DefaultsType::String},
        {QStringLiteral("stringLooksTyped"), QStringLiteral("{\"integer\": 3}"), DefaultsType::String},
        {QStringLiteral("data"), bytes, DefaultsType::Data},
        {QStringLiteral("dataEmpty"), QByteArray(), DefaultsType::Data},
        {QStringLiteral("date"), sampleDate(), DefaultsType::Date},
        {QStringLiteral("dateFarPast"), QDateTime(QDate(-200, 1, 1), QTime(0, 0), Qt::UTC), DefaultsType::Date},
        {QStringLiteral("arrayOfStrings"), QVariantList{QStringLiteral("com.a"), QStringLiteral("com.b")}, DefaultsType::Array},
        {QStringLiteral("arrayMixedNested"),
         QVariantList{qint64(1), 2.5, QStringLiteral("three"), QVariantList{QVariantList{}, nested}, bytes, sampleDate()},
         DefaultsType::Array},
        {QStringLiteral("arrayEmpty"), QVariantList{}, DefaultsType::Array},
        {QStringLiteral("dictionaryNested"), nested, DefaultsType::Dictionary},
        {QStringLiteral("lumenquill_pinned_overlay_placements_v2"),
         QVariantMap{{QStringLiteral("explain"), placement}, {QStringLiteral("ask"), placement}}, DefaultsType::Dictionary},
        // Keys as the product forms them, and keys that a settings file could misread.
        {QStringLiteral("deepCaptureStatus_com.google.Chrome"), QStringLiteral("granted"), DefaultsType::String},
        {QStringLiteral("PermissionPromptSpent.accessibility"), true, DefaultsType::Bool},
        {QStringLiteral("with/slash"), qint64(1), DefaultsType::Integer},
        {QStringLiteral("with\\backslash"), qint64(2), DefaultsType::Integer},
        {QStringLiteral("with%2Fescape"), qint64(3), DefaultsType::Integer},
        {QStringLiteral("/leading//double/"), qint64(4), DefaultsType::Integer},
        {QStringLiteral("with space = and ; ünïcode"), qint64(5), DefaultsType::Integer},
    };
}

} // namespace lq::testing
