#pragma once
// Window properties of other clients read over an Xlib connection: the one place that knows
// XGetWindowProperty's out-parameters and frees what it returns. Windows may vanish between a
// listing and a read; IgnoringErrors keeps such reads quiet (they then come back empty).
// Callable on any thread that owns the connection it passes.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

typedef struct _XDisplay Display;

namespace lq::x11props {

/// The interned atom of `name` (created when missing).
unsigned long atom(Display* display, const char* name);

/// A 32-bit property as its items (longs in Xlib's representation); empty when missing or of
/// another format.
std::vector<unsigned long> cardinals(Display* display, unsigned long window, unsigned long property,
                                     unsigned long type);
std::vector<unsigned long> cardinals(Display* display, unsigned long window, const char* property,
                                     unsigned long type);
/// An 8-bit property as UTF-8 (Latin-1 for the STRING type); empty when missing.
QString text(Display* display, unsigned long window, unsigned long property, unsigned long type);

/// A property's whole value of any type, read in pieces however long it is: its type's atom, its
/// format, and its bytes (format 32 items as 32-bit values in the machine's order); none when the
/// window has no such property.
struct Value {
    unsigned long type = 0;
    int format = 8;
    QByteArray bytes;
};
std::optional<Value> whole(Display* display, unsigned long window, unsigned long property);

/// A window's _NET_WM_PID; none when it has none or is gone.
std::optional<std::int32_t> windowPid(Display* display, unsigned long window);
/// The manager's windows (_NET_CLIENT_LIST) in its order.
std::vector<unsigned long> clientList(Display* display);
/// The bits of a resource id below its client's base (the same for every client of the server);
/// 0 when the server cannot be asked.
unsigned long resourceIdMask();
/// The process of the client that made `window`: the window's _NET_WM_PID, else that of one of
/// the client's managed windows (every window of one client shares the bits above the mask).
std::optional<std::int32_t> clientPid(Display* display, unsigned long window, unsigned long resourceMask);
/// A window's WM_CLASS: its instance and class names (empty when missing).
std::vector<QString> windowClass(Display* display, unsigned long window);
/// The server's current time, from the PropertyNotify of a zero-length append to a property of
/// `window`, which must be ours and select PropertyChangeMask. Waits for that event only.
unsigned long serverTime(Display* display, unsigned long window);

/// Swallows X errors on every connection while alive (and waits for the pending ones to arrive
/// before it ends, so that they reach it and not the default handler that would end the process).
class IgnoringErrors {
public:
    explicit IgnoringErrors(Display* display);
    ~IgnoringErrors();
    IgnoringErrors(const IgnoringErrors&) = delete;
    IgnoringErrors& operator=(const IgnoringErrors&) = delete;

private:
    Display* display_;
    void (*previous_)(); ///< the handler before, as Xlib's XErrorHandler
};

} // namespace lq::x11props
