/*
 * Owns an X selection and answers other clients' requests for it on the watcher's thread. own()
 * stores the contents under mutex_, posts takeOwnership() to that thread and waits for its grant.
 * handle() routes the connection's events: requests go to serve(), which writes the reply property
 * directly or starts an INCR transfer; property deletions drive continueTransfer(); SelectionClear
 * marks the selection lost. handOver() asks a clipboard manager to copy the contents and waits for
 * its SelectionNotify. Transfers live only on the watcher's thread, and expireTransfers() bounds
 * the watcher's waits so that idle readers get dropped.
 */
#include "platform/linux/x11/X11SelectionOwner.h"

#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11Properties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

namespace lq {
namespace {

using Clock = std::chrono::steady_clock;

// The one item name that is also served under the names in kTextTargets.
const QByteArray kUtf8Text = QByteArrayLiteral("text/plain;charset=utf-8");
// The other names under which clients ask for text.
const std::array<QByteArray, 4> kTextTargets{"UTF8_STRING", "text/plain", "STRING", "TEXT"};
// Data above this size goes out in pieces of this size.
constexpr qsizetype kPieceBytes = 64 * 1024;
// A reader that takes no piece for this long has gone away.
constexpr auto kTransferIdle = std::chrono::seconds(5);

// Atom None gives an empty name without asking the server.
QByteArray atomName(Display* display, Atom atom)
{
    char* name = atom ? XGetAtomName(display, atom) : nullptr;
    const QByteArray result = name ? QByteArray(name) : QByteArray();
    if (name) XFree(name);
    return result;
}

// An exact name wins; otherwise a text target falls back to the UTF-8 item, so with only kUtf8Text
// stored, "UTF8_STRING" and "TEXT" get its bytes unchanged and "STRING" gets them as Latin-1.
std::optional<QByteArray> lookup(const std::vector<X11SelectionOwner::Item>& items, const QByteArray& target)
{
    for (const auto& [name, bytes] : items)
        if (name == target) return bytes;
    if (std::find(kTextTargets.begin(), kTextTargets.end(), target) == kTextTargets.end()) return std::nullopt;
    for (const auto& [name, bytes] : items) {
        if (name != kUtf8Text) continue;
        // Characters outside Latin-1 do not survive this conversion.
        if (target == "STRING") return QString::fromUtf8(bytes).toLatin1();
        return bytes;
    }
    return std::nullopt;
}

} // namespace

/// An INCR transfer under way to one reader's property.
struct X11SelectionOwner::Transfer {
    Window requestor = 0;
    Atom property = None;
    Atom type = None;
    QByteArray data;
    qsizetype sent = 0;
    Clock::time_point lastActivity;
};

X11SelectionOwner::X11SelectionOwner(X11EventWatcher& watcher, const char* selection, OnServed onServed)
    : watcher_(watcher), display_(watcher.display()), onServed_(std::move(onServed))
{
    if (!display_) return;
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    // A hidden 1x1 input-only window gives the selection an owner window and receives property
    // changes.
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                            CopyFromParent, CWEventMask, &attributes);
    selection_ = XInternAtom(display_, selection, False);
    resourceMask_ = x11props::resourceIdMask();
    // The watcher's waits are cut short so idle transfers expire even when no event arrives.
    watcher_.limitWaits([this] { return expireTransfers(); });
}

X11SelectionOwner::~X11SelectionOwner() = default;

bool X11SelectionOwner::own(std::vector<Item> items, std::int64_t contents, std::optional<unsigned long> unchangedSince)
{
    if (!window_) return false;
    std::unique_lock lock(mutex_);
    // After handOver() has begun, ownership is never taken again.
    if (handingOver_) return false;
    items_ = std::move(items);
    contents_ = contents;
    if (unchangedSince) {
        conditionContents_ = contents;
        conditionTime_ = *unchangedSince;
    }
    // Each call gets a number; the grant for this call, or for any later one, ends the wait.
    const std::int64_t request = ++requested_;
    // When the post fails, no grant will come, so the call returns without waiting.
    if (!watcher_.post([this] { takeOwnership(); })) return false;
    // A round trip to the server, answered whatever other clients do.
    changed_.wait_for(lock, std::chrono::seconds(1), [&] { return granted_ >= request || handingOver_; });
    // grantedOk_ belongs to the latest grant, which may answer a later call than this one.
    return granted_ >= request && grantedOk_;
}

unsigned long X11SelectionOwner::ownedSince() const
{
    std::lock_guard lock(mutex_);
    return ownedSince_;
}

