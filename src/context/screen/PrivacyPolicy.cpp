/*
 * Turns the user's preferences into a policy value and decides whether an application's window
 * content is withheld. current() reads one preferences snapshot and normalises the exclusion list.
 * withholds() tests an identifier and an executable name against the fixed sensitive tables and
 * against that list, each by lower-cased prefix. The tables are function-local statics, built on
 * first use and shared by every policy.
 */
#include "context/screen/PrivacyPolicy.h"

#include "base/Text.h"

#include <algorithm>

namespace lq {

PrivacyPolicy PrivacyPolicy::current(const std::function<PreferencesSnapshot()>& preferences)
{
    const PreferencesSnapshot settings = preferences ? preferences() : PreferencesSnapshot{};
    PrivacyPolicy policy;
    policy.mode = settings.screenContextMode;
    for (const QString& entry : settings.screenContextExcludedBundleIDs) {
        // Entries are trimmed and lower-cased here, once, because isUserExcludedBundle lower-cases
        // only the identifier and compares it with the entries as they are stored. For example, "
        // Com.Example " becomes "com.example".
        const QString normalized = text::lowercased(text::trimmed(entry));
        // Blank entries are dropped, because an empty prefix would match every identifier.
        if (!normalized.isEmpty()) policy.excluded << normalized;
    }
    return policy;
}

bool PrivacyPolicy::withholds(const std::optional<QString>& bundleIdentifier,
                              const std::optional<QString>& executableName) const
{
    // Either test alone is enough to withhold, and the mode is not consulted, so a sensitive
    // application is withheld whatever the user's list holds.
    return isSensitiveApplication(bundleIdentifier, executableName)
        || isUserExcludedApplication(bundleIdentifier, executableName, excluded);
}

const std::array<QString, 18>& PrivacyPolicy::sensitiveBundlePrefixes()
{
    // Matching lower-cases each prefix, so mixed-case entries such as "com.apple.Passwords" still
    // match. A trailing dot, as in "io.trezor.", matches only identifiers that continue with a
    // further component.
    static const std::array<QString, 18> prefixes = {
        QStringLiteral("com.1password"),       QStringLiteral("com.agilebits"),
        QStringLiteral("com.bitwarden"),       QStringLiteral("com.lastpass"),
        QStringLiteral("com.dashlane"),        QStringLiteral("org.keepassxc"),
        QStringLiteral("com.keepersecurity"),  QStringLiteral("in.sinew.Enpass"),
        QStringLiteral("me.proton.pass"),      QStringLiteral("com.nordpass"),
        QStringLiteral("com.apple.keychainaccess"), QStringLiteral("com.apple.Passwords"),
        QStringLiteral("com.ledger.live"),     QStringLiteral("io.trezor."),
        QStringLiteral("org.electrum"),        QStringLiteral("com.sparrowwallet"),
        QStringLiteral("com.intuit."),         QStringLiteral("com.moneymoney-app"),
    };
    return prefixes;
}

const std::vector<QString>& PrivacyPolicy::sensitiveLinuxIdentifiers()
{
    // Desktop-entry ids (native packages and Flatpak) and executable names, lower-cased; each is a
    // prefix like the bundle identifiers above, so "kwalletmanager" also covers "kwalletmanager5".
    static const std::vector<QString> identifiers = {
        // Password managers and key stores.
        QStringLiteral("keepass"), QStringLiteral("bitwarden"), QStringLiteral("1password"),
        QStringLiteral("proton-pass"), QStringLiteral("enpass"), QStringLiteral("qtpass"), QStringLiteral("org.qtpass"),
        QStringLiteral("seahorse"), QStringLiteral("org.gnome.seahorse"), QStringLiteral("kwalletmanager"),
        QStringLiteral("org.kde.kwalletmanager"), QStringLiteral("org.gnome.world.secrets"),
        QStringLiteral("org.gnome.passwordsafe"), QStringLiteral("gnome-passwordsafe"), QStringLiteral("nordpass"),
        QStringLiteral("keeper-password-manager"),
        // Wallets.
        QStringLiteral("electrum"), QStringLiteral("ledger-live"), QStringLiteral("trezor-suite"),
        QStringLiteral("sparrow"), QStringLiteral("exodus"), QStringLiteral("bitcoin-qt"),
        QStringLiteral("org.bitcoincore."), QStringLiteral("monero-wallet-gui"),
        // Finance.
        QStringLiteral("gnucash"), QStringLiteral("org.gnucash."), QStringLiteral("kmymoney"), QStringLiteral("org.kde.kmymoney"),
    };
    return identifiers;
}

bool PrivacyPolicy::isSensitiveBundle(const std::optional<QString>& bundleIdentifier)
{
    if (!bundleIdentifier || bundleIdentifier->isEmpty()) return false;
    const QString id = text::lowercased(*bundleIdentifier);
    // Both tables go through the same matcher. A bundle identifier is therefore also tried against
    // the Linux names, and an executable name against the bundle prefixes; an executable
    // "keepassxc" matches "keepass".
    const auto matches = [&](const QString& prefix) { return id.startsWith(text::lowercased(prefix)); };
    return std::any_of(sensitiveBundlePrefixes().begin(), sensitiveBundlePrefixes().end(), matches)
        || std::any_of(sensitiveLinuxIdentifiers().begin(), sensitiveLinuxIdentifiers().end(), matches);
}

bool PrivacyPolicy::isSensitiveApplication(const std::optional<QString>& bundleIdentifier,
                                                    const std::optional<QString>& executableName)
{
    // An absent or empty value gives false, so a single present value is enough to decide.
    return isSensitiveBundle(bundleIdentifier) || isSensitiveBundle(executableName);
}

bool PrivacyPolicy::isUserExcludedApplication(const std::optional<QString>& bundleIdentifier,
                                                       const std::optional<QString>& executableName,
                                                       const QStringList& excluded)
{
    return isUserExcludedBundle(bundleIdentifier, excluded) || isUserExcludedBundle(executableName, excluded);
}

bool PrivacyPolicy::isUserExcludedBundle(const std::optional<QString>& bundleIdentifier,
                                                  const QStringList& excluded)
{
    // Unlike the sensitive tables, the entries are not lower-cased here. They must already be
    // lower-case, as current() stores them, or an entry with capitals never matches.
    if (!bundleIdentifier || bundleIdentifier->isEmpty() || excluded.isEmpty()) return false;
    const QString id = text::lowercased(*bundleIdentifier);
    // This is a prefix match: an entry "com.example" also withholds "com.example.helper" and
    // "com.examples".
    return std::any_of(excluded.begin(), excluded.end(), [&](const QString& entry) { return id.startsWith(entry); });
}

CaptureLimitation PrivacyPolicy::withheldNote(const QString& name, bool userExcluded)
{
    // Both wordings carry the same kind, and only the message differs; the name is inserted as
    // given.
    return {CaptureLimitation::Kind::sensitiveContentWithheld,
            QStringLiteral("Window content of ") + name
                + (userExcluded ? QStringLiteral(" was withheld (excluded in Lumenquill's Screen context settings).")
                                : QStringLiteral(" was deliberately withheld (sensitive app policy)."))};
}

} // namespace lq
