#include "backend/BackendEndpoint.h"
#include "platform/MemoryUserDefaults.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

TEST(BackendEndpointTest, FormsUrlsOnlyWhereTheCredentialIsSafe)
{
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
            EXPECT_TRUE(error.errorDescription().startsWith(QLatin1String("Invalid API URL: ")));
            EXPECT_TRUE(error.errorDescription().endsWith(QLatin1String("/api/explain")));
        }
    }
}

} // namespace
} // namespace lq
