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
//
// Nothing in a file is lost by rewriting it: an entry this version cannot decode (an unknown
// type, one bad element, a number no double holds such as 1e999, nesting past the reader's
// bound) is carried as an UndecodedEntry and written back byte for byte as it was read, and a
// file of a newer version is never rewritten at all (the caller checks `newerVersion`). The
// file's outline (the root and "values" objects) is read by a scanner of our own, so one entry
// the JSON reader refuses costs that entry only; each entry is parsed on its own, and only when
// it nests no deeper than a typed value can.

#include "platform/UserDefaults.h"

#include <QByteArray>
#include <QJsonValue>
#include <QMetaType>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace lq::defaultsfile {

constexpr int kVersion = 1;
/// Arrays and dictionaries nested inside one value, at most; the reader refuses deeper ones, so
/// the writer must never produce them (and the file stays far below the JSON parser's own limit).
constexpr int kMaxNesting = defaults::kMaxNesting;
/// JSON nesting of an entry's text that a value of kMaxNesting containers can reach (each
/// container is a tagged object holding an array or object); deeper text is never parsed.
constexpr int kMaxEntryDepth = 2 * (kMaxNesting + 1);

/// An entry that did not decode, kept as its JSON text so that a write gives it back unchanged.
struct UndecodedEntry {
    QByteArray json;
    friend bool operator==(const UndecodedEntry&, const UndecodedEntry&) = default;
};

/// The file's bytes for `values` (normalized user-defaults values and UndecodedEntry).
QByteArray encode(const QVariantMap& values);

struct Decoded {
    /// Every entry: decoded values, and UndecodedEntry for those that did not decode.
    QVariantMap values;
    /// Keys whose entry did not decode.
    QStringList undecodedKeys;
    /// Of those, the keys whose text the JSON reader cannot hold or that nest too deep to read.
    QStringList unparsedKeys;
    /// Members beside "version" and "values", which a rewrite would not keep.
    QStringList droppedMembers;
    /// The file's version (1 when it names none).
    double version = kVersion;
    /// Written by a newer version: read what can be read, never write it.
    bool newerVersion() const { return version > kVersion; }
};

/// The values held in `bytes`; none when the bytes are not a defaults file at all.
std::optional<Decoded> decode(const QByteArray& bytes);

QJsonValue encodeValue(const QVariant& value);
std::optional<QVariant> decodeValue(const QJsonValue& json);

/// True when `value` nests arrays and dictionaries deeper than kMaxNesting.
bool nestsTooDeep(const QVariant& value);

} // namespace lq::defaultsfile

Q_DECLARE_METATYPE(lq::defaultsfile::UndecodedEntry)
