/*
 * Runs each probe under a time limit: a public check first rejects a missing display or session
 * bus, then hands its work to bounded, which runs it on a detached thread and waits on a condition
 * variable for up to the timeout. The D-Bus probes open a uniquely named private session
 * connection, call the accessibility bus launcher at org.a11y.Bus, and close that connection
 * afterwards. The X11 probes open their own xcb connection to the configured display, where they
 * either query extensions or read one pixel of the root window, and disconnect when the connection
 * object goes out of scope.
 */
#include "platform/linux/freedesktop/LinuxPermissionGrants.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QUuid>

#include <xcb/xcb.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace lq {

namespace {

struct XcbConnection {
    // xcb_connect also stores the screen number taken from the display string in screen.
    explicit XcbConnection(const QString& display) : c(xcb_connect(display.toLocal8Bit().constData(), &screen)) {}
    ~XcbConnection()
    {
        if (c) xcb_disconnect(c);
    }
    // A failed connect still yields a connection object, so its error state has to be checked as
    // well as the pointer.
    bool ok() const { return c && !xcb_connection_has_error(c); }
    xcb_connection_t* c;
    int screen = 0;
};

bool hasExtension(xcb_connection_t* c, const char* name)
{
    const auto cookie = xcb_query_extension(c, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(c, cookie, nullptr);
    // A null reply, as after a connection error, counts as absent; free accepts null.
    const bool present = reply && reply->present;
    std::free(reply);
    return present;
}

xcb_window_t rootWindow(xcb_connection_t* c, int screenNumber)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps forward to the requested screen. If the display has fewer screens, rem reaches zero
    // and the function returns 0.
    for (int i = 0; it.rem && i < screenNumber; ++i) xcb_screen_next(&it);
    return it.rem ? it.data->root : 0;
}

} // namespace

bool LinuxPermissionGrants::bounded(std::function<bool()> probe, std::chrono::milliseconds timeout)
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool result = false;
    };
    // Shared state is reference-counted, so a probe that outlives the timeout still writes into
    // live memory after the caller has returned.
    auto shared = std::make_shared<Shared>();
    std::thread([shared, probe = std::move(probe)] {
        const bool result = probe();
        std::lock_guard lock(shared->mutex);
        shared->result = result;
        shared->finished = true;
        shared->done.notify_all();
    }).detach();
    std::unique_lock lock(shared->mutex);
    // The predicate covers spurious wakeups and a probe that finished before the wait began. On
    // timeout the result is false, whatever the probe later finds.
    if (!shared->done.wait_for(lock, timeout, [&] { return shared->finished; })) return false;
    return shared->result;
}

namespace {

/// Runs `work` on a private session-bus connection: the probes may run on any thread and must not
/// disturb the shared connection.
bool onPrivateSessionBus(const std::function<bool(QDBusConnection&)>& work)
{
    // A fresh name per call means probes running on different threads never share a connection.
    const QString name = QStringLiteral("lq-a11y-probe-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    bool result = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        if (bus.isConnected()) result = work(bus);
    }
    // Called after the block has destroyed the last QDBusConnection copy, which closes the named
    // connection.
    QDBusConnection::disconnectFromBus(name);
    return result;
}

QDBusMessage a11yBusCall(const QString& interface, const QString& method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), interface, method);
}

// Each bus call gets the same one second as bounded, so bounded's wait can end before a slow
// call's own timeout.
constexpr int kBusTimeoutMs = int(LinuxPermissionGrants::probeTimeout.count());

} // namespace

bool LinuxPermissionGrants::accessibilityEnabled(const Environment& env)
{
    // No session bus address: returns false without starting a thread.
    if (!env.hasSessionBus) return false;
    return bounded([] {
        return onPrivateSessionBus([](QDBusConnection& bus) {
            const QDBusMessage addressReply =
                bus.call(a11yBusCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")), QDBus::Block, kBusTimeoutMs);
            // The launcher must reply with a non-empty bus address; otherwise the AT-SPI bus isn't
            // running and IsEnabled is not asked.
            const bool answers = addressReply.type() == QDBusMessage::ReplyMessage && !addressReply.arguments().isEmpty()
                && !addressReply.arguments().first().toString().isEmpty();
            if (!answers) return false;
            QDBusMessage get = a11yBusCall(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            get << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
            const QDBusMessage reply = bus.call(get, QDBus::Block, kBusTimeoutMs);
            // Properties.Get returns the value wrapped in a variant, which is unwrapped here. An
            // error reply or a reply with no arguments counts as off.
            return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                && qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
        });
    });
}

bool LinuxPermissionGrants::enableAccessibility(const Environment& env)
{
    if (!env.hasSessionBus) return false;
    return bounded([] {
        return onPrivateSessionBus([](QDBusConnection& bus) {
            QDBusMessage set = a11yBusCall(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
            // The value is wrapped in QDBusVariant so it travels as the variant that
            // Properties.Set expects.
            set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
            // Any reply other than a method return, such as an error or a timeout, means the write
            // failed.
            if (bus.call(set, QDBus::Block, kBusTimeoutMs).type() != QDBusMessage::ReplyMessage) return false;
            // Done only once the switch reads back on: a bus that takes the call but keeps the
            // switch off has granted nothing.
            QDBusMessage get = a11yBusCall(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            get << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
            const QDBusMessage reply = bus.call(get, QDBus::Block, kBusTimeoutMs);
            return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                && qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
        });
    });
}

bool LinuxPermissionGrants::inputMonitoringAvailable(const Environment& env)
{
    // No DISPLAY: false without opening a connection or starting a thread.
    if (env.display.isEmpty()) return false;
    return bounded([display = env.display] {
        XcbConnection x(display);
        // Both extensions are required; missing either one gives false.
        return x.ok() && hasExtension(x.c, "RECORD") && hasExtension(x.c, "XTEST");
    });
}

bool LinuxPermissionGrants::screenReadable(const Environment& env)
{
    // Under Wayland the X server (if any) only sees X clients' windows: screenshots would be blank.
    if (env.display.isEmpty() || !env.waylandDisplay.isEmpty() || env.sessionType == QLatin1String("wayland"))
        return false;
    return bounded([display = env.display] {
        XcbConnection x(display);
        if (!x.ok()) return false;
        const xcb_window_t root = rootWindow(x.c, x.screen);
        if (!root) return false;
        // Asks for a 1×1 Z-pixmap at the root's origin with every plane (~0u); one pixel is enough
        // to show whether reading is allowed.
        const auto cookie = xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, 1, 1, ~0u);
        xcb_generic_error_t* error = nullptr;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(x.c, cookie, &error);
        // Either an error or a null reply means the server refused the read.
        const bool readable = reply && !error;
        std::free(reply);
        std::free(error);
        return readable;
    });
}

} // namespace lq
