/*
 * Reads a selection as a client. Each call makes a Requestor, with its own connection and window,
 * which asks the owner to convert the selection into a property, waits for SelectionNotify until a
 * deadline, reads and deletes the property, and collects INCR pieces. targets() turns the 32-bit
 * TARGETS reply into atom names. When the owner never answered, the connection and window stay
 * open on a detached thread until the answer comes or kLingerTime passes.
 */
#include "platform/linux/x11/X11SelectionTransfer.h"

#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11Properties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>

namespace lq::x11selection {
namespace {

using Clock = std::chrono::steady_clock;

// How long an unanswered window is kept open.
constexpr auto kLingerTime = std::chrono::seconds(30);
// At most this many such windows are kept at once; beyond that the connection closes at once.
constexpr int kMaxLingering = 16;

/// One request's own connection and window; both go away with it, whatever the owner still sends.
class Requestor {
public:
    Requestor() : display_(openX11Display(nullptr))
    {
        if (!display_) return;
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        window_ = XCreateWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                CopyFromParent, CWEventMask, &attributes);
        // The property name can be the same for every request, because each request has a window
        // of its own.
        property_ = XInternAtom(display_, "LQ_SELECTION", False);
    }
    ~Requestor()
    {
        if (!display_) return;
        // When linger() is reached, it takes over the display and closes it later.
        if (unanswered_) linger(display_, window_);
        else closeX11Display(display_);
    }
    Requestor(const Requestor&) = delete;
    Requestor& operator=(const Requestor&) = delete;

    bool isOpen() const { return display_ && window_; }
    Display* display() const { return display_; }

    std::optional<Converted> convert(const char* selection, const char* target, Clock::time_point deadline)
    {
        const Atom selectionAtom = XInternAtom(display_, selection, False);
        // Without an owner, nothing would answer, so no wait starts.
        if (XGetSelectionOwner(display_, selectionAtom) == None) return std::nullopt;
        XConvertSelection(display_, selectionAtom, XInternAtom(display_, target, False), property_, window_, CurrentTime);
        XFlush(display_);
        XEvent event;
        // A timeout marks the request unanswered, which keeps the window alive after destruction.
        if (!waitFor(deadline, [&](const XEvent& e) { return e.type == SelectionNotify; }, event)) {
            unanswered_ = true;
            return std::nullopt;
        }
        if (event.xselection.property == None) return std::nullopt; // refused
        std::optional<Converted> first = take();
        // The first INCR value is only a size; deleting it in take() asks the owner for the first
        // piece.
        if (!first || first->type != "INCR") return first;
        return collectIncrements(deadline);
    }

private:
    /// Waits for an event of our window that `matches`, reading the connection until `deadline`.
    template <class Matches>
    bool waitFor(Clock::time_point deadline, const Matches& matches, XEvent& out)
    {
        for (;;) {
            while (XPending(display_) > 0) {
                XNextEvent(display_, &out);
                // Events for other windows are read and discarded.
                if (out.xany.window == window_ && matches(out)) return true;
            }
            // Truncated to whole milliseconds: with 0.5 ms left this gives 0 and the wait ends.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&fd, 1, int(left));
            // A broken connection ends the wait as a timeout.
            if (fd.revents & (POLLERR | POLLHUP)) return false;
        }
    }

    /// The property's whole value, read and deleted (which tells an INCR sender to go on).
    std::optional<Converted> take()
    {
        std::optional<x11props::Value> value = x11props::whole(display_, window_, property_);
        if (!value) return std::nullopt;
        Converted converted;
        converted.format = value->format;
        converted.bytes = std::move(value->bytes);
        char* name = XGetAtomName(display_, value->type);
        converted.type = name ? QByteArray(name) : QByteArray();
        if (name) XFree(name);
        // The deletion must be flushed now, because an INCR sender waits for it before sending
        // more.
        XDeleteProperty(display_, window_, property_);
        XFlush(display_);
        return converted;
    }

