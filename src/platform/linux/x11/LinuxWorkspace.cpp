/*
 * Answers workspace questions on an X11 desktop: which applications run and which one is in front,
 * which desktop entry names a process, whether a process is a terminal, and how URLs are opened
 * and resolved. One display connection behind mutex_ serves the queries. A separate watcher
 * display, read on its own thread, reports changes of the front process and new client processes,
 * and posts their notifications through lifetime_. Desktop entries are indexed lazily and rebuilt
 * when an applications folder changes. Wake, unlock, screen-power and activation observers create
 * their sources on the first subscription.
 */
#include "platform/linux/x11/LinuxWorkspace.h"

#include "base/ComponentLog.h"
#include "base/Log.h"
#include "base/Main.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11Properties.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <unistd.h>

namespace lq {
namespace {

using x11props::cardinals;
using IgnoringErrors = x11props::IgnoringErrors;

// The target of the /proc/<pid>/exe link; it is empty when the link cannot be read.
QString executablePath(std::int32_t pid) { return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget(); }

QString executableName(std::int32_t pid)
{
    // /proc/<pid>/comm is cut at 15 characters; the executable's own name is not.
    const QString path = executablePath(pid);
    // Falls back to comm only when the executable link cannot be read.
    if (!path.isEmpty()) return QFileInfo(path).fileName();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(comm.readAll()).trimmed();
}

/// The desktop file this process was launched from, as GLib launchers record it.
QString launchedDesktopFile(std::int32_t pid)
{
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly)) return {};
    // The environment file holds NUL-separated NAME=value entries; the first entry with this
    // prefix wins, and the rest of it is the path.
    const QByteArray prefix = "GIO_LAUNCHED_DESKTOP_FILE=";
    for (const QByteArray& entry : environ.readAll().split('\0'))
        if (entry.startsWith(prefix)) return QString::fromLocal8Bit(entry.mid(prefix.size()));
    return {};
}

} // namespace

LinuxWorkspace::LinuxWorkspace()
{
    // Without $DISPLAY no connection is made, so display_ stays null and the display-based queries
    // answer none, false or empty.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return;
    display_ = openX11Display(nullptr);
    if (!watcher_.display()) return;
    // Property changes on the watcher's root window are how updates to _NET_ACTIVE_WINDOW and
    // _NET_CLIENT_LIST reach watched().
    XSelectInput(watcher_.display(), DefaultRootWindow(watcher_.display()), PropertyChangeMask);
    // startWatching seeds the front pid and the known pids, so processes already listed then are
    // not reported as launched.
    watcher_.start([this](const XEvent& event) { watched(event); }, [this] { startWatching(); });
}

LinuxWorkspace::~LinuxWorkspace()
{
    lifetime_.end();
    // The watcher's thread reads the display too (names from windows' classes) until it is joined.
    std::lock_guard lock(mutex_);
    if (display_) closeX11Display(display_);
    // Set to null under the lock, so a later reader that takes the lock sees no display rather
    // than a closed one.
    display_ = nullptr;
}

