#pragma once
// The one error type the backend client hands to the rest of the system. Each case has a
// user-facing message; the request flows show it and use the case to decide whether to offer a
// retry.

#include "net/TransportError.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace lq {

/// Where the backend was looked for, for the messages that tell the user what to change: the
/// backend's base address when it is on this machine (empty otherwise) and the file that holds
/// its setting (empty when unknown).
struct BackendPlace {
    QString localAddress;
    QString settingsFile;
    friend bool operator==(const BackendPlace&, const BackendPlace&) = default;
};

class NetworkError {
public:
    enum class Kind {
        invalidURL,         // the request URL could not be formed
        networkError,       // a transport failure that is not a refused or lost connection
        serverError,        // an HTTP status without a case of its own, or an unreadable response
        unauthorized,       // HTTP 401
        rateLimited,        // HTTP 429
        serviceUnavailable, // HTTP 503
        connectionRefused,  // the host could not be reached or the connection dropped
    };

    static NetworkError invalidURL(QString url);
    static NetworkError networkError(TransportError underlying);
    static NetworkError serverError(long long statusCode, std::optional<QString> message);
    static NetworkError unauthorized() { return NetworkError(Kind::unauthorized); }
    static NetworkError rateLimited() { return NetworkError(Kind::rateLimited); }
    static NetworkError serviceUnavailable() { return NetworkError(Kind::serviceUnavailable); }
    static NetworkError connectionRefused() { return NetworkError(Kind::connectionRefused); }

    /// No error for 200; the case for every other status (only 200 counts as success).
    static std::optional<NetworkError> fromHTTPResponse(long long statusCode, QByteArrayView body);
    /// connectionRefused for "cannot connect" and "connection lost" of the URL-loading domain,
    /// networkError wrapping the error for everything else.
    static NetworkError fromURLError(const TransportError& error);
    /// The same, told with where the backend was looked for when nothing could be connected to
    /// (a connection lost midway was made, so the address is no news then).
    static NetworkError fromURLError(const TransportError& error, const BackendPlace& place);
    /// The "error" text of a JSON object body; none for anything else.
    static std::optional<QString> serverMessage(QByteArrayView body);

    /// The same error, told with where the backend was looked for: an unusable address names its
    /// setting and file, and a backend on this machine that does not answer names its address.
    NetworkError locatedAt(BackendPlace place) const;

    Kind kind() const { return kind_; }
    /// The user-facing message.
    QString errorDescription() const;

    /// Payloads: the URL text (invalidURL), the wrapped error (networkError), the status and
    /// server message (serverError). Empty for the other cases.
    const QString& url() const { return url_; }
    const TransportError& underlying() const { return underlying_; }
    long long statusCode() const { return statusCode_; }

    friend bool operator==(const NetworkError&, const NetworkError&) = default;

private:
    explicit NetworkError(Kind kind) : kind_(kind) {}

    Kind kind_;
    QString url_;
    TransportError underlying_;
    long long statusCode_ = 0;
    std::optional<QString> message_;
    std::optional<BackendPlace> place_;
};

} // namespace lq
