// User info is taken out of an address and nothing else of it changes.

#include "base/UrlText.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

TEST(UrlTextTest, UserInfoIsTakenOutAndTheRestKeptAsWritten)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://alice:s3cretpw@example.org/article", "http://example.org/article"},
        {"https://alice@example.org", "https://example.org"},
        {"https://a:b@c@example.org:8443/p?q=1#f", "https://example.org:8443/p?q=1#f"},
        {"http://alice:pw@[::1]:80/", "http://[::1]:80/"},
        {"HTTP://u:p@Example.ORG/%7Euser/", "HTTP://Example.ORG/%7Euser/"},
        // An at sign after the authority is the page's, not a credential.
        {"https://example.org/@someone", "https://example.org/@someone"},
        {"https://example.org/?mail=a@b.c", "https://example.org/?mail=a@b.c"},
        {"https://example.org#a@b", "https://example.org#a@b"},
        {"ftp://user:pw@files.example.org/x", "ftp://files.example.org/x"},
        {"mailto:alice@example.org", "mailto:alice@example.org"},
        {"not a url @ all", "not a url @ all"},
        {"", ""},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(withoutUserInfo(QString::fromUtf8(given)), QString::fromUtf8(expected)) << given;
    EXPECT_EQ(withoutUserInfo(std::optional<QString>()), std::nullopt);
}

} // namespace
} // namespace lq
