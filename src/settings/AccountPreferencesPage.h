#pragma once
// The Account page: whether the device session is ready (with the no-keyring notice when the
// sign-in cannot be kept), a manual update check, and the footer with the version and the
// links to the product's website.

#include "settings/AppVersion.h"
#include "ui/View.h"

#include <QString>

#include <vector>

namespace lq {

class UserDefaults;
struct SettingsServices;

struct AccountPreferencesPage {
    const SettingsServices* services;

    /// "Session Active" or "Initializing…".
    static QString sessionStatusText(bool isReady);
    /// What the session row says where the backend's answer is known: "Initializing…" before the
    /// session is ready, "Session Active" once the backend answered, "Not Connected" when its
    /// registration failed, "Connecting…" while it is under way.
    static QString sessionStatusText(bool isReady, bool isRegistered, bool failed);
    ui::View body() const;
};

/// "Version 0.1.0 (1)" in the caption font with monospaced digits.
struct AppVersionFooter {
    AppVersion version;
    ui::View body() const;
};

/// The links to the product's website, 12 points apart.
struct AccountFooterLinks {
    static inline const QString kWebsiteHostKey = QStringLiteral("lumenquill_website_host");
    static inline const QString kDefaultWebsiteHost = QStringLiteral("lumenquill.app");

    struct Link {
        QString label;
        QString url;
        friend bool operator==(const Link&, const Link&) = default;
    };
    /// "Privacy Policy" (https://<host>/legal/privacy) and "Website" (https://<host>/). A host
    /// that does not form a plain https address (a path, user, port or anything but a host name)
    /// gives no links.
    static std::vector<Link> links(const QString& host);
    /// The host setting, or the default when unset or empty.
    static QString websiteHost(const UserDefaults& defaults);

    QString host;
    ui::View body() const;
};

} // namespace lq
