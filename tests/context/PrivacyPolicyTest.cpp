// The privacy policy's fixed list of sensitive applications, by the identifiers a Linux desktop
// gives them, and the user's excluded applications.

#include "context/PrivacyPolicy.h"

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

} // namespace
} // namespace lq
