/*
 * Builds the Account page's views from SettingsServices each time body() runs. The session
 * section's dot and text come from the ready, registered and error values. It can add the error
 * text, a keychain notice and, for a locked keyring, an unlock button. The Updates section holds a
 * manual check button and a footer. The footer has the version and the website links, which
 * AccountFooterLinks::links derives from the host that websiteHost reads from user defaults.
 */
#include "settings/AccountPreferencesPage.h"

#include "app/PreferencesManager.h"
#include "backend/SessionService.h"
#include "design/DSColor.h"
#include "design/DSFont.h"
#include "platform/UserDefaults.h"
#include "settings/PermissionStatusRow.h"
#include "settings/SettingsServices.h"
#include "settings/UpdateService.h"
#include "ui/BorderedButtonStyle.h"
#include "ui/Button.h"
#include "ui/Form.h"
#include "ui/Link.h"
#include "ui/Tint.h"
#include "ui/Views.h"

#include <QUrl>

using namespace lq::ui;

namespace lq {

QString AccountPreferencesPage::sessionStatusText(bool isReady)
{
    return isReady ? QStringLiteral("Session Active") : QStringLiteral("Initializing…");
}

QString AccountPreferencesPage::sessionStatusText(bool isReady, bool isRegistered, bool failed)
{
    // Before the session is ready it always says "Initializing…"; once registered, "Session
    // Active"; the failure flag only decides between the two states in between. Example: ready,
    // not registered, failed gives "Not Connected".
    if (!isReady || isRegistered) return sessionStatusText(isReady);
    return failed ? QStringLiteral("Not Connected") : QStringLiteral("Connecting…");
}

View AccountPreferencesPage::body() const
{
    const bool ready = services->sessionReady.get();
    // A ready session only has its identifier: it is active once the backend has answered.
    const bool registered = !services->sessionRegistered || services->sessionRegistered->get();
    const std::optional<QString> error =
        services->sessionError && !registered ? services->sessionError->get() : std::optional<QString>();
    std::vector<View> sessionRows{
        HStack(8, VerticalAlignment::center(),
               {StatusDot{ready && registered},
                Text(sessionStatusText(ready, registered, error.has_value())).accessibilityIdentifier(QStringLiteral("sessionStatus")),
                Spacer()})
            .accessibilityIdentifier(QStringLiteral("sessionRow"))};
    // The error line appears only once ready, when the row itself already says "Not Connected"
    // rather than "Initializing…".
    if (ready && error)
        sessionRows.push_back(Text(*error)
                                  .font(DSFont::footnote)
                                  .foregroundColor(DSColor::textSecondary)
                                  .accessibilityIdentifier(QStringLiteral("sessionError")));
    if (const std::optional<QString>& notice = services->keychainNotice.get()) {
        // For the locked-keyring notice, the unlock button is added only when the services provide
        // the action.
        sessionRows.push_back(Text(*notice)
                                  .font(DSFont::footnote)
                                  .foregroundColor(DSColor::warning)
                                  .accessibilityIdentifier(QStringLiteral("keychainNotice")));
        // A dismissed prompt is not shown again on its own: here the user asks for it.
        if (*notice == SessionService::kLockedKeyringNotice && services->unlockKeyring)
            sessionRows.push_back(HStack(8, VerticalAlignment::center(),
                                         {Button(QStringLiteral("Unlock Keyring…"), services->unlockKeyring)
                                              .buttonStyle(BorderedButtonStyle{})
                                              .accessibilityIdentifier(QStringLiteral("unlockKeyring")),
                                          Spacer()}));
    }

    // The button captures a pointer into services, which therefore must outlive the built views.
    UpdateService* updates = &services->updates;
    // Without a version function, the footer shows a default-constructed AppVersion.
    const View footer = VStack(4, HorizontalAlignment::leading(),
                               {AppVersionFooter{services->version ? services->version() : AppVersion{}},
                                AccountFooterLinks{AccountFooterLinks::websiteHost(services->preferences.userDefaults())}})
                            .padding(Edges::top, 8)
                            .accessibilityIdentifier(QStringLiteral("accountFooter"));
    return Form{{
        FormSection{std::nullopt, std::move(sessionRows)},
        FormSection{QStringLiteral("Updates"),
                    {Button(QStringLiteral("Check for Updates…"), [updates] { updates->checkForUpdates(); })
                         .buttonStyle(BorderedButtonStyle{})
                         .accessibilityIdentifier(QStringLiteral("checkForUpdates"))},
                    footer},
    }};
}

View AppVersionFooter::body() const
{
    return Text(version.footerText())
        .font(DSFont::caption)
        .monospacedDigit()
        .foregroundColor(DSColor::textTertiary)
        .accessibilityIdentifier(QStringLiteral("appVersion"));
}

std::vector<AccountFooterLinks::Link> AccountFooterLinks::links(const QString& host)
{
    QUrl home;
    home.setScheme(QStringLiteral("https"));
    // StrictMode makes setHost reject characters a host cannot hold, which leaves the URL invalid
    // and so gives no links.
    home.setHost(host.trimmed(), QUrl::StrictMode);
    home.setPath(QStringLiteral("/"));
    // Only a bare host name makes the two addresses: anything that would bring its own scheme,
    // path, user or port fails here and leaves the links out.
    if (!home.isValid() || home.host().isEmpty() || home.host() != host.trimmed().toLower() || home.port() != -1)
        return {};
    // Example: " Example.com " passes, since the stored host equals the trimmed, lowercased input.
    // Anything with a port, path or user does not come back as the same host and returns earlier.
    QUrl privacy = home;
    privacy.setPath(QStringLiteral("/legal/privacy"));
    // Privacy Policy first, then Website, which is the order the footer shows them.
    return {{QStringLiteral("Privacy Policy"), privacy.toString(QUrl::FullyEncoded)},
            {QStringLiteral("Website"), home.toString(QUrl::FullyEncoded)}};
}

QString AccountFooterLinks::websiteHost(const UserDefaults& defaults)
{
    const std::optional<QString> setting = defaults.stringValue(kWebsiteHostKey);
    // A whitespace-only setting counts as unset; a real one is used trimmed.
    if (!setting || setting->trimmed().isEmpty()) return kDefaultWebsiteHost;
    return setting->trimmed();
}

View AccountFooterLinks::body() const
{
    std::vector<View> shown;
    // An unusable host leaves the stack empty but still present with its identifier.
    for (const Link& link : links(host)) shown.push_back(ui::Link{link.label, link.url});
    return tint(HStack(12, VerticalAlignment::center(), std::move(shown)), DSColor::textPrimary)
        .font(DSFont::caption)
        .foregroundColor(DSColor::textPrimary)
        .accessibilityIdentifier(QStringLiteral("footerLinks"));
}

} // namespace lq
