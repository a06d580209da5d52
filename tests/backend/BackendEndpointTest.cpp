/*
 * Checks how the endpoint turns the base-URL setting into request URLs. A missing or blank setting
 * falls back to the loopback default. An https base to any host, and an http base only to a
 * loopback address, are accepted. Anything else gives an invalidURL error whose description starts
 * with the attempted URL. The second test uses a file-backed defaults store. It checks that the
 * error text names the setting key, the file and the default address. It also checks that a
 * connection failure described through endpoint.place() names the loopback address only when
 * nothing answers there.
 */
#include "backend/BackendEndpoint.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/linux/freedesktop/LinuxUserDefaults.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lq {
namespace {

TEST(BackendEndpointTest, FormsUrlsOnlyWhereTheCredentialIsSafe)
{
    // Each case pairs the stored setting (none leaves the key unset) with the URL expected for the
    // path "/api/explain"; a missing URL means an invalidURL error is expected.
    const struct {
        std::optional<QString> setting;
        std::optional<QString> url; // none: invalidURL
    } cases[] = {
        {std::nullopt, QStringLiteral("http://127.0.0.1:8787/api/explain")},
        {QStringLiteral("  "), QStringLiteral("http://127.0.0.1:8787/api/explain")},
        {QStringLiteral("https://api.lumenquill.example"), QStringLiteral("https://api.lumenquill.example/api/explain")},
        {QStringLiteral("https://api.lumenquill.example/"), QStringLiteral("https://api.lumenquill.example/api/explain")},
        {QStringLiteral("http://localhost:9000"), QStringLiteral("http://localhost:9000/api/explain")},
        {QStringLiteral("http://[::1]:9000"), QStringLiteral("http://[::1]:9000/api/explain")},
        {QStringLiteral("http://127.1.2.3"), QStringLiteral("http://127.1.2.3/api/explain")},
        // The bearer credential never travels in clear to another host.
        {QStringLiteral("http://api.lumenquill.example"), std::nullopt},
        {QStringLiteral("http://192.168.1.20:8787"), std::nullopt},
        {QStringLiteral("ftp://api.lumenquill.example"), std::nullopt},
        {QStringLiteral("https://user:pw@api.lumenquill.example"), std::nullopt},
        {QStringLiteral("https://api.lumenquill.example?x=1"), std::nullopt},
        {QStringLiteral("not a url"), std::nullopt},
        {QStringLiteral("https://"), std::nullopt},
    };
    // A fresh in-memory store is made for each case, so one case's setting cannot carry over into
    // the next.
    for (const auto& c : cases) {
        MemoryUserDefaults defaults;
        if (c.setting) defaults.setString(BackendEndpoint::kBaseURLKey, *c.setting);
        const BackendEndpoint endpoint(defaults);
        const auto url = endpoint.url(QStringLiteral("/api/explain"));
        const QString label = c.setting.value_or(QStringLiteral("(unset)"));
        if (c.url) {
            ASSERT_TRUE(std::holds_alternative<QUrl>(url)) << label.toStdString();
            EXPECT_EQ(std::get<QUrl>(url).toString(), *c.url);
        } else {
            ASSERT_TRUE(std::holds_alternative<NetworkError>(url)) << label.toStdString();
            const NetworkError& error = std::get<NetworkError>(url);
            EXPECT_EQ(error.kind(), NetworkError::Kind::invalidURL);
            // Even for a refused base the error's url() is the base joined with the path, for
            // example "not a url" followed by "/api/explain".
            EXPECT_TRUE(error.errorDescription().startsWith(QLatin1String("Invalid API URL: ") + error.url()));
            EXPECT_TRUE(error.url().endsWith(QLatin1String("/api/explain")));
        }
    }
}

// The backend's address as the user mistyped it in the defaults file: the message names the
// setting and the file it lives in; a backend on this computer that does not answer is named by
// its address, not blamed on the internet.
TEST(BackendEndpointTest, ErrorsSayWhichSettingInWhichFileAndWhereNothingAnswered)
{
    QTemporaryDir home;
    const QString file = QDir(home.path()).filePath(QStringLiteral("Lumenquill/defaults.json"));
    LinuxUserDefaults defaults(file);
    // Both the scheme and the port are misspelled; the error still quotes the whole joined URL,
    // not just the base.
    defaults.setString(BackendEndpoint::kBaseURLKey, QStringLiteral("htp://127.0.0.1:8787x"));
    const BackendEndpoint endpoint(defaults);
    const auto url = endpoint.url(QStringLiteral("/api/explain"));
    ASSERT_TRUE(std::holds_alternative<NetworkError>(url));
    const QString invalid = std::get<NetworkError>(url).errorDescription();
    for (const QString& part : {QStringLiteral("Invalid API URL: htp://127.0.0.1:8787x/api/explain"),
                                QStringLiteral("lumenquill_backend_base_url"), file, BackendEndpoint::kDefaultBaseURL})
        EXPECT_TRUE(invalid.contains(part)) << invalid.toStdString();

    // Each case gives a base setting and a transport error code; named says whether the text
    // should point at the loopback address, the development backend and the defaults file instead
    // of the internet.
    const struct {
        const char* name;
        QString base;
        long long code;
        bool named; // the address and the next step, rather than the internet
    } cases[] = {
        {"loopback, nothing listening", QStringLiteral("http://127.0.0.1:9/"), URLErrorCode::cannotConnectToHost, true},
        {"loopback, connection lost midway", QStringLiteral("http://127.0.0.1:9"), URLErrorCode::networkConnectionLost, false},
        {"a remote backend", QStringLiteral("https://api.lumenquill.example"), URLErrorCode::cannotConnectToHost, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same endpoint object is reused while the setting changes, so the test relies on
        // place() reading the current setting each time it is called.
        defaults.setString(BackendEndpoint::kBaseURLKey, c.base);
        const QString text = NetworkError::fromURLError(TransportError::url(c.code), endpoint.place()).errorDescription();
        EXPECT_EQ(text.contains(QStringLiteral("Nothing answers at http://127.0.0.1:9,")), c.named) << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("lumenquill-devbackend")), c.named);
        EXPECT_EQ(text.contains(file), c.named);
        EXPECT_EQ(text.contains(QStringLiteral("internet")), !c.named);
    }
}

} // namespace
} // namespace lq
