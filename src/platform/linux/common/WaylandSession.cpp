/*
 * Tells which desktop session the process runs in and what that desktop offers a program. detect
 * reads the environment first. A session whose environment is not Wayland stops there with
 * compositor none. A sole sway is settled from SWAYSOCK, XDG_CURRENT_DESKTOP or a sway socket in
 * XDG_RUNTIME_DIR without touching the bus. Otherwise it lists the session bus names through
 * busNamesAt, which waits at most kBusTimeoutMs on a detached thread, and compositorOwning turns
 * those names into one owner. The finished value answers every later question from its compositor
 * and shortcutService fields alone, with no further probing.
 */
#include "platform/linux/common/WaylandSession.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace lq {

namespace {

// Bus name whose presence sets shortcutService; it must match a listed name exactly.
const QString kShortcutService = QStringLiteral("org.kde.kglobalaccel");

// The names on the bus at `address`, asked on a thread of its own; none when it does not answer
// in time (the thread then finishes on its own).
QStringList busNamesAt(const QString& address)
{
    // Shared between the caller and the probe thread through a shared_ptr, so the thread can still
    // write its answer after the caller has stopped waiting and returned.
    struct Answer {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<QStringList> names;
    };
    auto answer = std::make_shared<Answer>();
    // The thread is detached and never joined: a bus slower than the wait costs only this thread,
    // not the caller.
    std::thread([address, answer] {
        static std::atomic<int> probes{0};
        // Each probe gets its own connection name from the counter (-1, -2, …), since connectToBus
        // with a name already in use hands back that connection instead of opening one to
        // `address`.
        const QString name = QStringLiteral("lumenquill-session-probe-%1").arg(++probes);
        QStringList names;
        {
            // The connection lives in its own block so the QDBusConnection object is gone before
            // disconnectFromBus releases the named connection.
            QDBusConnection bus = QDBusConnection::connectToBus(address, name);
            const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                                               QStringLiteral("/org/freedesktop/DBus"),
                                                                               QStringLiteral("org.freedesktop.DBus"),
                                                                               QStringLiteral("ListNames")),
                                                QDBus::Block, WaylandSession::kBusTimeoutMs);
            // An error reply, or one without arguments, leaves names empty, and that still counts
            // as an answer below.
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                names = reply.arguments().first().toStringList();
        }
        QDBusConnection::disconnectFromBus(name);
        // Setting the answer under the mutex before notifying means the waiter cannot miss it; the
        // wait's predicate also catches an answer set before the wait began.
        std::lock_guard lock(answer->mutex);
        answer->names = std::move(names);
        answer->ready.notify_all();
    }).detach();
    std::unique_lock lock(answer->mutex);
    // Waits at most kBusTimeoutMs (1000 ms); if the thread has not answered by then, names is
    // unset and value_or yields an empty list, as if the bus listed nothing.
    answer->ready.wait_for(lock, std::chrono::milliseconds(WaylandSession::kBusTimeoutMs), [&] { return answer->names.has_value(); });
    return answer->names.value_or(QStringList());
}

bool swaySocketIn(const QString& folder)
{
    // QDir::System is needed for sockets to be listed at all, and an empty folder name would mean
    // the current directory, so it is refused first.
    return !folder.isEmpty() && !QDir(folder).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System | QDir::Files).isEmpty();
}

} // namespace

WaylandSession::Compositor WaylandSession::compositorOwning(const QStringList& busNames)
{
    // A set collapses repeats: KWin listed once or twice is one owner, while KWin beside a GNOME
    // name makes two owners and so none.
    std::set<Compositor> owners;
    for (const QString& name : busNames) {
        // Only exact org.kde.KWin, exact org.gnome.Shell or any name starting org.gnome.Mutter.
        // counts; every other name is ignored.
        if (name == QLatin1String("org.kde.KWin")) owners.insert(Compositor::kde);
        else if (name == QLatin1String("org.gnome.Shell") || name.startsWith(QLatin1String("org.gnome.Mutter.")))
            owners.insert(Compositor::gnome);
    }
    return owners.size() == 1 ? *owners.begin() : Compositor::none;
}