    /// INCR: each new value of the property is a piece; an empty one ends the transfer.
    std::optional<Converted> collectIncrements(Clock::time_point deadline)
    {
        Converted whole;
        for (;;) {
            XEvent event;
            const bool arrived = waitFor(deadline, [&](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.atom == property_ && e.xproperty.state == PropertyNewValue;
            }, event);
            if (!arrived) {
                unanswered_ = true;
                return std::nullopt;
            }
            std::optional<Converted> piece = take();
            if (!piece) return std::nullopt;
            // An empty first piece returns an empty result with no type.
            if (piece->bytes.isEmpty()) return whole;
            whole.type = piece->type;
            whole.format = piece->format;
            whole.bytes += piece->bytes;
        }
    }

    /// An owner that answers after we gave up writes to our window; owners on plain Xlib quit on
    /// the error a vanished window causes (xclip, xsel). So the window stays until the answer
    /// comes or a while has passed, on a thread of its own; a few at most.
    static void linger(Display* display, Window window)
    {
        static std::atomic<int> lingering{0};
        // The counter is raised first and then checked: with 16 already lingering, the next call
        // reads 16, lowers the counter again and closes at once.
        if (lingering.fetch_add(1) >= kMaxLingering) {
            --lingering;
            closeX11Display(display);
            return;
        }
        std::thread([display, window] {
            const auto end = Clock::now() + kLingerTime;
            XEvent event;
            while (Clock::now() < end) {
                while (XPending(display) > 0) {
                    XNextEvent(display, &event);
                    if (event.type == SelectionNotify && event.xany.window == window) {
                        closeX11Display(display);
                        --lingering;
                        return;
                    }
                }
                pollfd fd{ConnectionNumber(display), POLLIN, 0};
                ::poll(&fd, 1, 500);
                if (fd.revents & (POLLERR | POLLHUP)) break;
            }
            closeX11Display(display);
            --lingering;
        }).detach();
    }

    Display* display_ = nullptr;
    Window window_ = 0;
    Atom property_ = None;
    bool unanswered_ = false;
};

Clock::time_point deadlineAfter(Duration timeout)
{
    // The timeout is converted to the clock's own units before being added.
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
}

} // namespace

std::optional<Converted> convert(const char* selection, const char* target, Duration timeout)
{
    const auto deadline = deadlineAfter(timeout);
    Requestor requestor;
    if (!requestor.isOpen()) return std::nullopt;
    return requestor.convert(selection, target, deadline);
}

std::optional<QStringList> targets(const char* selection, Duration timeout)
{
    const auto deadline = deadlineAfter(timeout);
    Requestor requestor;
    if (!requestor.isOpen()) return std::nullopt;
    const std::optional<Converted> list = requestor.convert(selection, "TARGETS", deadline);
    // A TARGETS reply in any format other than 32 is not accepted.
    if (!list || list->format != 32) return std::nullopt;
    std::vector<Atom> atoms;
    // Items are read in 4-byte steps; a trailing partial item is dropped.
    for (qsizetype i = 0; i + 4 <= list->bytes.size(); i += 4) {
        std::uint32_t item = 0;
        std::memcpy(&item, list->bytes.constData() + i, sizeof item);
        // None entries are skipped so that they are never looked up.
        if (item != None) atoms.push_back(item);
    }
    QStringList names;
    // An owner listing no targets gives an empty list, not a failure.
    if (atoms.empty()) return names;
    std::vector<char*> raw(atoms.size(), nullptr);
    // An owner may list atoms that do not exist: their names stay empty.
    const x11props::IgnoringErrors ignoring(requestor.display());
    XGetAtomNames(requestor.display(), atoms.data(), int(atoms.size()), raw.data());
    for (char* name : raw) {
        // Atoms the server does not know leave null names here, and those are skipped.
        if (!name) continue;
        names << QString::fromLatin1(name);
        XFree(name);
    }
    return names;
}

} // namespace lq::x11selection
