#pragma once
// The last source of a web page's text: a plain, signed-out GET of its URL, the HTML turned into
// text. Quick, bounded and silent: every failure yields nothing.
//
// The URL can come from any application's window, so the fetch is kept narrow: http and https
// only (also after redirects, at most 5), no user info sent as credentials, no cookies or cache,
// no hop into this machine or its local networks unless the first URL was there, the body read up
// to 2000000 bytes and no further (the transfer stops there), 5 s without progress or 10 s in all
// end it.

#include "base/Task.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace lq {

class HttpTransport;

struct FetchedPage {
    QString text;          // stripHTML of the body, at least kMinimumCharacters characters
    QString url;           // as the caller passed it
    long long statusCode;  // always 200
    long long length;      // characters of `text`

    static constexpr qsizetype kMaxBodyBytes = 2'000'000;
    static constexpr long long kMinimumCharacters = 100;

    friend bool operator==(const FetchedPage&, const FetchedPage&) = default;
};

/// Fetches and converts the page; nothing on any failure. `transport` must outlive the task.
Task<std::optional<FetchedPage>> fetchPageOverHTTP(HttpTransport& transport, QString url);

/// The text of a body (at most kMaxBodyBytes, `cut` when the page was longer): UTF-8, else
/// ASCII, else nothing. A multi-byte sequence split by the cut is dropped, not a failure.
std::optional<QString> decodePageBody(const QByteArray& body, bool cut);

} // namespace lq