std::int32_t LinuxWorkspace::activePid(Display* display) const
{
    IgnoringErrors ignoring(display);
    const auto active = cardinals(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    // 0 means there is no active window or its owner is not known.
    if (active.empty() || active.front() == 0) return 0;
    return x11props::windowPid(display, active.front()).value_or(0);
}

std::vector<std::int32_t> LinuxWorkspace::clientPids(Display* display) const
{
    IgnoringErrors ignoring(display);
    std::vector<std::int32_t> pids;
    // Each pid appears once, in the order its first window has in the client list.
    for (unsigned long window : x11props::clientList(display)) {
        const auto pid = x11props::windowPid(display, window);
        if (pid && std::find(pids.begin(), pids.end(), *pid) == pids.end()) pids.push_back(*pid);
    }
    return pids;
}

const DesktopEntryIndex& LinuxWorkspace::entriesLocked() const
{
    // An application installed or removed while we run is known by its entry from then on: the
    // folders are read again once one of them has changed (a few stats a question).
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    // One stamp per folder, and -1 for a folder that does not exist, so a folder appearing or
    // vanishing also counts as a change.
    std::vector<qint64> stamps;
    stamps.reserve(std::size_t(folders.size()));
    for (const QString& folder : folders) {
        const QFileInfo info(folder);
        stamps.push_back(info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1);
    }
    // Every caller shown takes mutex_ first; entries_ and entryFolderStamps_ are rebuilt here in
    // place and shared by all queries.
    if (!entries_ || stamps != entryFolderStamps_) {
        entries_ = DesktopEntryIndex::fromFolders(folders);
        entryFolderStamps_ = std::move(stamps);
    }
    return *entries_;
}

std::optional<DesktopEntry> LinuxWorkspace::desktopEntryOf(std::int32_t pid) const
{
    std::lock_guard lock(mutex_);
    const DesktopEntryIndex& entries = entriesLocked();
    // The evidence is tried in this order: the desktop file the launcher recorded, then the
    // executable's name, then a launcher path derived from a .bin or -server binary, and last the
    // windows' classes.
    if (auto launched = entries.byFile(launchedDesktopFile(pid))) return launched;
    std::optional<DesktopEntryIndex::ProgramMatch> byProgram = entries.byExecutable(executableName(pid));
    if (!byProgram) {
        if (const QString launcher = launcherOf(executablePath(pid)); !launcher.isEmpty()) {
            byProgram = entries.byProgramPath(launcher);
            if (!byProgram) byProgram = entries.byExecutable(QFileInfo(launcher).fileName());
        }
    }
    // A program match that is the only entry for that program is trusted at once; a shared match
    // is used only as a last resort after the window classes.
    if (byProgram && byProgram->isSole) return byProgram->entry;
    // A program several applications share (an office suite), or one no entry starts: its
    // windows say which application they are.
    for (const QString& windowClass : windowClassesOf(pid))
        if (auto entry = entries.byWindowClass(windowClass)) return entry;
    if (byProgram) return byProgram->entry;
    return std::nullopt;
}

std::optional<DesktopEntry> LinuxWorkspace::applicationOfWindow(const std::vector<QString>& windowClasses) const
{
    std::lock_guard lock(mutex_);
    for (const QString& windowClass : windowClasses) {
        // A hidden entry (a terminal's preferences dialog) is no application the user knows.
        if (auto entry = entriesLocked().byWindowClass(windowClass); entry && entry->isShown) return entry;
    }
    return std::nullopt;
}

std::vector<QString> LinuxWorkspace::windowClassesOf(std::int32_t pid) const
{
    std::vector<QString> classes;
    // Runs under the mutex_ that desktopEntryOf holds; a pid of zero or below has no windows.
    if (!display_ || pid <= 0) return classes;
    IgnoringErrors ignoring(display_);
    std::vector<unsigned long> windows = x11props::clientList(display_);
    const auto active = cardinals(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    // The active window goes first, so its classes are tried before those of the process's other
    // windows.
    if (!active.empty()) windows.insert(windows.begin(), active.front());
    for (unsigned long window : windows) {
        // windowPid returns an optional, so a window whose owner is unknown compares unequal and
        // is skipped.
        if (window == 0 || x11props::windowPid(display_, window) != pid) continue;
        for (QString& name : x11props::windowClass(display_, window))
            if (!name.isEmpty() && std::find(classes.begin(), classes.end(), name) == classes.end()) classes.push_back(std::move(name));
    }
    return classes;
}

QString LinuxWorkspace::launcherOf(const QString& executablePath)
{
    const QFileInfo info(executablePath);
    const QString name = info.fileName();
    for (const QLatin1String suffix : {QLatin1String(".bin"), QLatin1String("-server")}) {
        // Example: /opt/app/program.bin gives /opt/app/program, and gnome-terminal-server gives
        // gnome-terminal in the same folder; a name that is only the suffix gives nothing.
        if (name.size() > suffix.size() && name.endsWith(suffix))
            return info.dir().filePath(name.left(name.size() - suffix.size()));
    }
    return {};
}

std::optional<QString> LinuxWorkspace::applicationIdentifier(std::int32_t pid) const
{
    // A process that is gone, with no /proc entry, gives none rather than a stale guess.
    if (pid <= 0 || !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid))) return std::nullopt;
    if (const auto entry = desktopEntryOf(pid)) return entry->id;
    // Without a desktop entry, the executable's name serves as the identifier.
    const QString name = executableName(pid);
    if (name.isEmpty()) return std::nullopt;
    return name;
}

