#pragma once
// Owning an X11 selection (CLIPBOARD) and serving it to other clients on an event watcher's
// connection and thread (the pasteboard's, which also follows the selection's owners), so that a
// paste into another application is answered whatever the main thread is doing. Contents are a list of (target name, bytes); text offered as UTF8_STRING is also served
// under the other text targets. Data larger than one request goes out by the INCR protocol;
// a reader that stops taking pieces is dropped after a few seconds. Contents still ours when the
// owner goes away are handed to the desktop's clipboard manager (SAVE_TARGETS), waiting at most a
// second for it.
//
// Thread model: own() and the queries are callable from any thread; serving runs on the owner's
// thread, which alone uses the connection after construction. `onServed` runs on that thread.

#include "platform/linux/x11/X11EventWatcher.h"

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

typedef struct _XDisplay Display;

namespace lq {

class X11SelectionOwner {
public:
    using Item = std::pair<QByteArray, QByteArray>; ///< target name, bytes

    /// Creates the owner's window on `watcher`'s connection, before the watcher starts; isValid() is
    /// false without a display. The watcher outlives the owner and is stopped before it goes.
    /// `onServed` is told the contents id of every data request answered (not TARGETS) and the
    /// process that asked, where it can be told.
    using OnServed = std::function<void(std::int64_t contents, std::optional<std::int32_t> reader)>;
    X11SelectionOwner(X11EventWatcher& watcher, const char* selection, OnServed onServed);
    ~X11SelectionOwner();
    X11SelectionOwner(const X11SelectionOwner&) = delete;
    X11SelectionOwner& operator=(const X11SelectionOwner&) = delete;

    bool isValid() const { return window_ != 0; }
    /// The window that owns the selection when we do.
    unsigned long window() const { return window_; }

    /// Takes the selection with these contents; returns once the server has made us its owner
    /// (false when it has not within a second, there is no display, or the server refused).
    /// With `unchangedSince` (a server time) the server grants it only if nobody took the
    /// selection after that time, and later calls for the same contents keep that condition.
    /// Contents we own already are posted again under the time we took them, so an update never
    /// takes back a selection another client has taken meanwhile.
    bool own(std::vector<Item> items, std::int64_t contents, std::optional<unsigned long> unchangedSince = std::nullopt);
    /// The server time at which we last took the selection (for the contents `ownedContents()`),
    /// zero before the first.
    unsigned long ownedSince() const;
    std::int64_t ownedContents() const;
    /// Our contents under `target`, while we are the owner as far as we know; none otherwise.
    std::optional<QByteArray> ownData(const QByteArray& target) const;
    /// The targets of our contents as served (TARGETS and TIMESTAMP left out).
    std::vector<QByteArray> ownTargets() const;
    /// Asks the clipboard manager to keep contents still ours and waits at most a second for it
    /// to have taken them; later own() calls fail. Before the watcher stops.
    void handOver();

    /// On the watcher's thread: serves an event of the connection meant for the owner; false
    /// when it is not one.
    bool handle(const XEvent& event);

private:
    struct Transfer;
    /// Asks the clipboard manager to take our contents; false when there is none or nothing is ours.
    bool askManagerToSave();
    void takeOwnership();
    void serve(const void* request);
    /// The next piece of a transfer whose reader deleted the last one; false when none is ours.
    bool continueTransfer(const void* propertyEvent);
    /// Drops transfers whose reader stopped; how long until the next may expire (none: none left).
    std::optional<std::chrono::milliseconds> expireTransfers();

    X11EventWatcher& watcher_;
    Display* display_ = nullptr;
    unsigned long window_ = 0;
    unsigned long selection_ = 0;
    OnServed onServed_;
    unsigned long resourceMask_ = 0;

    mutable std::mutex mutex_; ///< guards everything below
    std::condition_variable changed_;
    std::vector<Item> items_;
    std::int64_t contents_ = 0;
    bool owned_ = false;
    bool handingOver_ = false; ///< handOver() waits for the clipboard manager
    bool managerAnswered_ = false;
    /// Ownership asked for by own(), taken by the thread; its answer counted in `granted_`.
    std::int64_t requested_ = 0;
    std::int64_t granted_ = 0;
    bool grantedOk_ = false;
    /// The time a conditional own() of `conditionContents_` may take the selection at.
    std::int64_t conditionContents_ = -1;
    unsigned long conditionTime_ = 0;
    /// The contents and time of the last grant (written by the owner's thread).
    std::int64_t ownedContents_ = 0;
    unsigned long ownedSince_ = 0;

    // The watcher's thread only.
    std::vector<Transfer> transfers_;
};

} // namespace lq
