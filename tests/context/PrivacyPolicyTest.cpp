// The privacy policy's fixed list of sensitive applications, by the identifiers a Linux desktop
// gives them, and the user's excluded applications.

#include "context/screen/PrivacyPolicy.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

TEST(PrivacyPolicy, LinuxIdentifiersOfSensitiveApplications)
{
    // Desktop ids (native and Flatpak) and executable names as a Linux desktop reports them.
    struct Case {
        std::optional<QString> desktopId;
        std::optional<QString> executable;
        bool sensitive;
    };
    const Case cases[] = {
        {QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("keepassxc"), true},
        {std::nullopt, QStringLiteral("keepassxc"), true},
        {QStringLiteral("bitwarden"), QStringLiteral("Bitwarden"), true},
        {QStringLiteral("com.bitwarden.desktop"), std::nullopt, true},
        {QStringLiteral("1password"), QStringLiteral("1password"), true},
        {QStringLiteral("proton-pass"), std::nullopt, true},
        {QStringLiteral("me.proton.Pass"), std::nullopt, true},
        {std::nullopt, QStringLiteral("Enpass"), true},
        {QStringLiteral("qtpass"), QStringLiteral("qtpass"), true},
        {QStringLiteral("org.gnome.seahorse.Application"), QStringLiteral("seahorse"), true},
        {QStringLiteral("org.kde.kwalletmanager5"), QStringLiteral("kwalletmanager5"), true},
        {QStringLiteral("electrum"), std::nullopt, true},
        {QStringLiteral("org.gnome.World.Secrets"), std::nullopt, true},
        {QStringLiteral("org.gnucash.GnuCash"), QStringLiteral("gnucash"), true},
        // A launcher of its own whose id names nothing: the executable still gives it away.
        {QStringLiteral("my-vault"), QStringLiteral("keepassxc"), true},
        {QStringLiteral("org.gnome.TextEditor"), QStringLiteral("gnome-text-editor"), false},
        {QStringLiteral("chromium"), QStringLiteral("chromium"), false},
        {QStringLiteral("org.gnome.Nautilus"), QStringLiteral("passwd-helper"), false},
        {std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.desktopId.value_or(QStringLiteral("-")) + u' ' + c.executable.value_or(QStringLiteral("-"))).toStdString());
        EXPECT_EQ(PrivacyPolicy::isSensitiveApplication(c.desktopId, c.executable), c.sensitive);
    }
    // The user's list matches either identifier, as the Intelligence page shows them.
    const QStringList excluded{QStringLiteral("thunderbird")};
    EXPECT_TRUE(PrivacyPolicy::isUserExcludedApplication(QStringLiteral("org.mozilla.Thunderbird"),
                                                         QStringLiteral("thunderbird"), excluded));
    EXPECT_FALSE(PrivacyPolicy::isUserExcludedApplication(QStringLiteral("org.gnome.Evolution"),
                                                          QStringLiteral("evolution"), excluded));
}

TEST(PrivacyPolicy, WithholdsSensitiveAndExcludedApplicationsUnderTheSettingsAsTheyAreNow)
{
    PreferencesSnapshot settings;
    settings.screenContextMode = ScreenContextMode::titlesOnly;
    settings.screenContextExcludedBundleIDs = {QStringLiteral(" Org.Mozilla.Thunderbird\n"), QStringLiteral("  ")};
    const PrivacyPolicy policy = PrivacyPolicy::current([&] { return settings; });
    EXPECT_EQ(policy.mode, ScreenContextMode::titlesOnly);
    EXPECT_EQ(policy.excluded, QStringList{QStringLiteral("org.mozilla.thunderbird")});

    struct Case {
        std::optional<QString> bundle;
        std::optional<QString> executable;
        bool withheld;
        bool withheldByDefault;
    };
    const Case cases[] = {
        {QStringLiteral("org.mozilla.Thunderbird"), QStringLiteral("thunderbird"), true, false},
        {std::nullopt, QStringLiteral("keepassxc"), true, true},
        {QStringLiteral("com.bitwarden.desktop"), std::nullopt, true, true},
        {QStringLiteral("org.gnome.TextEditor"), QStringLiteral("gnome-text-editor"), false, false},
        {std::nullopt, std::nullopt, false, false},
    };
    // Without a settings reader the defaults hold: nothing excluded but the sensitive applications.
    const PrivacyPolicy defaults = PrivacyPolicy::current({});
    EXPECT_EQ(defaults.mode, ScreenContextMode::full);
    for (const Case& c : cases) {
        SCOPED_TRACE((c.bundle.value_or(QStringLiteral("-")) + u' ' + c.executable.value_or(QStringLiteral("-"))).toStdString());
        EXPECT_EQ(policy.withholds(c.bundle, c.executable), c.withheld);
        EXPECT_EQ(defaults.withholds(c.bundle, c.executable), c.withheldByDefault);
    }
    // Read at the call: a later change of the settings is the next policy's.
    settings.screenContextExcludedBundleIDs.clear();
    EXPECT_FALSE(PrivacyPolicy::current([&] { return settings; })
                     .withholds(QStringLiteral("org.mozilla.Thunderbird"), QStringLiteral("thunderbird")));
}

} // namespace
} // namespace lq