std::optional<RunningApplication> LinuxWorkspace::application(std::int32_t pid) const
{
    if (pid <= 0 || !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid))) return std::nullopt;
    RunningApplication app;
    app.processIdentifier = pid;
    const QString executable = executableName(pid);
    if (!executable.isEmpty()) app.executableName = executable;
    if (const auto entry = desktopEntryOf(pid)) {
        app.bundleIdentifier = entry->id;
        // An entry with no name falls back to the executable's name, which may itself be empty.
        app.localizedName = entry->name.isEmpty() ? executable : entry->name;
        app.bundlePath = entry->path;
    } else {
        // Without an entry, the identifier and the display name are both the executable's name,
        // and the path is the executable itself.
        if (!executable.isEmpty()) app.bundleIdentifier = app.localizedName = executable;
        if (const QString path = executablePath(pid); !path.isEmpty()) app.bundlePath = path;
    }
    return app;
}

std::optional<RunningApplication> LinuxWorkspace::frontmostApplication() const
{
    std::int32_t pid = 0;
    {
        // The lock covers only the X read. application() takes the non-recursive mutex_ itself
        // through desktopEntryOf, so it is called after the block closes.
        std::lock_guard lock(mutex_);
        if (!display_) return std::nullopt;
        pid = activePid(display_);
    }
    return application(pid);
}

std::vector<RunningApplication> LinuxWorkspace::runningApplications() const
{
    std::vector<std::int32_t> pids;
    {
        std::lock_guard lock(mutex_);
        // Pids are gathered under the lock and resolved after it, for the same reason as in
        // frontmostApplication.
        if (display_) pids = clientPids(display_);
    }
    std::vector<RunningApplication> apps;
    for (std::int32_t pid : pids)
        if (auto app = application(pid)) apps.push_back(std::move(*app));
    return apps;
}

std::optional<RunningApplication> LinuxWorkspace::runningApplication(std::int32_t pid) const { return application(pid); }

std::int32_t LinuxWorkspace::currentProcessIdentifier() const { return std::int32_t(::getpid()); }

std::optional<QString> LinuxWorkspace::mainBundleIdentifier() const { return applicationIdentifier(std::int32_t(::getpid())); }

QString LinuxWorkspace::mainBundlePath() const { return QCoreApplication::applicationFilePath(); }

bool LinuxWorkspace::activate(std::int32_t pid)
{
    std::lock_guard lock(mutex_);
    if (!display_ || pid <= 0) return false;
    IgnoringErrors ignoring(display_);
    const Window root = DefaultRootWindow(display_);
    // The manager's topmost window of the process is the one the user saw last.
    const auto stacking = cardinals(display_, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    // Walks the stacking list from the top, so the process's topmost window is the one activated;
    // returns false if the process has no managed window.
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
        if (x11props::windowPid(display_, *it) != pid) continue;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = *it;
        event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // a pager's request: managers honour it over focus-stealing rules
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(display_);
        return true;
    }
    return false;
}