bool WaylandSession::isWaylandEnvironment(const std::function<QString(const char*)>& variable)
{
    // An empty std::function falls back to the real environment, so tests can pass a lookup and
    // callers pass nothing.
    const auto read = [&](const char* name) { return variable ? variable(name) : qEnvironmentVariable(name); };
    // Either a non-empty WAYLAND_DISPLAY or XDG_SESSION_TYPE exactly "wayland" suffices; the type
    // compare is case-sensitive.
    return !read("WAYLAND_DISPLAY").isEmpty() || read("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

WaylandSession WaylandSession::detect(const std::function<QString(const char*)>& variable)
{
    const auto read = [&](const char* name) { return variable ? variable(name) : qEnvironmentVariable(name); };
    WaylandSession session;
    // Not Wayland: compositor stays none, which the Availability methods treat as the X11 case,
    // and the bus is never asked.
    if (!isWaylandEnvironment(variable)) return session;
    // Lowered and split on colons with empty parts dropped, e.g. "KDE:plasma" gives ["kde",
    // "plasma"].
    const QStringList desktops = read("XDG_CURRENT_DESKTOP").toLower().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    std::set<Compositor> named;
    // sway is named by SWAYSOCK or an exact "sway" entry; kde and gnome by any entry containing
    // them, with kde winning an entry that contains both.
    if (!read("SWAYSOCK").isEmpty() || desktops.contains(QLatin1String("sway"))) named.insert(Compositor::sway);
    for (const QString& desktop : desktops) {
        if (desktop.contains(QLatin1String("kde"))) named.insert(Compositor::kde);
        else if (desktop.contains(QLatin1String("gnome"))) named.insert(Compositor::gnome);
    }
    // Only sway named alone skips the bus; sway named together with KDE falls through to the bus
    // check.
    if (named.size() == 1 && named.contains(Compositor::sway)) {
        session.compositor = Compositor::sway;
        return session;
    }
    // Nothing named at all: a sway socket in the runtime directory is taken as sway.
    if (named.empty() && swaySocketIn(read("XDG_RUNTIME_DIR"))) {
        session.compositor = Compositor::sway;
        return session;
    }
    // The environment names no desktop, several, or KDE Plasma (whose shortcut service is asked too).
    const QString address = read("DBUS_SESSION_BUS_ADDRESS");
    // No bus address means no names, so shortcutService stays false and no owner is found.
    const QStringList names = address.isEmpty() ? QStringList() : busNamesAt(address);
    session.shortcutService = names.contains(kShortcutService);
    const Compositor owner = compositorOwning(names);
    // A single name here is kde or gnome and is kept even when the bus disagrees or is silent;
    // otherwise the bus owner wins when nothing was named or it is among the named, e.g. named
    // {kde, gnome} with KWin on the bus gives kde; anything else is other.
    if (named.size() == 1) session.compositor = *named.begin();
    else if (owner != Compositor::none && (named.empty() || named.contains(owner))) session.compositor = owner;
    else session.compositor = Compositor::other;
    return session;
}

QString WaylandSession::desktopName() const
{
    switch (compositor) {
    case Compositor::sway: return QStringLiteral("sway");
    case Compositor::kde: return QStringLiteral("KDE Plasma");
    case Compositor::gnome: return QStringLiteral("GNOME");
    case Compositor::none:
    case Compositor::other: break;
    }
    // Reached for none and other.
    return QStringLiteral("this desktop");
}

QString WaylandSession::keyboardSettingsPlace() const
{
    switch (compositor) {
    case Compositor::kde: return QStringLiteral("System Settings › Shortcuts › Add New › Command or Script");
    case Compositor::gnome: return QStringLiteral("Settings › Keyboard › View and Customize Shortcuts › Custom Shortcuts");
    case Compositor::sway: return QStringLiteral("your sway configuration (bindsym … exec …)");
    case Compositor::none:
    case Compositor::other: break;
    }
    return QStringLiteral("your desktop's keyboard settings");
}

Availability WaylandSession::globalShortcuts() const
{
    // none is the X11 case, where keys are held on the X server, and sway binds them itself; KDE
    // needs its shortcut service to have been on the bus at detection.
    if (compositor == Compositor::none || compositor == Compositor::sway) return Availability::here();
    if (compositor == Compositor::kde && shortcutService) return Availability::here();
    // Only KDE without kglobalaccel gets its own reason; gnome and other share the wording through
    // desktopName, and every message ends with the explain command as its example.
    const QString why = compositor == Compositor::kde
        ? QStringLiteral("KDE Plasma's shortcut service (kglobalaccel) does not answer, so Lumenquill cannot set global shortcuts.")
        : QStringLiteral("%1 lets no program set global shortcuts of its own.").arg(desktopName());
    return Availability::missing(why + QStringLiteral(" Add a shortcut in %1 that runs “%2”; the other actions work the same "
                                                      "way with transcribe, ask and cancel.")
                                           .arg(keyboardSettingsPlace(), triggerCommand(QStringLiteral("explain"))));
}

Availability WaylandSession::windowOrigins() const
{
    // Window positions are known on X11, sway and KDE; gnome and other fall back to the middle of
    // the screen.
    if (compositor == Compositor::none || compositor == Compositor::sway || compositor == Compositor::kde)
        return Availability::here();
    return Availability::missing(QStringLiteral("%1 does not tell programs where other windows are, so an answer to a "
                                                "selection in a native window opens by the middle of the screen, clear of "
                                                "its middle line, instead of beside the selection.")
                                     .arg(desktopName()));
}

QString WaylandSession::shortcutsNote(bool desktopKeeps) const
{
    // The break leaves an empty note for other, for KDE without its shortcut service, and for
    // GNOME unless desktopKeeps says GNOME's own custom shortcuts run ours.
    switch (compositor) {
    case Compositor::none: return QStringLiteral("Lumenquill holds these keys on the X server while it runs.");
    case Compositor::sway: return QStringLiteral("sway binds these keys for Lumenquill while it runs.");
    case Compositor::kde:
        if (!shortcutService) break;
        return QStringLiteral("KDE Plasma's shortcut service holds these keys for Lumenquill while it runs "
                              "(System Settings › Shortcuts › Lumenquill); keys changed there become the shortcuts here.");
    case Compositor::gnome:
        if (!desktopKeeps) break;
        return QStringLiteral("GNOME runs these keys as custom shortcuts of its own while Lumenquill runs (%1), each "
                              "running “%2” (transcribe, ask) by the program's full path; a key GNOME gives to "
                              "something else is listed under Conflicts and stays GNOME's.")
            .arg(keyboardSettingsPlace(), triggerCommand(QStringLiteral("explain")));
    case Compositor::other: break;
    }
    return {};
}

QString WaylandSession::triggerCommand(const QString& action)
{
    // Plain concatenation, e.g. "explain" gives "lumenquill --trigger explain"; the action is
    // neither checked nor quoted.
    return QStringLiteral("lumenquill --trigger ") + action;
}

} // namespace lq
