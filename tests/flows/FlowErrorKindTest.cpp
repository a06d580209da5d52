/*
 * Checks that errorKind sorts failures into network and plain kinds. Each client error in a table
 * is run through errorKind and compared with its expected kind. Two transport errors from outside
 * the client are then checked directly.
 */
#include "flows/FlowErrorKind.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

TEST(FlowErrorKind, RetryIsOfferedForNetworkKindFailuresOnly)
{
    struct Case {
        const char* name;
        NetworkError error;
        ErrorKind kind;
    };
    // Statuses 499 and 500 sit on either side of the boundary: 499 is expected plain and 500
    // network, whether or not a message comes with it.
    const std::vector<Case> cases{
        {"invalid URL", NetworkError::invalidURL(QStringLiteral("::")), ErrorKind::plain},
        {"transport failure", NetworkError::networkError(TransportError::url(URLErrorCode::timedOut)), ErrorKind::network},
        {"status 499", NetworkError::serverError(499, std::nullopt), ErrorKind::plain},
        {"status 500", NetworkError::serverError(500, QStringLiteral("boom")), ErrorKind::network},
        {"unauthorized", NetworkError::unauthorized(), ErrorKind::plain},
        {"rate limited", NetworkError::rateLimited(), ErrorKind::plain},
        {"service unavailable", NetworkError::serviceUnavailable(), ErrorKind::network},
        {"connection refused", NetworkError::connectionRefused(), ErrorKind::network},
    };
    // The case name is streamed into the failure message, so a mismatch names its row.
    for (const Case& c : cases) EXPECT_EQ(errorKind(c.error), c.kind) << c.name;

    // Failures from outside the client: a transfer's own error is a network one, others plain.
    EXPECT_EQ(errorKind(TransportError::url(URLErrorCode::timedOut)), ErrorKind::network);
    // A transport error from a domain other than the URL one is expected plain, even though it
    // carries a code.
    EXPECT_EQ(errorKind(TransportError{QStringLiteral("NSCocoaErrorDomain"), 4, QStringLiteral("gone")}), ErrorKind::plain);
}

} // namespace
} // namespace lq
