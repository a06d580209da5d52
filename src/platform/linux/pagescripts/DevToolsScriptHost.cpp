/*
 * Runs AppleScript-shaped browser commands on Linux by talking to a Chromium-family browser over
 * its DevTools WebSocket. runAppleScript parses the source into a shape and asks the ProcessFinder
 * for the browser's processes, frontmost first. It answers from the window list what needs no
 * browser, then reads DevToolsActivePort from the front process's profile directory and checks
 * that this process holds the announced listening socket. Only then does it open a Conversation
 * and find the front page through Target.getTargets, returning that page's URL or title or
 * attaching to it and evaluating JavaScript. One deadline bounds the whole conversation and the
 * page script, and every failure becomes an error number and message.
 */
#include "platform/linux/pagescripts/DevToolsScriptHost.h"

#include "platform/AppleScriptShape.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>
#include <variant>

#include <unistd.h>

namespace lq {

namespace {

/// Error numbers of Chrome's own scripting that callers already tell apart.
constexpr std::int32_t kScriptingOff = 12;
constexpr std::int32_t kNotUnderstood = -1708;
constexpr std::int32_t kConnectionInvalid = -609;
constexpr std::int32_t kSyntaxError = -2741;
constexpr std::int32_t kScriptError = -2700;

AppleScriptOutcome failure(std::int32_t number, const QString& message)
{
    return AppleScriptOutcome::failure(number, message);
}

// Builds the refusal for a command this browser has no answer to, e.g. name "Firefox" and command
// "URL of active tab" give "Firefox got an error: URL of active tab doesn’t understand the
// message."
AppleScriptOutcome notUnderstood(const QString& name, const QString& command)
{
    return failure(kNotUnderstood, name + QStringLiteral(" got an error: ") + command
                                       + QStringLiteral(" doesn\u2019t understand the message."));
}

/// One blocking conversation with a browser's DevTools socket on the calling thread. The whole
/// conversation shares one deadline, kept by the Scheduler, which may fire on another thread:
/// it only posts a quit to this thread's loop.
class Conversation {
public:
    // refused comes only from open, closed only from call, and timedOut from either once the
    // shared alarm has fired.
    enum class Failure { none, refused, closed, timedOut };

