/*
 * Reads other clients' window properties over an Xlib connection, and derives from them process
 * ids, the window manager's client list, WM_CLASS, the server's current time and the resource-id
 * mask. PropertyRead wraps one XGetWindowProperty call and frees what it returns when it leaves
 * scope. cardinals, text, whole and windowClass all read through it; windowPid and clientList
 * build on cardinals, and clientPid builds on both of them. IgnoringErrors swaps in a handler that
 * drops X errors, and it syncs before restoring the old handler so that late errors still reach
 * it.
 */
#include "platform/linux/x11/X11Properties.h"

#include <QByteArrayList>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

namespace lq::x11props {
namespace {

// Returning zero drops the error instead of letting it reach a handler that could end the process.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

/// One XGetWindowProperty of up to `length` 32-bit units from `offset` (in the same units), its
/// data freed on every path.
class PropertyRead {
public:
    PropertyRead(Display* display, Window window, Atom property, Atom type, long offset = 0, long length = 1 << 16)
    {
        // A failed call leaves data_ null, so data() yields nothing and the destructor frees
        // nothing.
        if (XGetWindowProperty(display, window, property, offset, length, False, type, &actualType_, &format_, &count_,
                               &after_, &data_)
            != Success)
            data_ = nullptr;
    }
    ~PropertyRead()
    {
        if (data_) XFree(data_);
    }
    PropertyRead(const PropertyRead&) = delete;
    PropertyRead& operator=(const PropertyRead&) = delete;

    // Data comes back only in the format the caller expects: a format-16 property asked for as
    // format 32 gives null, so its items are never reread with the wrong width.
    const unsigned char* data(int format) const { return data_ && format_ == format ? data_ : nullptr; }
    unsigned long count() const { return count_; }
    Atom type() const { return actualType_; }
    int format() const { return format_; }
    unsigned long after() const { return after_; }

private:
    Atom actualType_ = None;
    int format_ = 0;
    unsigned long count_ = 0;
    unsigned long after_ = 0;
    unsigned char* data_ = nullptr;
};

} // namespace

unsigned long atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

std::vector<unsigned long> cardinals(Display* display, unsigned long window, unsigned long property, unsigned long type)
{
    const PropertyRead read(display, window, property, type);
    // Xlib hands format-32 items over as C longs, so each item takes sizeof(long) bytes here, not
    // 4.
    const auto* items = reinterpret_cast<const unsigned long*>(read.data(32));
    if (!items) return {};
    return {items, items + read.count()};
}

std::vector<unsigned long> cardinals(Display* display, unsigned long window, const char* property, unsigned long type)
{
    return cardinals(display, window, atom(display, property), type);
}

QString text(Display* display, unsigned long window, unsigned long property, unsigned long type)
{
    const PropertyRead read(display, window, property, type);
    const auto* bytes = reinterpret_cast<const char*>(read.data(8));
    if (!bytes) return {};
    // STRING is Latin-1 by definition; UTF8_STRING and any other 8-bit type are decoded as UTF-8.
    if (read.type() == XA_STRING) return QString::fromLatin1(bytes, qsizetype(read.count()));
    return QString::fromUtf8(bytes, qsizetype(read.count()));
}

std::optional<Value> whole(Display* display, unsigned long window, unsigned long property)
{
    Value value;
    long offset = 0;
    for (;;) {
        // Each piece is up to 1 << 18 32-bit units (1 MiB), and AnyPropertyType accepts whatever
        // type the property has.
        const PropertyRead read(display, window, property, AnyPropertyType, offset, 1 << 18);
        // None means no such property, so the whole value is absent even if earlier pieces were
        // read.
        if (read.type() == None) return std::nullopt;
        value.type = read.type();
        value.format = read.format();
        const unsigned char* data = read.data(read.format());
        if (data && read.format() != 32) {
            // Format 8 or 16 gives count × format / 8 bytes: for example, 100 items of format 16
            // are 200 bytes.
            value.bytes.append(reinterpret_cast<const char*>(data), qsizetype(read.count() * unsigned(read.format()) / 8));
        } else if (data) {
            // Xlib hands 32-bit items over as longs.
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < read.count(); ++i) {
                // Narrowing to 32 bits keeps each value but packs it into 4 bytes instead of a
                // whole long.
                const auto item = std::uint32_t(items[i]);
                value.bytes.append(reinterpret_cast<const char*>(&item), sizeof item);
            }
        }
        // Offsets count 32-bit units; every piece but the last is a whole number of them.
        offset += long(read.count() * unsigned(read.format()) / 32);
        // after counts the bytes still left past this piece; zero means the value is complete.
        if (read.after() == 0) return value;
    }
}

