#pragma once
// A failure of the transfer itself, seen as the platform's error object: a domain, a code and a
// description of its own. Transfers made by HttpTransport report the URL-loading domain with the
// codes below; the backend's mappings and retry rules are stated in those codes.

#include <QString>

namespace lq {

inline const QString kURLErrorDomain = QStringLiteral("NSURLErrorDomain");

/// Codes of the URL-loading domain that this system produces or reacts to.
namespace URLErrorCode {
inline constexpr long long unknown = -1;
inline constexpr long long cancelled = -999;
inline constexpr long long badURL = -1000;
inline constexpr long long timedOut = -1001;
inline constexpr long long unsupportedURL = -1002;
inline constexpr long long cannotFindHost = -1003;
inline constexpr long long cannotConnectToHost = -1004;
inline constexpr long long networkConnectionLost = -1005;
inline constexpr long long notConnectedToInternet = -1009;
inline constexpr long long badServerResponse = -1011;
inline constexpr long long secureConnectionFailed = -1200;
} // namespace URLErrorCode

struct TransportError {
    QString domain = kURLErrorDomain;
    long long code = URLErrorCode::unknown;
    QString description;

    /// An error of the URL-loading domain with that code and its usual description.
    static TransportError url(long long code);
    /// An error of the URL-loading domain with that code and a description of its own.
    static TransportError url(long long code, QString description);

    bool isURLError(long long c) const { return domain == kURLErrorDomain && code == c; }
    /// The codes a retry may cure: timed out, cannot connect, connection lost, offline.
    bool isTransient() const;

    friend bool operator==(const TransportError&, const TransportError&) = default;
};

} // namespace lq