    // The Alarm is shared with the scheduler's callback, so that callback stays valid even if it
    // runs after this Conversation is gone.
    Conversation(Scheduler& scheduler, Duration timeout) : alarm_(std::make_shared<Alarm>())
    {
        alarm_->loop = &loop_;
        // The endpoint is on this machine: never through a proxy.
        socket_.setProxy(QNetworkProxy::NoProxy);
        // Past the cap the socket closes with "too much data" (a frame's size is known from its
        // header, before its payload is read), which reads here as a lost connection.
        socket_.setMaxAllowedIncomingFrameSize(quint64(DevToolsScriptHost::kMaxMessageBytes));
        socket_.setMaxAllowedIncomingMessageSize(quint64(DevToolsScriptHost::kMaxMessageBytes));
        // The callback sets fired and posts a quit under the mutex, and only while loop is set;
        // the destructor clears loop under the same mutex, so a late firing never touches a
        // destroyed event loop.
        timer_ = scheduler.after(timeout, [alarm = alarm_] {
            std::lock_guard lock(alarm->mutex);
            alarm->fired = true;
            if (alarm->loop)
                QMetaObject::invokeMethod(alarm->loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        // Each signal handler only records what happened and quits the loop; the waiting loops in
        // open and call re-check the flags to decide the outcome.
        QObject::connect(&socket_, &QWebSocket::connected, &loop_, [this] {
            connected_ = true;
            loop_.quit();
        });
        QObject::connect(&socket_, &QWebSocket::disconnected, &loop_, [this] {
            closed_ = true;
            loop_.quit();
        });
        // Qt 6.4 names the signal "error", like the getter.
        QObject::connect(&socket_, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), &loop_, [this](QAbstractSocket::SocketError) {
            closed_ = true;
            loop_.quit();
        });
        // Only the reply to the command in flight ends the wait; DevTools events carry no id, read
        // as -1 here, and never match an id handed out by call, which starts at 1.
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, &loop_, [this](const QString& message) {
            const QJsonObject reply = QJsonDocument::fromJson(message.toUtf8()).object();
            if (reply.value(QLatin1String("id")).toInt(-1) == awaitedId_) {
                reply_ = reply;
                loop_.quit();
            }
        });
    }

    // Order matters: clearing loop first keeps the timer from posting to it, and disconnecting
    // signals before abort keeps abort's disconnected or error signals from running handlers that
    // capture this.
    ~Conversation()
    {
        {
            std::lock_guard lock(alarm_->mutex);
            alarm_->loop = nullptr;
        }
        timer_.cancel();
        socket_.disconnect();
        socket_.abort();
    }

    // Blocks on the local loop until the socket connects, fails or the deadline fires; an error or
    // close before the deadline reads as refused.
    Failure open(const QUrl& url)
    {
        socket_.open(url);
        // exec returns on every quit, so the condition is checked again and only one of the three
        // outcomes ends the wait.
        while (!connected_ && !closed_ && !fired())
            loop_.exec();
        if (connected_)
            return Failure::none;
        return fired() ? Failure::timedOut : Failure::refused;
    }

    /// Sends one command and waits for its reply (the "result" or "error" object).
    std::variant<QJsonObject, Failure> call(const QString& method, const QJsonObject& params,
                                            const QString& sessionId = {})
    {
        // Ids start at 1 and grow by one per call, so each reply can be matched to its command.
        QJsonObject message{{QStringLiteral("id"), ++lastId_},
                            {QStringLiteral("method"), method},
                            {QStringLiteral("params"), params}};
        if (!sessionId.isEmpty())
            message.insert(QStringLiteral("sessionId"), sessionId);
        awaitedId_ = lastId_;
        // Cleared so a reply kept from the previous call is never taken for this one.
        reply_.reset();
        socket_.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
        while (!reply_ && !closed_ && !fired())
            loop_.exec();
        if (reply_)
            return *reply_;
        // When the socket closed and the deadline also fired, the timeout is reported.
        return fired() ? Failure::timedOut : Failure::closed;
    }

private:
    // Shared between the waiting thread and the scheduler's callback; every access holds the
    // mutex.
    struct Alarm {
        std::mutex mutex;
        QEventLoop* loop = nullptr;
        bool fired = false;
    };

    bool fired() const
    {
        std::lock_guard lock(alarm_->mutex);
        return alarm_->fired;
    }

    std::shared_ptr<Alarm> alarm_;
    QEventLoop loop_;
    QWebSocket socket_;
    TimerHandle timer_;
    bool connected_ = false;
    bool closed_ = false;
    int lastId_ = 0;
    // The id whose reply the textMessageReceived handler keeps; set by call before sending.
    int awaitedId_ = -1;
    std::optional<QJsonObject> reply_;
};

struct PageTarget {
    QString id;
    QString title;
    QString url;
};

/// The page the user looks at: the one whose title the front window shows ("<title> - Chromium"),
/// else the first page the browser lists (its most recently active).
std::optional<PageTarget> frontPage(const QJsonArray& targets, const QString& windowTitle)
{
    // Gathers the user's pages, skipping other target types, entries without an id and the
    // browser's own developer tools.
    std::vector<PageTarget> pages;
    for (const QJsonValue& value : targets) {
        const QJsonObject target = value.toObject();
        if (target.value(QLatin1String("type")).toString() != u"page")
            continue;
        PageTarget page{target.value(QLatin1String("targetId")).toString(), target.value(QLatin1String("title")).toString(),
                        target.value(QLatin1String("url")).toString()};
        // The browser's own developer tools are pages too, never the user's.
        if (page.id.isEmpty() || page.url.startsWith(QLatin1String("devtools://")))
            continue;
        pages.push_back(std::move(page));
    }
    if (pages.empty())
        return std::nullopt;
    // A window title "News - Chromium" matches the page titled "News" through the " - " prefix;
    // empty page titles are skipped so they cannot match by that prefix alone.
    if (!windowTitle.isEmpty()) {
        for (const PageTarget& page : pages) {
            if (!page.title.isEmpty()
                && (windowTitle == page.title || windowTitle.startsWith(page.title + QStringLiteral(" - "))))
                return page;
        }
    }
    // No title match (or no title known): the first listed page.
    return pages.front();
}

/// The front window's name as the browser's own scripting gives it: the window title without the
/// browser's name that Firefox and others append (" — Mozilla Firefox").
AppleScriptOutcome frontWindowName(const QString& name, const QString& windowTitle)
{
    // No front window title means there is no window to name.
    if (windowTitle.isEmpty())
        return failure(AppleEventStatus::errAENoSuchObject, name + QStringLiteral(" got an error: Can\u2019t get window 1."));
    // The em dash is tried before the hyphen, and lastIndexOf keeps separators inside the page
    // title, e.g. "A - B — Mozilla Firefox" gives "A - B"; at <= 0 skips a separator at the start,
    // which would leave an empty name.
    for (const QString& separator : {QStringLiteral(" \u2014 "), QStringLiteral(" - ")}) {
        const qsizetype at = windowTitle.lastIndexOf(separator);
        if (at <= 0)
            continue;
        const QString suffix = windowTitle.mid(at + separator.size());
        if (suffix.contains(QLatin1String("Firefox")) || suffix.contains(QLatin1String("Mozilla")))
            return AppleScriptOutcome::stringValue(windowTitle.left(at));
    }
    // No browser suffix found: the title is the name as it stands.
    return AppleScriptOutcome::stringValue(windowTitle);
}

/// What Runtime.evaluate's result gives back as a script result: strings as they are, numbers and
/// booleans as their text (as a script's result is read as a string), anything else no string.
AppleScriptOutcome valueOutcome(const QJsonObject& remote)
{
    const QJsonValue value = remote.value(QLatin1String("value"));
    switch (value.type()) {
    case QJsonValue::String: return AppleScriptOutcome::stringValue(value.toString());
    case QJsonValue::Bool: return AppleScriptOutcome::stringValue(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Whole numbers below 1e15 print without a fraction, e.g. 3.0 gives "3"; the bound keeps
        // the cast to qint64 in range. Others print with 15 significant digits, e.g. 0.5 gives
        // "0.5" and 1e20 gives "1e+20".
        if (std::isfinite(number) && number == std::trunc(number) && std::abs(number) < 1e15)
            return AppleScriptOutcome::stringValue(QString::number(static_cast<qint64>(number)));
        return AppleScriptOutcome::stringValue(QString::number(number, 'g', 15));
    }
    // Null, objects, arrays and an absent value (undefined) are no string.
    default: return AppleScriptOutcome::otherValue();
    }
}

QString configHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the base-directory rules require.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString linkTarget(const QString& path)
{
    char buffer[4096];
    // readlink does not terminate the buffer, so only `length` bytes are used; a failure or an
    // empty result gives an empty string.
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return length > 0 ? QFile::decodeName(QByteArray(buffer, length)) : QString();
}

QStringList commandLine(std::int32_t pid)
{
    // /proc/<pid>/cmdline separates arguments with NUL bytes; a process that is gone or unreadable
    // gives an empty list.
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments;
    // The trailing NUL yields a final empty element, which matches no option and is harmless.
    for (const QByteArray& part : file.readAll().split('\0'))
        arguments.append(QString::fromLocal8Bit(part));
    return arguments;
}

/// The profile directory a browser process uses: its --user-data-dir, else the family's default.
/// Chromium rewrites its process title, so /proc may show the whole command line as one string
/// joined by spaces: the value is then the longest space-delimited prefix naming a directory.
QString profileDirectoryOf(std::int32_t pid, const DevToolsScriptHost::Family& family)
{
    static const QString option = QStringLiteral("--user-data-dir=");
    // A relative directory is resolved against the process's own working directory, read from
    // /proc/<pid>/cwd.
    const auto resolved = [pid](const QString& dir) {
        if (QDir::isAbsolutePath(dir))
            return QDir::cleanPath(dir);
        return QDir::cleanPath(linkTarget(QStringLiteral("/proc/%1/cwd").arg(pid)) + QLatin1Char('/') + dir);
    };
    // Only the first argument containing the option is used; if none does, the family's default
    // under the config home, e.g. ~/.config/chromium.
    for (const QString& argument : commandLine(pid)) {
        const qsizetype at = argument.startsWith(option) ? 0 : argument.indexOf(QLatin1Char(' ') + option);
        if (at < 0)
            continue;
        // When the option starts the argument the value begins right after it; otherwise the
        // leading space is skipped too.
        const QString value = argument.mid(at + (at == 0 ? 0 : 1) + option.size());
        if (QFileInfo(resolved(value)).isDir())
            return resolved(value);
        // E.g. "/home/u/My Profile --flag": the whole value is no directory, so prefixes are tried
        // from the last space backwards and "/home/u/My Profile" is returned. If no prefix is a
        // directory, the whole value is returned.
        for (qsizetype end = value.lastIndexOf(QLatin1Char(' ')); end > 0; end = value.lastIndexOf(QLatin1Char(' '), end - 1)) {
            if (QFileInfo(resolved(value.left(end))).isDir())
                return resolved(value.left(end));
        }
        return resolved(value);
    }
    return configHome() + QLatin1Char('/') + family.configSubdirectory;
}

/// Inodes of the TCP sockets listening on `port` at 127.0.0.1 or at every address.
std::set<QString> listeningInodes(quint16 port)
{
    std::set<QString> inodes;
    // The tables show ports as four upper-case hex digits, e.g. port 9222 becomes "2406".
    const QString portHex = QStringLiteral("%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    static const QStringList reachable{
        QStringLiteral("0100007F"), QStringLiteral("7F000001"), QStringLiteral("00000000"),
        QStringLiteral("00000000000000000000000000000000"), // dual-stack "::"
        QStringLiteral("0000000000000000FFFF00000100007F"), // ::ffff:127.0.0.1
    };
    // IPv4 and IPv6 tables are both searched; a table that cannot be opened is skipped.
    for (const QString& table : {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        file.readLine(); // header
        while (!file.atEnd()) {
            // simplified collapses the column padding so the split gives one field per column.
            const QStringList fields = QString::fromLatin1(file.readLine()).simplified().split(QLatin1Char(' '));
            // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
            if (fields.size() < 10 || fields[3] != u"0A")
                continue;
            const QString address = fields[1].section(QLatin1Char(':'), 0, 0).toUpper();
            if (fields[1].section(QLatin1Char(':'), 1, 1).toUpper() == portHex && reachable.contains(address))
                inodes.insert(fields[9]);
        }
    }
    return inodes;
}

} // namespace

DevToolsScriptHost::DevToolsScriptHost(Scheduler& scheduler, ProcessFinder finder, Duration timeout)
    : scheduler_(scheduler), finder_(std::move(finder)), timeout_(timeout)
{
}

// Maps a desktop id or bundle id to the family's display name and its config subdirectory; an
// unknown identifier gives none, which the rest of this code treats as a browser without DevTools.
std::optional<DevToolsScriptHost::Family> DevToolsScriptHost::chromiumFamily(const QString& identifier)
{
    static const struct {
        QStringView desktopId;
        QStringView bundleId;
        QStringView name;
        QStringView config;
    } kFamilies[] = {
        {u"chromium", u"org.chromium.Chromium", u"Chromium", u"chromium"},
        {u"google-chrome", u"com.google.Chrome", u"Google Chrome", u"google-chrome"},
        {u"google-chrome-beta", u"com.google.Chrome.beta", u"Google Chrome Beta", u"google-chrome-beta"},
        {u"google-chrome-unstable", u"com.google.Chrome.dev", u"Google Chrome Dev", u"google-chrome-unstable"},
        {u"brave-browser", u"com.brave.Browser", u"Brave Browser", u"BraveSoftware/Brave-Browser"},
        {u"microsoft-edge", u"com.microsoft.edgemac", u"Microsoft Edge", u"microsoft-edge"},
        {u"vivaldi-stable", u"com.vivaldi.Vivaldi", u"Vivaldi", u"vivaldi"},
        {u"opera", u"com.operasoftware.Opera", u"Opera", u"opera"},
    };
    for (const auto& family : kFamilies) {
        if (identifier == family.desktopId || identifier == family.bundleId)
            return Family{family.name.toString(), family.config.toString()};
    }
    return std::nullopt;
}

// The file holds the port on its first line and the browser's WebSocket path on its second; a file
// over 4096 bytes, fewer than two lines, a port of 0 or above 65535, or an unexpected path gives
// none.
std::optional<DevToolsScriptHost::Endpoint> DevToolsScriptHost::announcedEndpoint(const QString& profileDirectory)
{
    QFile file(profileDirectory + QStringLiteral("/DevToolsActivePort"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > 4096)
        return std::nullopt;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (lines.size() < 2)
        return std::nullopt;
    bool ok = false;
    const uint port = lines[0].trimmed().toUInt(&ok);
    // The path goes into the URL as it is: only the shape the browser writes is accepted.
    static const QRegularExpression path(QStringLiteral("^/devtools/browser/[A-Za-z0-9-]+$"));
    const QString browserPath = lines[1].trimmed();
    if (!ok || port == 0 || port > 65535 || !path.match(browserPath).hasMatch())
        return std::nullopt;
    return Endpoint{quint16(port), browserPath};
}

// The announced port is used only if this very process holds a socket listening on it; a stale
// DevToolsActivePort or a port held by another process fails here.
bool DevToolsScriptHost::holdsListeningSocket(std::int32_t pid, quint16 port)
{
    if (pid <= 0)
        return false;
    const std::set<QString> inodes = listeningInodes(port);
    if (inodes.empty())
        return false;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        // A socket's link reads "socket:[<inode>]".
        const QString target = linkTarget(fds.filePath(fd));
        // A link "socket:[12345]" yields "12345", which must be one of the listening inodes.
        if (target.startsWith(QLatin1String("socket:[")) && target.endsWith(QLatin1Char(']'))
            && inodes.count(target.mid(8, target.size() - 9)))
            return true;
    }
    return false;
}

// The returned finder keeps references to `workspace` and `windows`, so both must outlive it.
DevToolsScriptHost::ProcessFinder DevToolsScriptHost::workspaceFinder(const Workspace& workspace,
                                                                      const WindowList& windows)
{
    return [&workspace, &windows](const QString& identifier) {
        std::vector<BrowserProcess> processes;
        const std::optional<Family> family = chromiumFamily(identifier);
        const std::optional<RunningApplication> front = workspace.frontmostApplication();
        for (const RunningApplication& app : workspace.runningApplications()) {
            if (app.bundleIdentifier != identifier)
                continue;
            BrowserProcess process;
            process.pid = app.processIdentifier;
            if (family)
                process.profileDirectory = profileDirectoryOf(app.processIdentifier, *family);
            const bool isFront = front && front->processIdentifier == app.processIdentifier;
            // The frontmost application's process goes first, so callers can take
            // processes.front() as the one the user sees; the rest keep the workspace's order.
            processes.insert(isFront ? processes.begin() : processes.end(), std::move(process));
        }
        if (processes.empty())
            return processes;
        const std::optional<QVariantList> list =
            windows.copyWindowInfo(WindowListOption::onScreenOnly | WindowListOption::excludeDesktopElements);
        for (BrowserProcess& process : processes) {
            // The first on-screen window at layer 0 owned by the process gives its title; with no
            // window list, titles stay empty.
            for (const QVariant& entry : list.value_or(QVariantList{})) {
                const QVariantMap window = entry.toMap();
                if (window.value(WindowInfoKey::ownerPID).toInt() != process.pid
                    || window.value(WindowInfoKey::layer).toInt() != 0)
                    continue;
                process.windowTitle = window.value(WindowInfoKey::name).toString();
                break;
            }
        }
        return processes;
    };
}

QString DevToolsScriptHost::scriptingName() const { return QStringLiteral("DevTools protocol"); }

std::optional<QString> DevToolsScriptHost::scriptingInstructions(const QString& browserName) const
{
    return browserName
        + QStringLiteral(" pages are read through accessibility as it is. For page scripts too, start it with a "
                         "debugging port and a profile folder of its own: --remote-debugging-port=0 "
                         "--user-data-dir=<folder>.");
}

std::int32_t DevToolsScriptHost::determinePermissionToAutomate(const QString& bundleIdentifier, bool)
{
    // Permission here only means a matching process runs; the second argument is not used.
    return finder_(bundleIdentifier).empty() ? AppleEventStatus::procNotFound : AppleEventStatus::noErr;
}

AppleScriptOutcome DevToolsScriptHost::runAppleScript(const QString& source)
{
    return runAppleScript(source, timeout_);
}

namespace {

const QString kNoSuchWindow = QStringLiteral(" got an error: Can\u2019t get window 1.");

/// The answer to a command that needs no conversation with the browser: the front window's name
/// from the window list, or the refusals of what this browser cannot answer. None: ask the browser.
std::optional<AppleScriptOutcome> answerWithoutTheBrowser(const AppleScriptShape& shape, bool chromium, const QString& name,
                                                          const QString& windowTitle)
{
    using Command = AppleScriptShape::Command;
    // Without a debugging protocol the front window's name is still known: the window list has it.
    if (shape.command == Command::frontWindowName && !chromium) return frontWindowName(name, windowTitle);
    switch (shape.command) {
    case Command::activeTabURL:
    case Command::activeTabTitle:
    case Command::frontWindowName:
    case Command::executeJavaScript:
        if (chromium) return std::nullopt;
        [[fallthrough]];
    case Command::frontDocumentURL:
    case Command::frontDocumentName:
    case Command::doJavaScript:
        // For doJavaScript only the first two words of the command text are named in the refusal.
        return notUnderstood(name, shape.command == Command::doJavaScript ? shape.commandText.section(QLatin1Char(' '), 0, 1)
                                                                         : shape.commandText);
    // Shapes the parser recognises but this host does not support read as a syntax error.
    case Command::other: return failure(kSyntaxError, QStringLiteral("Expected end of line but found unknown token."));
    }
    return std::nullopt;
}

// refused and closed both read as an invalid connection; only a timeout names the browser.
AppleScriptOutcome lostConversation(Conversation::Failure why, const QString& name)
{
    if (why == Conversation::Failure::timedOut)
        return failure(AppleEventStatus::errAETimeout, name + QStringLiteral(" did not answer in time."));
    return failure(kConnectionInvalid, QStringLiteral("Connection is invalid."));
}

AppleScriptOutcome protocolError(const QJsonObject& reply, const QString& name)
{
    return failure(kScriptError, name + QStringLiteral(" got an error: ")
                                     + reply.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString());
}

/// The page in front, by the browser's list of targets; or why there is none.
std::variant<PageTarget, AppleScriptOutcome> findFrontPage(Conversation& conversation, const QString& name,
                                                           const QString& windowTitle)
{
    auto listed = conversation.call(QStringLiteral("Target.getTargets"), {});
    // A lost socket or timeout while listing targets ends the run here.
    if (auto* why = std::get_if<Conversation::Failure>(&listed)) return lostConversation(*why, name);
    const QJsonObject& targets = std::get<QJsonObject>(listed);
    if (targets.contains(QLatin1String("error"))) return protocolError(targets, name);
    const std::optional<PageTarget> page =
        frontPage(targets.value(QLatin1String("result")).toObject().value(QLatin1String("targetInfos")).toArray(), windowTitle);
    // No page remains after filtering: the same error as a missing window.
    if (!page) return failure(AppleEventStatus::errAENoSuchObject, name + kNoSuchWindow);
    return *page;
}

/// What the script's evaluation answered: its value, the browser's end of it, or its exception.
AppleScriptOutcome evaluationOutcome(const QJsonObject& reply, const QString& name)
{
    // The browser ended the script at the time it was given.
    if (reply.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString()
        == u"Execution was terminated")
        return lostConversation(Conversation::Failure::timedOut, name);
    if (reply.contains(QLatin1String("error"))) return protocolError(reply, name);
    const QJsonObject result = reply.value(QLatin1String("result")).toObject();
    if (result.contains(QLatin1String("exceptionDetails"))) {
        const QJsonObject details = result.value(QLatin1String("exceptionDetails")).toObject();
        QString description = details.value(QLatin1String("exception")).toObject().value(QLatin1String("description")).toString();
        if (description.isEmpty()) description = details.value(QLatin1String("text")).toString();
        // Only the first line of the description is kept, e.g. "ReferenceError: x is not defined\n
        // at <anonymous>:1:1" gives "JavaScript error: ReferenceError: x is not defined".
        return failure(kScriptError, QStringLiteral("JavaScript error: ") + description.section(QLatin1Char('\n'), 0, 0));
    }
    return valueOutcome(result.value(QLatin1String("result")).toObject());
}

/// Runs `javaScript` in `page` with the time left before `deadline`.
AppleScriptOutcome evaluateInPage(Conversation& conversation, const PageTarget& page, const QString& javaScript,
                                  const QString& name, const Scheduler& scheduler, Instant deadline)
{
    // flatten makes the session's commands travel on this same socket, tagged with the session id
    // passed to call below.
    auto attached = conversation.call(QStringLiteral("Target.attachToTarget"),
                                      {{QStringLiteral("targetId"), page.id}, {QStringLiteral("flatten"), true}});
    if (auto* why = std::get_if<Conversation::Failure>(&attached)) return lostConversation(*why, name);
    const QString sessionId = std::get<QJsonObject>(attached)
                                  .value(QLatin1String("result"))
                                  .toObject()
                                  .value(QLatin1String("sessionId"))
                                  .toString();
    // An attach without a session id reads as a missing window.
    if (sessionId.isEmpty()) return failure(AppleEventStatus::errAENoSuchObject, name + kNoSuchWindow);

    // The page's script gets the time left: a script that loops is terminated by the browser
    // rather than holding the page (and every later run) after this caller has gone.
    const double leftMs = std::max(1.0, std::floor((deadline - scheduler.now()).count() * 1000.0));
    auto evaluated = conversation.call(QStringLiteral("Runtime.evaluate"),
                                       {{QStringLiteral("expression"), javaScript},
                                        {QStringLiteral("returnByValue"), true},
                                        {QStringLiteral("timeout"), leftMs}},
                                       sessionId);
    // Closing the connection ends the session too: no detach needed.
    if (auto* why = std::get_if<Conversation::Failure>(&evaluated)) return lostConversation(*why, name);
    return evaluationOutcome(std::get<QJsonObject>(evaluated), name);
}

} // namespace

// Each step that fails returns its own outcome: unparsable source, no running browser, an answer
// without the browser, scripting off, a lost connection, or no front page.
AppleScriptOutcome DevToolsScriptHost::runAppleScript(const QString& source, Duration limit)
{
    using Command = AppleScriptShape::Command;
    const std::optional<AppleScriptShape> shape = AppleScriptShape::parse(source);
    if (!shape)
        return failure(kSyntaxError, QStringLiteral("Expected end of line but found unknown token."));
    const std::vector<BrowserProcess> processes = finder_(shape->bundleIdentifier);
    if (processes.empty())
        return failure(AppleEventStatus::procNotFound, QStringLiteral("Application isn\u2019t running."));
    const std::optional<Family> family = chromiumFamily(shape->bundleIdentifier);
    const QString name = family ? family->name : shape->bundleIdentifier;
    // The finder lists the frontmost process first, so that one is scripted.
    const BrowserProcess& browser = processes.front();
    if (auto answered = answerWithoutTheBrowser(*shape, family.has_value(), name, browser.windowTitle)) return *answered;

    const std::optional<Endpoint> endpoint = announcedEndpoint(browser.profileDirectory);
    if (!endpoint || !holdsListeningSocket(browser.pid, endpoint->port)) {
        return failure(kScriptingOff, QStringLiteral("Page scripting is off in ") + name
                                          + QStringLiteral(" (started without a debugging port)."));
    }

    // The caller's limit never exceeds the host's own timeout, e.g. a 10 s limit with a 5 s
    // timeout gives 5 s.
    const Duration allowed = std::min(limit, timeout_);
    // The deadline is taken before connecting, so the time spent connecting and listing targets
    // comes out of what the page script gets.
    const Instant deadline = scheduler_.now() + allowed;
    Conversation conversation(scheduler_, allowed);
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    // Always the loopback address: the endpoint was announced by a local process and checked
    // against its listening socket.
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(endpoint->port);
    url.setPath(endpoint->browserPath);
    if (const Conversation::Failure why = conversation.open(url); why != Conversation::Failure::none)
        return lostConversation(why, name);

    auto found = findFrontPage(conversation, name, browser.windowTitle);
    if (auto* refused = std::get_if<AppleScriptOutcome>(&found)) return *refused;
    const PageTarget& page = std::get<PageTarget>(found);
    // URL, title and window name come from the target list alone; every other command is evaluated
    // in the page.
    switch (shape->command) {
    case Command::activeTabURL: return AppleScriptOutcome::stringValue(page.url);
    case Command::activeTabTitle:
    case Command::frontWindowName: return AppleScriptOutcome::stringValue(page.title);
    default: return evaluateInPage(conversation, page, shape->javaScript, name, scheduler_, deadline);
    }
}

} // namespace lq
