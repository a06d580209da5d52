// The Account page in its window: the live session row and the no-keyring notice, the update
// checks, the version footer and the website links with their layout.

#include "backend/SessionService.h"
#include "SettingsTestSupport.h"

#include "settings/AccountPreferencesPage.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using testing::SettingsFixture;

// Combines gtest with the shared settings fixture, which supplies the window host, the stores and
// the observable values the page binds to.
class AccountPreferencesPageTest : public ::testing::Test, public SettingsFixture {
protected:
    // Opening the window and then selecting the section is the order every Account check relies
    // on.
    void openAccount()
    {
        open();
        select(PreferencesSection::account);
    }
};

// The row is bound to the fixture's sessionReady and keychainNotice values, so changes made after
// opening appear once settle() lets the view update.
TEST_F(AccountPreferencesPageTest, SessionRowFollowsTheSessionLive)
{
    openAccount();
    EXPECT_EQ(textIn("sessionStatus"), "Initializing…");
    EXPECT_EQ(item("statusDot")->label, "Inactive");
    // The status text sits 8 points to the right of the dot's right edge.
    EXPECT_EQ(host().frameOf("sessionStatus")->left() - host().frameOf("statusDot")->right(), 8);
    // No notice view exists at all until a notice is set.
    EXPECT_FALSE(host().frameOf("keychainNotice").has_value());

    sessionReady.set(true);
    keychainNotice.set(QStringLiteral("Sign-in can't be kept: no keyring is available"));
    settle();
    EXPECT_EQ(textIn("sessionStatus"), "Session Active");
    EXPECT_EQ(item("statusDot")->label, "Active");
    EXPECT_EQ(textIn("keychainNotice"), "Sign-in can't be kept: no keyring is available");
    EXPECT_GT(host().frameOf("keychainNotice")->top(), host().frameOf("sessionRow")->bottom()) << "under the session row";
}

// A locked keyring whose prompt the user dismissed can be asked for again from here; other
// notices offer nothing to press.
TEST_F(AccountPreferencesPageTest, ALockedKeyringCanBeAskedToUnlockAgain)
{
    // A notice other than the locked-keyring one gives no unlock button.
    keychainNotice.set(SessionService::kNoKeyringNotice);
    openAccount();
    EXPECT_FALSE(host().frameOf("unlockKeyring").has_value());

    keychainNotice.set(SessionService::kLockedKeyringNotice);
    settle();
    EXPECT_EQ(textIn("keychainNotice"), SessionService::kLockedKeyringNotice);
    // Two clicks give two unlock requests; nothing suppresses a repeated click.
    click("unlockKeyring");
    click("unlockKeyring");
    EXPECT_EQ(unlockRequests, 2);
}

TEST_F(AccountPreferencesPageTest, EachClickChecksForUpdates)
{
    openAccount();
    click("checkForUpdates");
    click("checkForUpdates");
    EXPECT_EQ(updates.checkCount, 2);
}

// Clicks open the links in order, privacy policy first. The layout gaps are 8 points from the
// footer's top to the version, 4 points from the version to the links, and 12 points between the
// two links, with the version and links left-aligned.
TEST_F(AccountPreferencesPageTest, FooterShowsTheVersionAndOpensExactlyTheTwoWebsiteAddresses)
{
    openAccount();
    EXPECT_EQ(textIn("appVersion"), "Version 1.4.2 (87)");
    click("link:Privacy Policy");
    click("link:Website");
    EXPECT_EQ(openedURLs, (QStringList{"https://lumenquill.app/legal/privacy", "https://lumenquill.app/"}));

    const QRectF footer = *host().frameOf("accountFooter");
    const QRectF version = *host().frameOf("appVersion");
    const QRectF links = *host().frameOf("footerLinks");
    const QRectF privacy = *host().frameOf("link:Privacy Policy");
    const QRectF website = *host().frameOf("link:Website");
    EXPECT_EQ(version.top() - footer.top(), 8);
    EXPECT_EQ(links.top() - version.bottom(), 4);
    EXPECT_EQ(website.left() - privacy.right(), 12);
    EXPECT_EQ(version.left(), links.left());
}

// If the configured host cannot form a plain https address, both links disappear together and
// nothing is opened.
TEST_F(AccountPreferencesPageTest, AHostThatFormsNoPlainHttpsAddressGivesNoLinks)
{
    defaults.setValue(AccountFooterLinks::kWebsiteHostKey, QStringLiteral("javascript:alert(1)//"));
    openAccount();
    EXPECT_FALSE(host().frameOf("link:Website").has_value());
    EXPECT_FALSE(host().frameOf("link:Privacy Policy").has_value());
    EXPECT_TRUE(openedURLs.isEmpty());
}

// links() lowercases the host (Example.org becomes example.org) and builds the privacy and home
// addresses. Any value beyond a bare host name yields no links: empty, a scheme, a path, a port, a
// user part, a space or a query.
TEST(AccountFooterLinksTest, OnlyABareHostNameFormsTheLinks)
{
    EXPECT_EQ(AccountFooterLinks::links("Example.org"),
              (std::vector<AccountFooterLinks::Link>{{"Privacy Policy", "https://example.org/legal/privacy"},
                                                     {"Website", "https://example.org/"}}));
    for (const char* host : {"", "javascript:alert(1)", "file:///etc/passwd", "evil.example/@x", "user@example.org",
                             "example.org:8443", "exa mple.org", "example.org/legal", "example.org?q=1"})
        EXPECT_TRUE(AccountFooterLinks::links(host).empty()) << host;
}

// footerText puts Unknown in place of each missing part on its own, so a version without a build
// still shows the version.
TEST(AppVersionTest, FooterTextWithMissingValues)
{
    struct Case {
        std::optional<QString> version, build;
        const char* text;
    };
    const Case cases[] = {
        {"2.0", "140", "Version 2.0 (140)"},
        {"2.0", std::nullopt, "Version 2.0 (Unknown)"},
        {std::nullopt, std::nullopt, "Version Unknown (Unknown)"},
    };
    for (const Case& c : cases) EXPECT_EQ((AppVersion{c.version, c.build}.footerText()), c.text);
    // The version compiled into the build is the one the footer shows by default.
    EXPECT_TRUE(AppVersion::compiledIn().shortVersion.has_value()) << "the build's version is compiled in";
}

} // namespace
} // namespace lq