bool LinuxWorkspace::isTerminalEmulator(std::int32_t pid) const
{
    // WM_CLASS names (lower case) of terminal emulators, for those started without a desktop entry.
    static const QStringList kTerminalClasses{
        QStringLiteral("xterm"),          QStringLiteral("uxterm"),         QStringLiteral("urxvt"),
        QStringLiteral("rxvt"),           QStringLiteral("kitty"),          QStringLiteral("alacritty"),
        QStringLiteral("konsole"),        QStringLiteral("gnome-terminal"), QStringLiteral("gnome-terminal-server"),
        QStringLiteral("xfce4-terminal"), QStringLiteral("terminator"),     QStringLiteral("tilix"),
        QStringLiteral("st"),             QStringLiteral("st-256color"),    QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("foot"),           QStringLiteral("lxterminal"),     QStringLiteral("mate-terminal"),
        QStringLiteral("qterminal"),      QStringLiteral("terminology"),    QStringLiteral("sakura"),
        QStringLiteral("guake"),          QStringLiteral("yakuake"),        QStringLiteral("kgx"),
        QStringLiteral("ptyxis"),         QStringLiteral("cool-retro-term"), QStringLiteral("eterm"),
    };
    if (pid <= 0) return false;
    if (const auto entry = desktopEntryOf(pid); entry && entry->isTerminal) return true;
    // The desktop entry's terminal flag is checked before the lock, since desktopEntryOf takes
    // mutex_ itself; then any window of the process whose class, in lower case, is in the list
    // counts.
    std::lock_guard lock(mutex_);
    if (!display_) return false;
    IgnoringErrors ignoring(display_);
    for (unsigned long window : x11props::clientList(display_)) {
        if (x11props::windowPid(display_, window) != pid) continue;
        for (const QString& name : x11props::windowClass(display_, window))
            if (kTerminalClasses.contains(name.toLower())) return true;
    }
    return false;
}

std::optional<QString> LinuxWorkspace::openableURL(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    // Only valid http or https addresses with a host pass; a file URL or a mailto link gives none,
    // because its scheme or host fails.
    if (!parsed.isValid() || parsed.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    // The fully encoded form is what reaches xdg-open, not the caller's text.
    return parsed.toString(QUrl::FullyEncoded);
}

bool LinuxWorkspace::openURL(const QString& url)
{
    // The desktop's opener would also run local files and other handlers: only web addresses go.
    const std::optional<QString> openable = openableURL(url);
    if (!openable) {
        // Only the first 80 characters of the refused address are logged.
        componentLog<"Workspace">().error(QStringLiteral("Refused to open a non-web address: %1").arg(url.left(80)));
        return false;
    }
    // xdg-open receives the URL as one argument; no shell sees it.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {*openable});
}

std::optional<QString> LinuxWorkspace::bundleIdentifierOfApplicationToOpen(const QString& url) const
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty()) return std::nullopt;
    // Local files are typed by their MIME type, and other URLs by the x-scheme-handler/<scheme>
    // type that xdg-mime knows.
    const QString type = parsed.isLocalFile() ? QMimeDatabase().mimeTypeForFile(parsed.toLocalFile()).name()
                                              : QStringLiteral("x-scheme-handler/") + parsed.scheme().toLower();
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), type});
    // Waits up to five seconds; a timeout, a failed start or a non-zero exit gives none, and
    // kill() stops a query that hangs.
    if (!query.waitForFinished(5000) || query.exitCode() != 0) {
        query.kill();
        return std::nullopt;
    }
    QString id = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    if (!id.endsWith(QLatin1String(".desktop"))) return std::nullopt;
    // sizeof counts the terminating NUL, hence the minus one. Example: org.app.Viewer.desktop
    // gives org.app.Viewer.
    id.chop(int(sizeof(".desktop") - 1));
    return id;
}

void LinuxWorkspace::startWatching()
{
    // Uses the watcher's own display rather than display_.
    watchedFront_ = activePid(watcher_.display());
    const auto initial = clientPids(watcher_.display());
    watchedPids_.insert(initial.begin(), initial.end());
}