std::int64_t X11SelectionOwner::ownedContents() const
{
    std::lock_guard lock(mutex_);
    return ownedContents_;
}

std::optional<QByteArray> X11SelectionOwner::ownData(const QByteArray& target) const
{
    std::lock_guard lock(mutex_);
    // owned_ is cleared by SelectionClear, so data is no longer offered once another client has
    // taken the selection.
    if (!owned_) return std::nullopt;
    return lookup(items_, target);
}

std::vector<QByteArray> X11SelectionOwner::ownTargets() const
{
    std::lock_guard lock(mutex_);
    std::vector<QByteArray> targets;
    if (!owned_) return targets;
    for (const auto& item : items_) targets.push_back(item.first);
    return targets;
}

void X11SelectionOwner::handOver()
{
    std::unique_lock lock(mutex_);
    if (!window_ || handingOver_) return;
    handingOver_ = true;
    // Wakes any own() still waiting for a grant, which then returns false.
    changed_.notify_all();
    // The manager asks us for every target, then answers its request with a SelectionNotify.
    if (!watcher_.post([this] {
            // With no manager, or with nothing of ours to save, the wait below is skipped by
            // marking it answered at once.
            if (askManagerToSave()) return;
            std::lock_guard lock(mutex_);
            managerAnswered_ = true;
            changed_.notify_all();
        }))
        return;
    // The lock is released while waiting, so the watcher's thread can set managerAnswered_.
    changed_.wait_for(lock, std::chrono::seconds(1), [&] { return managerAnswered_; });
}

bool X11SelectionOwner::handle(const XEvent& event)
{
    if (!window_) return false;
    if (event.type == SelectionNotify && event.xselection.requestor == window_) {
        // Only the manager's answer comes to us.
        std::lock_guard lock(mutex_);
        managerAnswered_ = true;
        changed_.notify_all();
    } else if (event.type == SelectionRequest && event.xselectionrequest.owner == window_) {
        serve(&event.xselectionrequest);
    } else if (event.type == SelectionClear && event.xselectionclear.window == window_) {
        // A clear for another selection on this window is still ours to swallow, but ownership is
        // kept.
        if (event.xselectionclear.selection != selection_) return true;
        std::lock_guard lock(mutex_);
        owned_ = false;
    } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
        // Deletions of properties not belonging to a transfer are left to the watcher's other
        // handlers.
        return continueTransfer(&event.xproperty);
    } else {
        return false;
    }
    return true;
}

std::optional<std::chrono::milliseconds> X11SelectionOwner::expireTransfers()
{
    const auto now = Clock::now();
    std::erase_if(transfers_, [&](const Transfer& t) { return now - t.lastActivity > kTransferIdle; });
    if (transfers_.empty()) return std::nullopt;
    const auto oldest = std::min_element(transfers_.begin(), transfers_.end(), [](const Transfer& a, const Transfer& b) {
        return a.lastActivity < b.lastActivity;
    });
    // Time until the oldest transfer expires, rounded up plus one millisecond so the wake lands
    // past the limit: idle 4.2 s gives 800 + 1 = 801 ms.
    return std::chrono::ceil<std::chrono::milliseconds>(oldest->lastActivity + kTransferIdle - now)
        + std::chrono::milliseconds(1);
}

bool X11SelectionOwner::askManagerToSave()
{
    {
        std::lock_guard lock(mutex_);
        // Only the check is locked; the X calls below run without the mutex.
        if (!owned_ || items_.empty()) return false;
    }
    const Atom manager = XInternAtom(display_, "CLIPBOARD_MANAGER", False);
    // The server is asked directly, since owned_ may lag behind a SelectionClear still queued.
    if (XGetSelectionOwner(display_, manager) == None || XGetSelectionOwner(display_, selection_) != window_) return false;
    XConvertSelection(display_, manager, XInternAtom(display_, "SAVE_TARGETS", False), None, window_, CurrentTime);
    XFlush(display_);
    return true;
}

void X11SelectionOwner::takeOwnership()
{
    std::int64_t request = 0;
    std::optional<unsigned long> time;
    std::int64_t contents = 0;
    {
        std::lock_guard lock(mutex_);
        request = requested_;
        contents = contents_;
        // The server refuses a time earlier than the selection's last change: posting the same
        // contents again, or restoring only if unchanged, must lose to any newer owner.
        if (contents == ownedContents_ && ownedSince_ != 0) time = ownedSince_;
        else if (contents == conditionContents_) time = conditionTime_;
    }
    // No earlier time applies, so the server's current time is fetched through this window.
    if (!time) time = x11props::serverTime(display_, window_);
    XSetSelectionOwner(display_, selection_, window_, *time);
    // The server is asked whether it accepted, because XSetSelectionOwner itself reports nothing.
    const bool ok = XGetSelectionOwner(display_, selection_) == window_;
    {
        std::lock_guard lock(mutex_);
        if (ok) {
            ownedContents_ = contents;
            ownedSince_ = *time;
        }
        owned_ = ok;
        // request was read at the start, so an own() that raised requested_ meanwhile keeps
        // waiting for its own post.
        granted_ = request;
        grantedOk_ = ok;
    }
    changed_.notify_all();
}

