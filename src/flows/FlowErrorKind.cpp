/*
 * Sorts request failures into network or plain ones for the panel's error display.
 */
#include "flows/FlowErrorKind.h"

namespace lq {

ErrorKind errorKind(const NetworkError& error)
{
    switch (error.kind()) {
    case NetworkError::Kind::networkError:
    case NetworkError::Kind::serviceUnavailable:
    case NetworkError::Kind::connectionRefused: return ErrorKind::network;
    // A server error turns on its status: 502 counts as network, 404 as plain.
    case NetworkError::Kind::serverError: return error.statusCode() >= 500 ? ErrorKind::network : ErrorKind::plain;
    case NetworkError::Kind::invalidURL:
    case NetworkError::Kind::unauthorized:
    case NetworkError::Kind::rateLimited: return ErrorKind::plain;
    }
    // Reached only for a kind value outside the listed cases.
    return ErrorKind::plain;
}

ErrorKind errorKind(const TransportError& error)
{
    return error.domain == kURLErrorDomain ? ErrorKind::network : ErrorKind::plain;
}

} // namespace lq
