/*
 * Reads the base URL from the user defaults on every call and builds request URLs from it,
 * refusing any that are badly formed or insecure. place() gives the location that error messages
 * quote.
 */
#include "backend/BackendEndpoint.h"

#include "net/HttpTransport.h"
#include "platform/UserDefaults.h"

namespace lq {

BackendEndpoint::BackendEndpoint(const UserDefaults& defaults) : defaults_(defaults) {}

QString BackendEndpoint::baseURL() const
{
    const auto setting = defaults_.stringValue(kBaseURLKey);
    // A setting that is only whitespace counts as unset.
    if (!setting || setting->trimmed().isEmpty()) return kDefaultBaseURL;
    return setting->trimmed();
}

std::variant<QUrl, NetworkError> BackendEndpoint::url(const QString& path) const
{
    QString base = baseURL();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    const QString text = base + path;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The requested path must end the parsed path rather than land in a query or fragment.
    const bool wellFormed = url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() && !url.hasQuery()
        && !url.hasFragment() && url.path().endsWith(path);
    const bool secureEnough = scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host()));
    if (!wellFormed || !secureEnough) return NetworkError::invalidURL(text).locatedAt(place());
    return url;
}

BackendPlace BackendEndpoint::place() const
{
    const QUrl base(baseURL(), QUrl::StrictMode);
    const bool local = base.isValid() && isLoopbackHost(base.host());
    // The base address is shown only for a local backend; a remote one gives an empty string.
    return {local ? base.adjusted(QUrl::RemovePath | QUrl::StripTrailingSlash).toString() : QString(), defaults_.location()};
}

} // namespace lq