void X11SelectionOwner::serve(const void* raw)
{
    const auto& request = *static_cast<const XSelectionRequestEvent*>(raw);
    const x11props::IgnoringErrors ignoring(display_); // the reader's window may be gone already
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display_;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    // Obsolete clients name no property: the target's name is used.
    const Atom property = request.property == None ? request.target : request.property;

    std::vector<Item> items;
    std::int64_t contents = 0;
    bool owned = false;
    {
        std::lock_guard lock(mutex_);
        items = items_;
        contents = contents_;
        owned = owned_;
    }
    // Requests stamped before our ownership began are refused; CurrentTime is accepted.
    const bool current = owned && request.selection == selection_ && request.owner == window_
        && (request.time == CurrentTime || request.time >= ownedSince_);
    const QByteArray target = atomName(display_, request.target);
    if (!current) {
        // refused: property stays None
    } else if (target == "TARGETS") {
        // TARGETS lists TARGETS, TIMESTAMP, each item, and the text names after the UTF-8 item.
        std::vector<long> atoms{long(XInternAtom(display_, "TARGETS", False)), long(XInternAtom(display_, "TIMESTAMP", False))};
        for (const auto& [name, bytes] : items) {
            atoms.push_back(long(XInternAtom(display_, name.constData(), False)));
            if (name == kUtf8Text)
                for (const QByteArray& text : kTextTargets) atoms.push_back(long(XInternAtom(display_, text.constData(), False)));
        }
        // Xlib takes format 32 data as an array of long, which is why the atoms are stored as
        // long.
        XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
        reply.xselection.property = property;
    } else if (target == "TIMESTAMP") {
        const long time = long(ownedSince_);
        XChangeProperty(display_, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
        reply.xselection.property = property;
    } else if (const std::optional<QByteArray> data = lookup(items, target)) {
        // TEXT is answered as UTF8_STRING; every other target is answered under its own atom.
        const Atom type = target == "TEXT" ? XInternAtom(display_, "UTF8_STRING", False) : request.target;
        // Example: 200 KiB is announced as INCR with its size, then sent as three 64 KiB pieces
        // and one 8 KiB piece, then an empty piece.
        if (data->size() > kPieceBytes) {
            // The reader's deletions of the property are what ask for the next piece.
            XSelectInput(display_, request.requestor, PropertyChangeMask);
            const long size = long(data->size());
            XChangeProperty(display_, request.requestor, property, XInternAtom(display_, "INCR", False), 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&size), 1);
            // sent starts at 0; the first piece is written when the reader deletes the INCR
            // property.
            transfers_.push_back(Transfer{request.requestor, property, type, *data, 0, Clock::now()});
        } else {
            XChangeProperty(display_, request.requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data->constData()), int(data->size()));
        }
        reply.xselection.property = property;
        // Called for data replies, including the start of an INCR transfer; never for TARGETS or
        // TIMESTAMP.
        if (onServed_) onServed_(contents, x11props::clientPid(display_, request.requestor, resourceMask_));
    }
    // A reply goes out in every case; on refusal its property stays None.
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
}

bool X11SelectionOwner::continueTransfer(const void* raw)
{
    const auto& deleted = *static_cast<const XPropertyEvent*>(raw);
    const auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
        return t.requestor == deleted.window && t.property == deleted.atom;
    });
    if (it == transfers_.end()) return false;
    const x11props::IgnoringErrors ignoring(display_);
    // Each deletion asks for the next piece; an empty piece after the last one ends the transfer.
    const QByteArray piece = it->data.mid(it->sent, kPieceBytes);
    XChangeProperty(display_, it->requestor, it->property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(piece.constData()), int(piece.size()));
    it->sent += piece.size();
    it->lastActivity = Clock::now();
    if (piece.isEmpty()) {
        // The reader's window is no longer watched once the last piece is written.
        XSelectInput(display_, it->requestor, NoEventMask);
        transfers_.erase(it);
    }
    return true;
}

} // namespace lq
