/*
 * Maps HTTP statuses and transport failures onto NetworkError and turns each case into the message
 * the user sees. The factories set only their own payload. locatedAt attaches a BackendPlace to a
 * copy, and errorDescription reads it to name the local address or the settings file to change.
 * serverMessage pulls the server's own text out of an error body.
 */
#include "backend/NetworkError.h"

#include "backend/BackendEndpoint.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace lq {

namespace {
const QString kUnreachableMessage =
    QStringLiteral("Can't reach Lumenquill's servers. Check your internet connection and try again.");

QString settingsFileName(const BackendPlace& place)
{
    return place.settingsFile.isEmpty() ? QStringLiteral("Lumenquill's defaults file") : place.settingsFile;
}

// The user's internet has nothing to do with a backend on this machine: the address says where
// nothing answered, and the two ways on are starting it or pointing the setting elsewhere.
QString localBackendUnreachable(const BackendPlace& place)
{
    return QStringLiteral("Nothing answers at %1, the Lumenquill backend on this computer. Start it (for trying "
                          "Lumenquill: lumenquill-devbackend), or set lumenquill_backend_base_url in %2 to where "
                          "your backend runs.")
        .arg(place.localAddress, settingsFileName(place));
}
} // namespace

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

// Returns a copy with the place replaced; the kind and payload stay the same, so only the message
// changes.
NetworkError NetworkError::locatedAt(BackendPlace place) const
{
    NetworkError located = *this;
    located.place_ = std::move(place);
    return located;
}

// Only 200 counts as success. A 204 falls to the default and becomes serverError(204) with the
// body's message, if any. The three statuses that have cases of their own ignore the body.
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

NetworkError NetworkError::fromURLError(const TransportError& error, const BackendPlace& place)
{
    const NetworkError mapped = fromURLError(error);
    // Compares the code alone, so a cannot-connect code from any domain is located. A lost
    // connection becomes connectionRefused without a place, and so it reads as the generic
    // unreachable message.
    return error.code == URLErrorCode::cannotConnectToHost ? mapped.locatedAt(place) : mapped;
}

std::optional<QString> NetworkError::serverMessage(QByteArrayView body)
{
    QJsonParseError parseError;
    const auto document = QJsonDocument::fromJson(body.toByteArray(), &parseError);
    // A body of {"error": 5}, plain text or a JSON array all give none, and the message then shows
    // only the status.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const auto value = document.object().value(QStringLiteral("error"));
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

QString NetworkError::errorDescription() const
{
    switch (kind_) {
    case Kind::invalidURL:
        // With a place, the message names the settings file and offers the built-in default
        // address; without one, it shows only the bad URL.
        if (place_)
            return QStringLiteral("Invalid API URL: %1. Set lumenquill_backend_base_url in %2 to the backend's address "
                                  "(https://…, or http:// on this computer), or remove it to use %3.")
                .arg(url_, settingsFileName(*place_), BackendEndpoint::kDefaultBaseURL);
        return QStringLiteral("Invalid API URL: ") + url_;
    case Kind::networkError:
        // "Cannot connect" reads the same whichever domain reported it.
        if (underlying_.code == URLErrorCode::cannotConnectToHost)
            return place_ && !place_->localAddress.isEmpty() ? localBackendUnreachable(*place_) : kUnreachableMessage;
        return QStringLiteral("Network error: ") + underlying_.description;
    case Kind::serverError:
        // Status 500 reads Error (500): followed by the server's text, or Server error: 500 when
        // the body carried none.
        if (message_)
            return QStringLiteral("Error (") + QString::number(statusCode_) + QStringLiteral("): ") + *message_;
        return QStringLiteral("Server error: ") + QString::number(statusCode_);
    case Kind::unauthorized: return QStringLiteral("Session not ready. Please try again.");
    case Kind::rateLimited: return QStringLiteral("Too many requests. Please slow down.");
    case Kind::serviceUnavailable: return QStringLiteral("Service temporarily unavailable. Please try again later.");
    case Kind::connectionRefused:
        // The local-address message needs a non-empty address; a remote backend or an error that
        // was never located gets the connection-check text.
        return place_ && !place_->localAddress.isEmpty() ? localBackendUnreachable(*place_) : kUnreachableMessage;
    }
    return {};
}

} // namespace lq
