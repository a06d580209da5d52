#pragma once
// The on-disk form of the user defaults: JSON in which every value carries its type, so that a
// value reads back with the type it was written with (an integer stays an integer, data stays
// data, a date stays a date, at any depth).
//
//   {"version": 1, "values": {"showInDock": {"bool": false},
//                             "count": {"integer": 3},
//                             "when": {"date": "2024-05-01T10:00:00.000Z"},
//                             "ids": {"array": [{"string": "a"}, {"string": "b"}]}}}
//
// Integers beyond 2^53 are written as decimal strings, non-finite doubles as "nan", "inf",
// "-inf", data as base64, dates as UTC ISO 8601 with milliseconds.

#include <QByteArray>
#include <QJsonValue>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace lq::defaultsfile {

/// The file's bytes for `values` (normalized user-defaults values).
QByteArray encode(const QVariantMap& values);

struct Decoded {
    QVariantMap values;
    /// Keys dropped because their entry did not decode.
    QStringList droppedKeys;
};

/// The values held in `bytes`; none when the bytes are not a defaults file at all.
std::optional<Decoded> decode(const QByteArray& bytes);

QJsonValue encodeValue(const QVariant& value);
std::optional<QVariant> decodeValue(const QJsonValue& json);

} // namespace lq::defaultsfile
