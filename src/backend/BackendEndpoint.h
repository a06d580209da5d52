#pragma once
// Where the backend is: the base URL (scheme and host, optionally a port) is a user default, by
// default the development backend on loopback. Requests carry the device identifier, so a URL is
// formed only for https, or for plain http to a loopback host (the development backend).

#include "backend/NetworkError.h"

#include <QString>
#include <QUrl>

#include <variant>

namespace lq {

class UserDefaults;

class BackendEndpoint {
public:
    static inline const QString kBaseURLKey = QStringLiteral("lumenquill_backend_base_url");
    static inline const QString kDefaultBaseURL = QStringLiteral("http://127.0.0.1:8787");

    explicit BackendEndpoint(const UserDefaults& defaults);

    /// The setting, read afresh on every call; the default when unset or empty.
    QString baseURL() const;

    /// The base URL followed by `path` ("/api/explain"); invalidURL carrying the whole text when
    /// it does not form an http(s) URL with a host, or when it is plain http to a host that is not
    /// loopback. Any thread.
    std::variant<QUrl, NetworkError> url(const QString& path) const;

    /// Where the backend is looked for now, for error messages: its base address when it is on
    /// this computer, and the settings file. Any thread.
    BackendPlace place() const;

private:
    const UserDefaults& defaults_;
};

} // namespace lq
