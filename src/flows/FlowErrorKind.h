#pragma once
// How a failure is shown: network failures (offered with Retry when the panel has a retry
// action) or plain ones. One table for every request flow.

#include "backend/NetworkError.h"
#include "panel/ExplanationState.h"

namespace lq {

/// Network for transport failures, refused connections, an unavailable service and server
/// statuses of 500 and above; plain for the rest (a bad URL, 4xx, unauthorized, rate limited).
ErrorKind errorKind(const NetworkError& error);
/// A failure that is not one of the backend client's own: network when the transfer itself
/// failed (the URL-loading domain), plain for anything else.
ErrorKind errorKind(const TransportError& error);

} // namespace lq
