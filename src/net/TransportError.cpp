/*
 * Builds errors of the URL-loading domain with a stock description per code, and classifies which
 * of them a retry may cure. Codes without a stock text get a generic unknown-error description.
 */
#include "net/TransportError.h"

namespace lq {

namespace {

QString standardDescription(long long code)
{
    // badURL and unsupportedURL share the text "unsupported URL"; any code not listed, unknown
    // (-1) included, falls to the default text.
    switch (code) {
    case URLErrorCode::cancelled: return QStringLiteral("cancelled");
    case URLErrorCode::badURL: return QStringLiteral("unsupported URL");
    case URLErrorCode::timedOut: return QStringLiteral("The request timed out.");
    case URLErrorCode::unsupportedURL: return QStringLiteral("unsupported URL");
    case URLErrorCode::cannotFindHost: return QStringLiteral("A server with the specified hostname could not be found.");
    case URLErrorCode::cannotConnectToHost: return QStringLiteral("Could not connect to the server.");
    case URLErrorCode::networkConnectionLost: return QStringLiteral("The network connection was lost.");
    case URLErrorCode::notConnectedToInternet: return QStringLiteral("The Internet connection appears to be offline.");
    case URLErrorCode::badServerResponse: return QStringLiteral("The server returned a response that could not be read.");
    case URLErrorCode::secureConnectionFailed:
        return QStringLiteral("A secure connection to the server could not be made.");
    default: return QStringLiteral("An unknown network error occurred.");
    }
}

} // namespace

TransportError TransportError::url(long long code)
{
    // url(-1001), for example, carries "The request timed out."
    return url(code, standardDescription(code));
}

TransportError TransportError::url(long long code, QString description)
{
    return TransportError{kURLErrorDomain, code, std::move(description)};
}

bool TransportError::isTransient() const
{
    // An error of any other domain is never transient, whatever its code. Within the URL domain,
    // cancelled (-999) and badServerResponse (-1011) are not transient either.
    if (domain != kURLErrorDomain) return false;
    switch (code) {
    case URLErrorCode::timedOut:
    case URLErrorCode::cannotConnectToHost:
    case URLErrorCode::networkConnectionLost:
    case URLErrorCode::notConnectedToInternet: return true;
    default: return false;
    }
}

} // namespace lq
