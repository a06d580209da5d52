/*
 * Removes user info from an address by scanning the text alone: it checks the scheme, finds where
 * the authority ends, and drops everything up to the authority's last '@'.
 */
#include "base/UrlText.h"

namespace lq {

QString withoutUserInfo(const QString& url)
{
    // Text, not QUrl: parsing and printing again would change an address the page wrote.
    const qsizetype slashes = url.indexOf(QLatin1String("://"));
    if (slashes <= 0) return url;
    for (qsizetype i = 0; i < slashes; ++i) {
        const QChar c = url[i];
        if (!(c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.')) return url;
    }
    const qsizetype authority = slashes + 3;
    qsizetype end = authority;
    while (end < url.size() && url[end] != u'/' && url[end] != u'?' && url[end] != u'#' && url[end] != u'\\') ++end;
    const qsizetype at = url.lastIndexOf(u'@', end - 1);
    if (at < authority) return url;
    return url.left(authority) + url.mid(at + 1);
}

std::optional<QString> withoutUserInfo(const std::optional<QString>& url)
{
    if (!url) return std::nullopt;
    return withoutUserInfo(*url);
}

} // namespace lq