void LinuxWorkspace::watched(const XEvent& event)
{
    if (event.type != PropertyNotify) return;
    Display* display = watcher_.display();
    // Resolves the process on the watcher's side and posts only the finished value, so observers
    // are notified through lifetime_ rather than from within this call.
    const auto report = [this](Notifier<RunningApplication> LinuxWorkspace::*notifier, std::int32_t pid) {
        auto app = application(pid);
        if (!app) return;
        lifetime_.post([this, notifier, app = std::move(*app)] { (this->*notifier).notify(app); });
    };
    if (event.xproperty.atom == XInternAtom(display, "_NET_ACTIVE_WINDOW", False)) {
        const std::int32_t pid = activePid(display);
        // Reports only a change of front process: focus moving between windows of one process
        // notifies nobody. Pid 0 is remembered, so a front process going A, then 0, then A is
        // reported twice.
        if (pid != 0 && pid != watchedFront_) report(&LinuxWorkspace::activated_, pid);
        watchedFront_ = pid;
    } else if (event.xproperty.atom == XInternAtom(display, "_NET_CLIENT_LIST", False)) {
        for (std::int32_t pid : clientPids(display))
            if (watchedPids_.insert(pid).second) report(&LinuxWorkspace::launched_, pid);
    }
}

Subscription LinuxWorkspace::observeDidActivateApplication(std::function<void(const RunningApplication&)> observer)
{
    return activated_.observe(std::move(observer));
}
Subscription LinuxWorkspace::observeDidLaunchApplication(std::function<void(const RunningApplication&)> observer)
{
    return launched_.observe(std::move(observer));
}
void LinuxWorkspace::followSessionSignals(LinuxSessionSignals::Buses buses)
{
    // The two callbacks feed didWake_ and screenIsUnlocked_; a later call replaces the previous
    // signal source.
    sessionSignals_ = std::make_unique<LinuxSessionSignals>(
        std::move(buses), [this] { didWake_.notify(); }, [this] { screenIsUnlocked_.notify(); });
}

void LinuxWorkspace::followSessionSignalsOnce()
{
    // Subscribes to the desktop buses at most once, and only after a Qt application object exists.
    if (!sessionSignals_ && QCoreApplication::instance()) followSessionSignals(LinuxSessionSignals::desktopBuses());
}

Subscription LinuxWorkspace::observeDidWake(std::function<void()> observer)
{
    followSessionSignalsOnce();
    return didWake_.observe(std::move(observer));
}
Subscription LinuxWorkspace::observeScreensDidWake(std::function<void()> observer)
{
    if (!screenPower_) {
        // Created on the first subscription; the notification is posted through a watch of
        // lifetime_ rather than sent directly from the callback.
        screenPower_ = std::make_unique<X11ScreenPower>(
            [this, life = lifetime_.watch()] { life.post([this] { screensDidWake_.notify(); }); });
    }
    return screensDidWake_.observe(std::move(observer));
}
Subscription LinuxWorkspace::observeScreenIsUnlocked(std::function<void()> observer)
{
    followSessionSignalsOnce();
    return screenIsUnlocked_.observe(std::move(observer));
}

Subscription LinuxWorkspace::observeApplicationDidBecomeActive(std::function<void()> observer)
{
    // Connects once, and only when a QGuiApplication exists; stateContext_ owns the connection, so
    // deleting it ends the connection.
    if (!stateContext_ && qGuiApp) {
        stateContext_ = std::make_unique<QObject>();
        QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, stateContext_.get(),
                         [this](Qt::ApplicationState state) {
                             // Only the change to the active state notifies; the inactive, hidden
                             // and suspended states are ignored.
                             if (state == Qt::ApplicationActive) didBecomeActive_.notify();
                         });
    }
    return didBecomeActive_.observe(std::move(observer));
}

} // namespace lq
