#pragma once
// The account the backend returns for this device, and its JSON form (cached in user defaults
// and read from the registration answer).

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>

namespace lq {

/// A JSON body that did not have the expected shape; the description is the user-facing text.
struct JsonDecodingError {
    QString description;
    friend bool operator==(const JsonDecodingError&, const JsonDecodingError&) = default;

    static JsonDecodingError dataCorrupted();
    static JsonDecodingError keyNotFound();
    static JsonDecodingError typeMismatch();
};

struct UserAccount {
    QString id;
    std::optional<QString> email;

    friend bool operator==(const UserAccount&, const UserAccount&) = default;

    /// {"id": ..., "email": ...}, "email" only when present.
    QJsonObject toJson() const;
    QByteArray encoded() const;

    /// "id" must be a string; "email" may be absent or null, otherwise it must be a string.
    /// Other keys are ignored.
    static std::variant<UserAccount, JsonDecodingError> fromJson(const QJsonValue& value);
    static std::variant<UserAccount, JsonDecodingError> decode(const QByteArray& data);
};

} // namespace lq
