/*
 * Runs a throw-away user session for desktop tests and reads other programs' windows from the X
 * server. UserSession makes a temporary home with XDG folders and builds an environment that
 * points children at it. Each child it starts writes merged output to <name>.log in that home and
 * is owned until the session ends, when children are stopped newest first. startServices starts a
 * session bus or joins one, then the accessibility bus and an unlocked keyring, and should run
 * before launchLumenquill so the bus address reaches the program's environment. XWindows keeps one
 * Xlib connection for property reads, pings, synthetic key presses and keyboard-grab probes.
 */
#include "DesktopUserSession.h"

#include "backend/BackendEndpoint.h"
#include "platform/linux/freedesktop/LinuxUserDefaults.h"
#include "settings/AppVersion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <chrono>
#include <thread>

#include <sys/stat.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

namespace lq::desktoptest {

// Checks `done` before every wait, so a condition that already holds returns at once. Each round
// lets Qt events run for up to stepMs and then sleeps stepMs more, so a round takes up to about
// twice stepMs.
bool pollUntil(const std::function<bool()>& done, double seconds, int stepMs)
{
    // steady_clock keeps the limit unaffected by changes to the wall clock.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        // The deadline is tested only after `done` fails, so `done` is always evaluated once more
        // after the last wait before false is returned.
        if (std::chrono::steady_clock::now() > limit) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, stepMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return true;
}

namespace {

// Runs a short command to its end; its standard output.
QString run(const QProcessEnvironment& env, const QString& program, const QStringList& arguments)
{
    // Only standard output is returned, because the channels stay separate. A command still
    // running after 10 s is killed and given 1 s to exit, and whatever it printed before that is
    // still returned, so a hung gdbus gives partial or empty text instead of blocking.
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

UserSession::UserSession()
{
    // mkpath also creates "config" as the parent of config/Lumenquill, and environment() hands
    // that folder out as XDG_CONFIG_HOME. The runtime folder is then restricted to its owner
    // (0700), as XDG_RUNTIME_DIR requires.
    for (const char* folder : {"runtime", "config/Lumenquill", "cache", "data"})
        QDir().mkpath(path(QString::fromLatin1(folder)));
    ::chmod(QFile::encodeName(path(QStringLiteral("runtime"))).constData(), 0700);
}

UserSession::~UserSession()
{
    // Walks newest first, so programs started on an own bus (accessibility launcher, keyring, the
    // app) end before the dbus-daemon started ahead of them. Each gets SIGTERM and 10 s, then
    // SIGKILL and 5 s more.
    for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
        QProcess& process = **it;
        // Children that already exited, or never started, are skipped.
        if (process.state() == QProcess::NotRunning) continue;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
}

// Resolved against the temporary home; QDir::filePath returns an absolute `relative` unchanged.
QString UserSession::path(const QString& relative) const { return QDir(home_.path()).filePath(relative); }

// Starts from this process's environment and replaces HOME and the XDG folders with the temporary
// home's. Until startServicesOn has set busAddress_, children inherit whatever
// DBUS_SESSION_BUS_ADDRESS this process has.
QProcessEnvironment UserSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home_.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    if (!busAddress_.isEmpty()) env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
    // useAccessibilityBus sets this variable in this process only. Removing it here keeps it from
    // reaching children, which then find the accessibility bus through the session bus.
    env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // tests run offscreen; the user's programs on the display
    return env;
}

// Entries of `extra` override the session environment key by key.
QProcess& UserSession::start(const QString& name, const QString& program, const QStringList& arguments,
                             const QProcessEnvironment& extra)
{
    QProcessEnvironment env = environment();
    for (const QString& key : extra.keys()) env.insert(key, extra.value(key));
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::MergedChannels);
    // setStandardOutputFile truncates by default, so starting a second process under the same name
    // overwrites the earlier log.
    process->setStandardOutputFile(path(name + QStringLiteral(".log")));
    process->start(program, arguments);
    // A failed start is not reported here. The process is still kept and returned, and callers
    // check state(), as launchLumenquill does.
    process->waitForStarted(10000);
    // The returned reference stays valid while the session lives: the vector moves only the
    // unique_ptr, not the QProcess it owns.
    processes_.push_back(std::move(process));
    return *processes_.back();
}

// Re-reads the whole file on every call; gives an empty string while the log does not exist yet.
QString UserSession::log(const QString& name) const
{
    QFile file(path(name + QStringLiteral(".log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString UserSession::startServices()
{
    // A joined bus skips the daemon, and its existing services are reused where possible.
    if (!joinedBus_.isEmpty()) return startServicesOn(joinedBus_);
    // A bus of its own: a keyring another program left on a shared bus may own the secrets name
    // without a default collection.
    auto bus = std::make_unique<QProcess>();
    bus->setProcessEnvironment(environment());
    // --print-address=1 writes the address to descriptor 1. Here that is the QProcess pipe, not a
    // log file, so readLine can read it.
    bus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!bus->waitForStarted(10000)) return QStringLiteral("dbus-daemon did not start");
    QProcess& busProcess = *bus;
    // Stored before waiting for the address, so a daemon that never prints one is still stopped by
    // the destructor.
    processes_.push_back(std::move(bus));
    if (!pollUntil([&] { return busProcess.canReadLine(); }, 10)) return QStringLiteral("the session bus gave no address");
    // trimmed drops the line's newline from the address.
    return startServicesOn(QString::fromUtf8(busProcess.readLine()).trimmed());
}

QString UserSession::startServicesOn(const QString& busAddress)
{
    // Set first, because the environment captured next and every start() after it must carry the
    // new DBUS_SESSION_BUS_ADDRESS.
    busAddress_ = busAddress;
    const QProcessEnvironment env = environment();
    // Runs one gdbus call on the session bus. Replies are judged by substring, so a NameHasOwner
    // answer counts when its text contains "true".
    const auto gdbus = [&](const QString& destination, const QString& object, const QString& method, const QString& argument) {
        return run(env, QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("-d"), destination,
                                                  QStringLiteral("-o"), object, QStringLiteral("-m"), method, argument});
    };
    // A desktop's bus joined may have its accessibility bus already: a second one would announce
    // itself on the X display while the bus names the first, splitting the applications between them.
    const bool accessibilityRuns = !joinedBus_.isEmpty()
        && gdbus(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("org.a11y.Bus"))
               .contains(QStringLiteral("true"));
    // On an own bus (joinedBus_ empty) accessibilityRuns is false and the launcher is started. On
    // a joined bus it is started only when nobody owns org.a11y.Bus yet.
    if (!accessibilityRuns)
        start(QStringLiteral("atspi"), QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
    // Only the secrets component runs. With --unlock the daemon reads the unlock password from its
    // standard input.
    QProcess& keyring = start(QStringLiteral("keyring"), QStringLiteral("gnome-keyring-daemon"),
                              {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    // Closing the write channel marks the end of that input.
    keyring.write("lumenquill-desktop");
    keyring.closeWriteChannel();

    // Asked by name only once it has an owner (an earlier call would have the bus start one).
    for (const char* name : {"org.freedesktop.secrets", "org.a11y.Bus"}) {
        // Checks each name in turn for up to 20 s at 100 ms steps, and returns at the first name
        // that never gets an owner. Each round spawns a fresh gdbus, which can itself take up to
        // 10 s.
        if (!pollUntil([&] { return gdbus(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QString::fromLatin1(name))
                                        .contains(QStringLiteral("true")); },
                       20, 100))
            return QStringLiteral("no owner of ") + QString::fromLatin1(name);
    }
    // The user has accessibility on (browsers build their accessibility trees only then).
    run(env, QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("-d"), QStringLiteral("org.a11y.Bus"),
                                       QStringLiteral("-o"), QStringLiteral("/org/a11y/bus"), QStringLiteral("-m"),
                                       QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("org.a11y.Status"),
                                       QStringLiteral("IsEnabled"), QStringLiteral("<true>")});
    // Polls until ReadAlias("default") names an object path containing /collection/. Any other
    // reply keeps polling for up to 20 s.
    if (!pollUntil([&] { return gdbus(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                                      QStringLiteral("org.freedesktop.Secret.Service.ReadAlias"), QStringLiteral("default"))
                                    .contains(QStringLiteral("/collection/")); },
                   20, 100))
        return QStringLiteral("the keyring has no default collection");
    // An empty string means every service came up.
    return {};
}

// Keeps the order requests() returns; only paths that start with /api/explain count.
QList<QJsonObject> UserSession::explainRequests()
{
    QList<QJsonObject> bodies;
    for (const auto& request : backend().requests())
        if (request.path.startsWith("/api/explain")) bodies.append(request.json());
    return bodies;
}

void UserSession::useAccessibilityBus()
{
    // section(quote, 1, 1) takes the text between the first two single quotes. For example,
    // ('unix:path=/a,guid=b',) gives unix:path=/a,guid=b. A failed call gives an empty reply,
    // which sets the variable to an empty value.
    const QString reply = run(environment(), QStringLiteral("gdbus"),
                              {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("-d"), QStringLiteral("org.a11y.Bus"),
                               QStringLiteral("-o"), QStringLiteral("/org/a11y/bus"), QStringLiteral("-m"),
                               QStringLiteral("org.a11y.Bus.GetAddress")});
    // The reply reads ('unix:path=...,guid=...',)
    qputenv("AT_SPI_BUS_ADDRESS", reply.section(QLatin1Char('\''), 1, 1).toUtf8());
}

QString UserSession::launchLumenquill(const QString& program, bool returning)
{
    // Written before the start so the program reads them at launch. The base URL names the
    // in-process backend, and the wizard flag follows `returning`. The notice flag is set, and the
    // onboarding version is this build's short version, or "unknown" when it has none.
    LinuxUserDefaults defaults(path(QStringLiteral("config/Lumenquill/defaults.json")));
    defaults.setString(BackendEndpoint::kBaseURLKey, backend_.baseUrl());
    defaults.setBool(QStringLiteral("installWizardCompleted"), returning);
    defaults.setBool(QStringLiteral("hasShownVisibilityWarning_v1"), true);
    defaults.setString(QStringLiteral("lastOnboardingVersionShown"),
                       AppVersion::compiledIn().shortVersion.value_or(QStringLiteral("unknown")));

    // LQ_LOG_LEVEL defaults to info unless LQ_DESKTOP_LOG_LEVEL is set.
    QProcessEnvironment extra;
    // LQ_DESKTOP_LOG_LEVEL=debug shows the program's stage timings in its log.
    extra.insert(QStringLiteral("LQ_LOG_LEVEL"), qEnvironmentVariable("LQ_DESKTOP_LOG_LEVEL", QStringLiteral("info")));
    // LQ_DESKTOP_SCALE=2 runs the program at twice the scale, as on a high-density screen.
    if (qEnvironmentVariableIsSet("LQ_DESKTOP_SCALE"))
        extra.insert(QStringLiteral("QT_SCALE_FACTOR"), qEnvironmentVariable("LQ_DESKTOP_SCALE"));
    QProcess& app = start(QStringLiteral("lumenquill"), program, {QStringLiteral("--desktop=x11")}, extra);
    // Recorded even when the start failed, so lumenquillPid and quitLumenquill refer to the latest
    // attempt.
    lumenquill_ = &app;
    if (app.state() != QProcess::Running) return QStringLiteral("lumenquill did not start");
    // Polls the log every 50 ms for up to 30 s. On failure the whole log is appended to the
    // message.
    if (!pollUntil([&] { return log(QStringLiteral("lumenquill")).contains(QStringLiteral("Event tap created")); }, 30, 50))
        return QStringLiteral("lumenquill never listened for its shortcuts:\n") + log(QStringLiteral("lumenquill"));
    // Registration with the service comes right after the start; a press before it finds no session.
    if (!pollUntil([&] {
            // Takes the replyComplete of the first request whose path starts with /api/auth/. With
            // no such request yet, the poll keeps waiting.
            for (const auto& request : backend().requests())
                if (request.path.startsWith("/api/auth/")) return request.replyComplete;
            return false;
        }, 30, 50))
        return QStringLiteral("lumenquill never registered with the service:\n") + log(QStringLiteral("lumenquill"));
    return {};
}

// Returns false when nothing was launched. `seconds` becomes milliseconds, e.g. 2.5 gives 2500. A
// process that ended here is skipped by the destructor, which checks NotRunning.
bool UserSession::quitLumenquill(double seconds)
{
    if (!lumenquill_) return false;
    lumenquill_->terminate();
    return lumenquill_->waitForFinished(int(seconds * 1000));
}

// --- X windows ------------------------------------------------------------------------------

struct XWindows::Connection {
    // Null when XOpenDisplay failed; every XWindows method then returns an empty or false result.
    Display* display = nullptr;
    Atom pidAtom = 0;
    Atom protocols = 0;
    Atom pingAtom = 0;
    // Increased for every ping, so a reply is matched to the ping that asked for it.
    long serial = 0;
};

namespace {
// Windows vanish between listing and reading: such errors are expected here.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }
} // namespace

XWindows::XWindows() : x_(std::make_unique<Connection>())
{
    // A null name makes Xlib use the DISPLAY variable.
    x_->display = XOpenDisplay(nullptr);
    if (!x_->display) return;
    // Replaces the Xlib error handler for the whole process, not just this connection.
    XSetErrorHandler(ignoreErrors);
    x_->pidAtom = XInternAtom(x_->display, "_NET_WM_PID", False);
    x_->protocols = XInternAtom(x_->display, "WM_PROTOCOLS", False);
    x_->pingAtom = XInternAtom(x_->display, "_NET_WM_PING", False);
    // The answers to pings go to the root window.
    XSelectInput(x_->display, DefaultRootWindow(x_->display), SubstructureNotifyMask);
}

XWindows::~XWindows()
{
    if (x_->display) XCloseDisplay(x_->display);
}

// Tries to grab the keyboard on the root window and releases it at once on success. XSync makes
// the server handle the release before returning. Only AlreadyGrabbed counts as held; any other
// failure status gives false.
bool XWindows::keyboardHeldElsewhere()
{
    Display* d = x_->display;
    if (!d) return false;
    const int status = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status == GrabSuccess) XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    return status == AlreadyGrabbed;
}

// Depth-first walk over the whole tree from the root, using a stack. Every window is checked,
// including frames and the children of windows that already matched.
std::vector<unsigned long> XWindows::windowsOf(qint64 pid, bool viewableOnly)
{
    std::vector<unsigned long> found;
    Display* d = x_->display;
    if (!d) return found;
    std::vector<Window> pending{DefaultRootWindow(d)};
    while (!pending.empty()) {
        const Window w = pending.back();
        pending.pop_back();
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Asks for one 32-bit CARDINAL. Xlib hands format-32 items back as longs, which is why the
        // data is read as unsigned long.
        if (XGetWindowProperty(d, w, x_->pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
            && data && count == 1 && format == 32 && qint64(*reinterpret_cast<unsigned long*>(data)) == pid) {
            XWindowAttributes attributes;
            // With `viewableOnly`, a window whose attributes cannot be read is left out.
            if (!viewableOnly || (XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable))
                found.push_back(w);
        }
        if (data) XFree(data);
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        // XQueryTree fails for a window that vanished meanwhile, and its subtree is simply
        // skipped.
        if (XQueryTree(d, w, &root, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n; ++i) pending.push_back(children[i]);
            if (children) XFree(children);
        }
    }
    return found;
}

std::optional<double> XWindows::ping(unsigned long window, double limit)
{
    Display* d = x_->display;
    if (!d) return std::nullopt;
    // A fresh serial per ping keeps a late answer to an earlier, timed-out ping from being taken
    // for this one.
    const long serial = ++x_->serial;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = x_->protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(x_->pingAtom);
    event.xclient.data.l[1] = serial;
    event.xclient.data.l[2] = long(window);
    const auto sent = std::chrono::steady_clock::now();
    // NoEventMask delivers the message to the client that created `window`.
    XSendEvent(d, window, False, NoEventMask, &event);
    XFlush(d);
    const auto deadline = sent + std::chrono::duration<double>(limit);
    while (std::chrono::steady_clock::now() < deadline) {
        // Every queued event is consumed. Those that are not this ping's answer, older pings'
        // answers included, are dropped.
        while (XPending(d)) {
            XEvent reply;
            XNextEvent(d, &reply);
            if (reply.type == ClientMessage && reply.xclient.message_type == x_->protocols
                && Atom(reply.xclient.data.l[0]) == x_->pingAtom && reply.xclient.data.l[1] == serial)
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        }
        // Checks the queue every 0.5 ms; the measured time starts just before the send.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return std::nullopt;
}

void XWindows::typeShortcut(const char* modifier, const char* key)
{
    Display* d = x_->display;
    if (!d) return;
    // Keysym names are looked up in the server's current keymap. A modifier without a keycode
    // gives 0 and is skipped, so the key is typed alone.
    const KeyCode held = XKeysymToKeycode(d, XStringToKeysym(modifier));
    const KeyCode pressed = XKeysymToKeycode(d, XStringToKeysym(key));
    // Press order is modifier down, key down, key up, modifier up; CurrentTime adds no delay
    // between them.
    if (held) XTestFakeKeyEvent(d, held, True, CurrentTime);
    XTestFakeKeyEvent(d, pressed, True, CurrentTime);
    XTestFakeKeyEvent(d, pressed, False, CurrentTime);
    if (held) XTestFakeKeyEvent(d, held, False, CurrentTime);
    XFlush(d);
}

bool XWindows::acceptsFocus(unsigned long window)
{
    Display* d = x_->display;
    if (!d) return false;
    XWMHints* hints = XGetWMHints(d, window);
    // False when the window has no WM_HINTS or its InputHint flag is unset.
    const bool accepts = hints && (hints->flags & InputHint) && hints->input;
    if (hints) XFree(hints);
    return accepts;
}

QRect XWindows::inputBounds(unsigned long window)
{
    Display* d = x_->display;
    if (!d) return {};
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(d, Window(window), ShapeInput, &count, &ordering);
    QRect bounds;
    // The union is the smallest rectangle covering all pieces, gaps included. For example,
    // (0,0,10,10) and (20,0,10,10) give (0,0,30,10). With no rectangles, bounds stays an empty
    // QRect.
    for (int i = 0; i < count; ++i) bounds |= QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    if (rects) XFree(rects);
    return bounds;
}

bool XWindows::compositorRuns()
{
    Display* d = x_->display;
    // XInternAtom creates the atom when it is missing, so an unknown name gives no owner instead
    // of failing.
    return d && XGetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False)) != None;
}

QRect XWindows::geometry(unsigned long window)
{
    Display* d = x_->display;
    XWindowAttributes attributes;
    // Width and height come from the window's attributes. The position is the window's origin
    // translated into root coordinates, and stays 0,0 if the translation fails.
    if (!d || !XGetWindowAttributes(d, Window(window), &attributes)) return {};
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, Window(window), DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

QRect XWindows::workArea()
{
    Display* d = x_->display;
    if (!d) return {};
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The whole screen is the fallback, used unless the root publishes four values.
    QRect area(0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d)));
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), 0, 4, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success
        && data && count == 4) {
        const auto* v = reinterpret_cast<unsigned long*>(data);
        // The first four values are the first desktop's x, y, width and height.
        area = QRect(int(v[0]), int(v[1]), int(v[2]), int(v[3]));
    }
    if (data) XFree(data);
    return area;
}

unsigned long XWindows::activeWindow()
{
    Display* d = x_->display;
    if (!d) return 0;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Stays 0 when the root has no _NET_ACTIVE_WINDOW property or it holds no value.
    unsigned long window = 0;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success
        && data && count == 1)
        window = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return window;
}

} // namespace lq::desktoptest
