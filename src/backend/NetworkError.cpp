#include "backend/NetworkError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace lq {

namespace {
const QString kUnreachableMessage =
    QStringLiteral("Can't reach Lumenquill's servers. Check your internet connection and try again.");
}

NetworkError NetworkError::invalidURL(QString url)
{
    NetworkError error(Kind::invalidURL);
    error.url_ = std::move(url);
    return error;
}

NetworkError NetworkError::networkError(TransportError underlying)
{
    NetworkError error(Kind::networkError);
    error.underlying_ = std::move(underlying);
    return error;
}

NetworkError NetworkError::serverError(long long statusCode, std::optional<QString> message)
{
    NetworkError error(Kind::serverError);
    error.statusCode_ = statusCode;
    error.message_ = std::move(message);
    return error;
}

std::optional<NetworkError> NetworkError::fromHTTPResponse(long long statusCode, QByteArrayView body)
{
    switch (statusCode) {
    case 200: return std::nullopt;
    case 401: return unauthorized();
    case 429: return rateLimited();
    case 503: return serviceUnavailable();
    default: return serverError(statusCode, serverMessage(body));
    }
}

NetworkError NetworkError::fromURLError(const TransportError& error)
{
    if (error.isURLError(URLErrorCode::cannotConnectToHost) || error.isURLError(URLErrorCode::networkConnectionLost))
        return connectionRefused();
    return networkError(error);
}

std::optional<QString> NetworkError::serverMessage(QByteArrayView body)
{
    QJsonParseError parseError;
    const auto document = QJsonDocument::fromJson(body.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const auto value = document.object().value(QStringLiteral("error"));
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

QString NetworkError::errorDescription() const
{
    switch (kind_) {
    case Kind::invalidURL: return QStringLiteral("Invalid API URL: ") + url_;
    case Kind::networkError:
        // "Cannot connect" reads the same whichever domain reported it.
        if (underlying_.code == URLErrorCode::cannotConnectToHost) return kUnreachableMessage;
        return QStringLiteral("Network error: ") + underlying_.description;
    case Kind::serverError:
        if (message_)
            return QStringLiteral("Error (") + QString::number(statusCode_) + QStringLiteral("): ") + *message_;
        return QStringLiteral("Server error: ") + QString::number(statusCode_);
    case Kind::unauthorized: return QStringLiteral("Session not ready. Please try again.");
    case Kind::rateLimited: return QStringLiteral("Too many requests. Please slow down.");
    case Kind::serviceUnavailable: return QStringLiteral("Service temporarily unavailable. Please try again later.");
    case Kind::connectionRefused: return kUnreachableMessage;
    }
    return {};
}

} // namespace lq