std::optional<std::int32_t> windowPid(Display* display, unsigned long window)
{
    const auto pid = cardinals(display, window, "_NET_WM_PID", XA_CARDINAL);
    // A pid of 0 is treated the same as a missing one.
    if (pid.empty() || pid.front() == 0) return std::nullopt;
    return std::int32_t(pid.front());
}

std::vector<unsigned long> clientList(Display* display)
{
    return cardinals(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW);
}

unsigned long serverTime(Display* display, unsigned long window)
{
    const Atom marker = XInternAtom(display, "LQ_TIMESTAMP", False);
    // A zero-length append changes nothing, but the server still sends a PropertyNotify stamped
    // with its current time.
    XChangeProperty(display, window, marker, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    do {
        // XWindowEvent blocks until a matching event arrives; PropertyNotify events for other
        // atoms on this window are taken from the queue and dropped.
        XWindowEvent(display, window, PropertyChangeMask, &event);
    } while (event.xproperty.atom != marker);
    return event.xproperty.time;
}

unsigned long resourceIdMask()
{
    // Opens a separate xcb connection to the default display only to read the setup's mask, and
    // closes it before returning.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even on failure, so its error state must be checked
    // before the setup is read.
    const xcb_setup_t* setup = xcb_connection_has_error(connection) ? nullptr : xcb_get_setup(connection);
    const unsigned long mask = setup ? setup->resource_id_mask : 0;
    xcb_disconnect(connection);
    return mask;
}

std::optional<std::int32_t> clientPid(Display* display, unsigned long window, unsigned long resourceMask)
{
    if (auto pid = windowPid(display, window)) return pid;
    if (!resourceMask) return std::nullopt;
    // Selection owners and requestors are mostly hidden windows without a process id.
    const unsigned long client = window & ~resourceMask;
    for (unsigned long managed : clientList(display)) {
        if ((managed & ~resourceMask) != client) continue;
        // The first managed window of that client that has a pid wins, taken in the manager's
        // order.
        if (auto pid = windowPid(display, managed)) return pid;
    }
    return std::nullopt;
}

std::vector<QString> windowClass(Display* display, unsigned long window)
{
    // WM_CLASS is two NUL-terminated strings: the instance name, then the class name.
    const PropertyRead read(display, window, XA_WM_CLASS, XA_STRING);
    const auto* bytes = reinterpret_cast<const char*>(read.data(8));
    if (!bytes) return {};
    std::vector<QString> names;
    // Splitting on NUL yields an empty last part after the terminating NUL; empty parts are
    // skipped.
    for (const QByteArray& part : QByteArray(bytes, qsizetype(read.count())).split('\0'))
        if (!part.isEmpty()) names.push_back(QString::fromLatin1(part));
    return names;
}

IgnoringErrors::IgnoringErrors(Display* display)
    : display_(display), previous_(reinterpret_cast<void (*)()>(XSetErrorHandler(ignoreErrors)))
{
}

IgnoringErrors::~IgnoringErrors()
{
    // XSync makes the server's pending errors arrive now, while ignoreErrors is still installed.
    if (display_) XSync(display_, False);
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(previous_));
}

} // namespace lq::x11props
