#pragma once
// Update checks on Linux: a small JSON feed ({"version": "1.4.0", "build": "212", "url": "https://…"})
// fetched from a configurable address (https; plain http only to this machine) and compared with
// this build, by numeric version component, then build number. Nothing is downloaded: the page
// of a newer version is offered in an alert, and a downloaded copy installs itself. Checks the
// user asked for always answer in an alert; scheduled ones (60 s after start, then every 24 h)
// speak only when there is an update. Main thread only.

#include "base/Lifetime.h"
#include "base/Scheduler.h"
#include "platform/Updater.h"
#include "settings/AppVersion.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace lq {

class Alerts;
class HttpTransport;
class UserDefaults;

/// One entry of the feed.
struct UpdateFeedEntry {
    QString version;
    qint64 build = 0;
    QUrl page;

    friend bool operator==(const UpdateFeedEntry&, const UpdateFeedEntry&) = default;
};

/// The feed's entry; none when it is not the expected JSON object, its version is not dotted
/// numbers, its build not a whole number, or its page neither https nor http to this machine.
std::optional<UpdateFeedEntry> parseUpdateFeed(const QByteArray& json);
/// Whether the address is https, or http to a loopback host.
bool isAllowedUpdateAddress(const QUrl& url);
/// <0, 0, >0 as `a` is older than, equal to or newer than `b`; missing components count as 0.
/// Both must be dotted numbers.
int compareVersions(const QString& a, const QString& b);

class FeedUpdater final : public Updater {
public:
    static constexpr Duration kFirstCheckDelay{60.0};
    static constexpr Duration kCheckInterval{24.0 * 3600.0};
    static constexpr Duration kTimeout{30.0};
    static constexpr qsizetype kMaxFeedBytes = 1024 * 1024;
    static inline const QString kDefaultFeedURL = QStringLiteral("https://lumenquill.app/updates/linux.json");
    /// The user-defaults key that names another feed.
    static inline const QString kFeedURLKey = QStringLiteral("updateFeedURL");

    /// What a check found.
    enum class Outcome { upToDate, updateAvailable, failed };

    /// The references must outlive the updater.
    struct Environment {
        Scheduler& scheduler;
        HttpTransport& transport;
        Alerts& alerts;
        UserDefaults& defaults;
        AppVersionProvider version = AppVersion::compiledIn;
        /// Opens a web page in the user's browser.
        std::function<void(const QUrl&)> openPage;
    };

    explicit FeedUpdater(Environment environment);
    ~FeedUpdater() override;

    void start() override;
    void checkForUpdates() override;

    /// The feed address in use: the defaults' one when set, else the built-in one.
    QUrl feedURL() const;
    /// The last check's outcome (none before the first check ended).
    std::optional<Outcome> lastOutcome() const { return lastOutcome_; }
    /// Runs after each check, with its outcome (tests wait for it).
    std::function<void(Outcome)> onCheckFinished;

private:
    Task<> runCheck(bool requested);
    void announce(const UpdateFeedEntry& entry);

    Environment env_;
    ScopedTimer firstCheck_;
    ScopedTimer everyDay_;
    std::optional<Outcome> lastOutcome_;
    Lifetime lifetime_;
};

} // namespace lq
