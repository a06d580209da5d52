/*
 * Checks a small JSON update feed and tells the user when a newer version exists. start schedules
 * a first check after a delay and then a repeating one, and checkForUpdates runs one at once with
 * requested set. runCheck reads the feed address, refuses anything but https or loopback http, and
 * fetches the body through the HTTP transport. It then parses the body with parseUpdateFeed and
 * orders it against the running build, by version first and then by build number. The outcome goes
 * into lastOutcome_, into an alert when there is an update or the user asked, and to
 * onCheckFinished.
 */
#include "onboarding/FeedUpdater.h"

#include "base/ComponentLog.h"
#include "base/Log.h"
#include "net/HttpTransport.h"
#include "platform/Alerts.h"
#include "platform/UserDefaults.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace lq {

namespace {

// Log sink for every message in this file, under the "Updater" component.
constexpr auto updaterLog = &componentLog<"Updater">;

// True for one or more runs of 1 to 9 digits joined by single dots, such as "1.4.0" or "12". It
// rejects "", "1.", ".1" and "1..2". The 9-digit cap keeps every component within qint64 for
// compareVersions.
bool isDottedNumbers(const QString& version)
{
    // Compiled once, on the first call, and reused by every later call.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9})*$"));
    return pattern.match(version).hasMatch();
}

// Reads a build number written either as a JSON string ("212") or as a JSON number (212).
// Negative, fractional and non-numeric values give none.
std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (value.isString()) {
        bool ok = false;
        const qint64 n = value.toString().toLongLong(&ok);
        // toLongLong fails on "", "12a" or "1.5", so these give none, and so does "-3" because of
        // the sign check.
        return ok && n >= 0 ? std::optional(n) : std::nullopt;
    }
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The 9e15 bound keeps the value below 2^53, where every double is exact. 212.0 passes;
        // 212.5 fails because truncating it to 212 changes it.
        if (d >= 0 && d <= 9e15 && d == double(qint64(d))) return qint64(d);
    }
    return std::nullopt;
}

// Host for user-facing text; an address with no host part is shown whole.
QString hostOf(const QUrl& url)
{
    return url.host().isEmpty() ? url.toString() : url.host();
}

// What went wrong with a check and what the user can do, for the alert's second line.
QString transportFailure(const QUrl& url, const TransportError& error)
{
    const QString host = hostOf(url);
    if (error.isURLError(URLErrorCode::cannotFindHost))
        return QStringLiteral("The update server %1 could not be found. Check your internet connection, then try again.").arg(host);
    if (error.isURLError(URLErrorCode::notConnectedToInternet))
        return QStringLiteral("This computer is not connected to the internet. Connect it, then try again.");
    if (error.isURLError(URLErrorCode::timedOut))
        return QStringLiteral("The update server %1 did not answer in time. Try again later.").arg(host);
    // Any other transport error shows its own description with trailing dots removed, so it reads
    // cleanly inside the parentheses. An empty description becomes "no reason given".
    QString reason = error.description.trimmed();
    while (reason.endsWith(QLatin1Char('.'))) reason.chop(1);
    return QStringLiteral("The update server %1 could not be reached (%2). Check your internet connection, then try again.")
        .arg(host, reason.isEmpty() ? QStringLiteral("no reason given") : reason);
}

} // namespace

bool isAllowedUpdateAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https") return true;
    if (scheme != u"http") return false;
    const QString host = url.host().toLower();
    if (host == u"localhost") return true;
    // A host name that is not an IP literal gives a null address, so apart from "localhost" only
    // literal loopback addresses pass.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Walks both lists to the longer length and pads the shorter with 0s. So "1.4" equals "1.4.0", and
