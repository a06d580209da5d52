#pragma once
// The last source of a web page's text: a plain, signed-out GET of its URL, the HTML turned into
// text. Quick, bounded and silent: every failure yields nothing. Compressed bodies are accepted,
// and a body is read in the encoding its server or page declares.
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
    QString url;           // as the caller passed it, without user info
    long long statusCode;  // always 200
    long long length;      // characters of `text`

    static constexpr qsizetype kMaxBodyBytes = 2'000'000;
    static constexpr long long kMinimumCharacters = 100;

    friend bool operator==(const FetchedPage&, const FetchedPage&) = default;
};

/// Fetches and converts the page; nothing on any failure. `transport` must outlive the task.
Task<std::optional<FetchedPage>> fetchPageOverHTTP(HttpTransport& transport, QString url);

/// The text of a body (at most kMaxBodyBytes, `cut` when the page was longer) in the encoding
/// the page declares: a byte-order mark (UTF-8, UTF-16), else the charset of `contentType`, else
/// a <meta> charset; undeclared: UTF-8, else ASCII, else nothing. A character split by the cut is
/// dropped, not a failure; NUL characters are removed.
std::optional<QString> decodePageBody(const QByteArray& body, bool cut, const QByteArray& contentType = {});

} // namespace lq
