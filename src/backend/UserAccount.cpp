/*
 * Turns an account into compact JSON and back, and supplies the fixed user-facing texts that
 * decoding failures carry. decode parses the bytes and hands the top-level object to fromJson,
 * which checks "id" and then "email" and stops at the first problem, so a caller always gets a
 * single JsonDecodingError.
 */
#include "backend/UserAccount.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace lq {

JsonDecodingError JsonDecodingError::dataCorrupted()
{
    return {QStringLiteral("The data couldn’t be read because it isn’t in the correct format.")};
}

JsonDecodingError JsonDecodingError::keyNotFound()
{
    return {QStringLiteral("The data couldn’t be read because it is missing.")};
}

JsonDecodingError JsonDecodingError::typeMismatch()
{
    // Same text as dataCorrupted, so a caller can't tell the two apart by description alone.
    return {QStringLiteral("The data couldn’t be read because it isn’t in the correct format.")};
}

QJsonObject UserAccount::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id}};
    if (email) object.insert(QStringLiteral("email"), *email);
    return object;
}

QByteArray UserAccount::encoded() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::variant<UserAccount, JsonDecodingError> UserAccount::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) return JsonDecodingError::typeMismatch();
    const QJsonObject object = value.toObject();
    const auto idValue = object.value(QLatin1String("id"));
    // Only a missing "id" is keyNotFound; "id": null is defined, so it falls through to
    // typeMismatch.
    if (idValue.isUndefined()) return JsonDecodingError::keyNotFound();
    if (!idValue.isString()) return JsonDecodingError::typeMismatch();
    UserAccount account{idValue.toString(), std::nullopt};
    const auto emailValue = object.value(QLatin1String("email"));
    if (emailValue.isString()) account.email = emailValue.toString();
    else if (!emailValue.isUndefined() && !emailValue.isNull()) return JsonDecodingError::typeMismatch();
    return account;
}

std::variant<UserAccount, JsonDecodingError> UserAccount::decode(const QByteArray& data)
{
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) return JsonDecodingError::dataCorrupted();
    // Valid JSON that is not an object, such as an array, reaches fromJson as null and is reported
    // as typeMismatch, not dataCorrupted.
    return fromJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue(QJsonValue::Null));
}

} // namespace lq