// "1.10" is newer than "1.9" (10 > 9) even though it sorts lower as text.
int compareVersions(const QString& a, const QString& b)
{
    const QStringList left = a.split(u'.');
    const QStringList right = b.split(u'.');
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 x = i < left.size() ? left[i].toLongLong() : 0;
        const qint64 y = i < right.size() ? right[i].toLongLong() : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// Every failure (bad JSON, a top level that is not an object, or any failed field check) yields
// none, never a partial entry.
std::optional<UpdateFeedEntry> parseUpdateFeed(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    // A missing or non-string "version" becomes "", which isDottedNumbers rejects.
    const QString version = object.value(QStringLiteral("version")).toString();
    if (!isDottedNumbers(version)) return std::nullopt;
    const std::optional<qint64> build = wholeNumber(object.value(QStringLiteral("build")));
    if (!build) return std::nullopt;
    // StrictMode leaves a malformed page address invalid instead of correcting it, so
    // isAllowedUpdateAddress refuses it.
    const QUrl page(object.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    if (!isAllowedUpdateAddress(page)) return std::nullopt;
    return UpdateFeedEntry{version, *build, page};
}

FeedUpdater::FeedUpdater(Environment environment) : env_(std::move(environment)) {}

FeedUpdater::~FeedUpdater() = default;

QUrl FeedUpdater::feedURL() const
{
    // An empty configured value counts as no value and falls back to kDefaultFeedURL.
    const std::optional<QString> configured = env_.defaults.stringValue(kFeedURLKey);
    return QUrl(configured && !configured->isEmpty() ? *configured : kDefaultFeedURL);
}

void FeedUpdater::start()
{
    // The watch lets the queued callbacks see whether this updater still exists when they fire.
    // The timers are members, so they end with it.
    const LifetimeWatch alive = lifetime_.watch();
    firstCheck_ = env_.scheduler.after(kFirstCheckDelay, [this, alive] {
        if (!alive.isAlive()) return;
        runCheck(false);
        // The daily timer starts only after the first check has begun, so checks fall at about 60
        // s and then every 24 h after that.
        everyDay_ = env_.scheduler.every(kCheckInterval, [this, alive] {
            if (alive.isAlive()) runCheck(false);
        });
    });
}

void FeedUpdater::checkForUpdates()
{
    runCheck(true);
}

// Coroutine: it runs until the transport suspends it, and the caller continues at that point. The
// rest resumes when the response arrives.
Task<> FeedUpdater::runCheck(bool requested)
{
    // Taken before the request, so a response that arrives after the updater is gone ends the
    // coroutine without touching any member.
    const LifetimeWatch alive = lifetime_.watch();
    const QUrl url = feedURL();
    // Starts as failed, and only the branch that parses a feed changes it. Every other path
    // therefore reports failed, with its own failure text.
    Outcome outcome = Outcome::failed;
    std::optional<UpdateFeedEntry> entry;
    QString failure;
    if (!isAllowedUpdateAddress(url)) {
        updaterLog().error(QStringLiteral("Update feed %1 refused: only https, or http to this machine").arg(url.toString()));
        // The alert names the defaults file so the user can find the bad key. An empty location
        // falls back to a generic wording.
        const QString file = env_.defaults.location();
        failure = QStringLiteral("The update address %1 is not allowed: it must start with https:// (or http:// on this "
                                 "computer). Correct %2 in %3, or remove it to use the standard address.")
                      .arg(url.toString(), kFeedURLKey, file.isEmpty() ? QStringLiteral("Lumenquill's defaults file") : file);
    } else {
        HttpRequest request;
        request.url = url;
        request.method = "GET";
        request.headers = {{"Accept", "application/json"}};
        // The same 30 s limit is passed for idleness and for the whole exchange, with
        // kMaxFeedBytes (1 MiB) as the body limit.
        request.idleTimeout = kTimeout;
        request.totalTimeout = kTimeout;
        request.maxBodyBytes = kMaxFeedBytes;
        Task<HttpResult> sending = env_.transport.send(request);
        const HttpResult result = co_await sending;
        // The updater was destroyed while waiting, so this returns before writing lastOutcome_ or
        // raising any alert.
        if (!alive.isAlive()) co_return;
        if (const auto* error = std::get_if<TransportError>(&result)) {
            updaterLog().error(QStringLiteral("Update check failed: %1").arg(error->description));
            failure = transportFailure(url, *error);
        } else {
            const auto& response = std::get<HttpResponse>(result);
            // Only 200 counts as success; a missing status code is logged and shown as -1.
            if (response.statusCode != 200) {
                updaterLog().error(QStringLiteral("Update check failed: status %1").arg(response.statusCode.value_or(-1)));
                failure = QStringLiteral("The update server %1 answered with status %2. Try again later.")
                              .arg(hostOf(url))
                              .arg(response.statusCode.value_or(-1));
            } else if (!(entry = parseUpdateFeed(response.body))) {
                // entry is assigned inside the condition above. It stays none on this path and
                // holds the parsed feed in the final branch.
                updaterLog().error(QStringLiteral("Update check failed: the feed is malformed"));
                failure = QStringLiteral("The update server %1 sent an answer that is not an update feed. Try again later.")
                              .arg(hostOf(url));
            } else {
                // With no version provider or missing fields, the running version is "" and the
                // build is 0.
                const AppVersion current = env_.version ? env_.version() : AppVersion{};
                const QString currentVersion = current.shortVersion.value_or(QString());
                const qint64 currentBuild = current.buildNumber.value_or(QString()).toLongLong();
                // A running version that is not dotted numbers counts as older, so any valid feed
                // is offered. Example: feed 1.4.0 build 212 against running 1.4.0 build 210 ties
                // on version, then 212 > 210 gives updateAvailable; against build 212 the result
                // is upToDate.
                int order = isDottedNumbers(currentVersion) ? compareVersions(entry->version, currentVersion) : 1;
                if (order == 0) order = entry->build > currentBuild ? 1 : (entry->build < currentBuild ? -1 : 0);
                outcome = order > 0 ? Outcome::updateAvailable : Outcome::upToDate;
                updaterLog().info(QStringLiteral("Update feed offers %1 (%2): %3")
                                  .arg(entry->version)
                                  .arg(entry->build)
                                  .arg(outcome == Outcome::updateAvailable ? QStringLiteral("newer") : QStringLiteral("not newer")));
            }
        }
    }
    // Stored before any alert, so lastOutcome already reports this check while an alert is
    // showing.
    lastOutcome_ = outcome;
    if (outcome == Outcome::updateAvailable) {
        // entry is always set here, because only the parse branch can produce updateAvailable.
        announce(*entry);
    } else if (requested) {
        // Reached only for a check the user asked for. Up to date gives an informational alert; a
        // failure gives a warning with the reason as its second line. Scheduled checks with no
        // update stay silent.
        AlertRequest alert;
        alert.style = outcome == Outcome::failed ? AlertStyle::Warning : AlertStyle::Informational;
        alert.message = outcome == Outcome::failed ? QStringLiteral("Couldn't check for updates.")
                                                   : QStringLiteral("Lumenquill is up to date.");
        if (outcome == Outcome::failed) alert.informativeText = failure;
        env_.alerts.runModal(alert);
    }
    // Called last, after any alert call has returned, for both requested and scheduled checks.
    if (onCheckFinished) onCheckFinished(outcome);
}

void FeedUpdater::announce(const UpdateFeedEntry& entry)
{
    AlertRequest alert;
    alert.style = AlertStyle::Informational;
    alert.message = QStringLiteral("Lumenquill %1 is available.").arg(entry.version);
    alert.buttons = {QStringLiteral("Download…"), QStringLiteral("Later")};
    // Button 0 is "Download…". The page opens only when an openPage handler is set, and any other
    // answer does nothing.
    if (env_.alerts.runModal(alert) == 0 && env_.openPage) env_.openPage(entry.page);
}

} // namespace lq
