#pragma once
// The general pasteboard on X11: the CLIPBOARD selection, read and owned on connections of our
// own, never through Qt or the main thread.
//
// - Reads ask the owner on a connection opened for the one request (X11SelectionTransfer), each
//   bounded by its time-out: a hung owner costs the caller that time and nothing else. Our own
//   contents are answered from memory while we own CLIPBOARD.
// - Writes take CLIPBOARD with a window of our own (X11SelectionOwner) served on the thread that
//   follows CLIPBOARD's owners (one connection and thread for both), so pastes into other
//   applications are answered while the main thread is busy.
// - The change count grows with every new owner of CLIPBOARD that XFixes reports (another
//   application copied, or its owner quit), and with every clearContents. Ownership taken by our
//   own window is not counted again: a restore that posts its types one by one is one change.
// - Types are the system's pasteboard types over the MIME types of X11 ("text/html" for HTML,
//   "image/png" for PNG...). Password managers mark what they copy ("x-kde-passwordManagerHint"
//   = "secret", or the pasteboard hint types themselves); such contents are listed with the
//   concealed/transient hint and are never posted again by us: writing a hint type withdraws
//   what was written since clearContents.
// - PRIMARY (the text selected right now in any application) is readable on its own, with the
//   process owning it.
// - The owner of the contents is the process of the window owning the selection: its
//   _NET_WM_PID, else that of a managed window of the same X client. Contents we wrote count as
//   read once another client asked for some of their data.
//
// Callable from any thread; reads block their caller up to their time-out (call them on a worker).

#include "platform/Pasteboard.h"
#include "platform/linux/common/SelectionTypes.h"
#include "platform/linux/x11/X11EventWatcher.h"
#include "platform/linux/x11/X11SelectionOwner.h"

#include <QList>
#include <QPair>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

typedef struct _XDisplay Display;

namespace lq {

class X11Pasteboard final : public Pasteboard {
public:
    /// How long types(), data() and string() wait for the owner.
    static constexpr Duration readTimeout = Duration(1.0);
    /// How long primarySelection() waits for the owner of PRIMARY.
    static constexpr Duration primaryTimeout = Duration(0.5);

    /// Watches CLIPBOARD on the display named by $DISPLAY; without one the change count only
    /// grows with clearContents.
    X11Pasteboard();
    ~X11Pasteboard() override;

    std::int64_t changeCount() const override;
    QStringList types() const override;
    std::optional<QStringList> typesWithin(Duration timeout) const override;
    std::optional<QByteArray> data(const QString& type) const override;
    std::optional<QByteArray> dataWithin(const QString& type, Duration timeout) const override;
    std::int64_t clearContents() override;
    /// Takes CLIPBOARD under the server time of the last change we counted: the server refuses
    /// it when another client took it since, also before our watcher has counted that change.
    std::optional<std::int64_t> clearContentsIfUnchanged(std::int64_t changeCount) override;
    bool setData(const QByteArray& data, const QString& type) override;
    bool setString(const QString& string) override;

    std::optional<std::int32_t> ownerProcessIdentifier() const override;
    /// True with a display: an application's owner window belongs to the client of its windows.
    bool identifiesOwners() const override;
    std::optional<bool> contentsWereRead(std::int64_t changeCount) const override;
    /// Readers are told apart by the client of the window they asked with; a clipboard manager
    /// taking a copy of everything is not the application a paste went to.
    std::optional<bool> contentsWereReadBy(std::int64_t changeCount, std::int32_t reader) const override;
    std::optional<QString> primarySelection() const override;
    std::optional<std::int32_t> primarySelectionOwner() const override;
    /// Asks PRIMARY's owner for its TIMESTAMP target (within primaryTimeout).
    std::optional<std::uint32_t> primarySelectionTime() const override;
    /// Followed through XInput2 raw button events (any device) from construction on, the middle
    /// button (a paste) aside; none without XInput 2.1 or before the first press.
    std::optional<std::uint32_t> lastPointerPressTime() const override;

private:
    void watched(const XEvent& event);
    /// Selects raw button presses on the watcher's connection (before it starts).
    void followPointerPresses(Display* display);
    /// Posts the contents written so far (under `unchangedSince` for a conditional clear).
    bool post(std::optional<unsigned long> unchangedSince = std::nullopt);
    /// Starts new contents of ours: the next change count, nothing written yet.
    std::int64_t beginContents();
    /// Notes the server time our contents `count` were taken at, unless the count moved on.
    void noteOwnedSince(std::int64_t count);
    void noteRead(std::int64_t contents, std::optional<std::int32_t> reader);
    bool ownsClipboard() const;
    /// The server's time now (a round trip on query_).
    unsigned long currentServerTime() const;
    bool hasClipboardOwner() const;
    std::optional<std::int32_t> selectionOwnerProcess(unsigned long selection) const;

    std::atomic<std::int64_t> changeCount_{1};
    /// The server time of the change that gave the current count; written with it under
    /// changeMutex_ (zero when unknown: a clear then cannot be made conditional at the server).
    std::mutex changeMutex_;
    unsigned long changeTime_ = 0;
    mutable std::mutex queryMutex_;
    Display* query_ = nullptr; ///< asks who owns a selection, under queryMutex_
    unsigned long clipboardAtom_ = 0;
    unsigned long primaryAtom_ = 0;
    /// The bits of a resource id below its client's base (the same for every client).
    unsigned long resourceMask_ = 0;
    int fixesEventBase_ = 0;
    int xinputOpcode_ = 0; ///< zero: pointer presses are not followed
    std::atomic<std::uint32_t> lastPressTime_{0};
    std::atomic<bool> hasPressed_{false};
    /// The change count of our contents, and that of the last of ours another client read with
    /// the processes that read it.
    std::atomic<std::int64_t> ourContents_{0};
    mutable std::mutex readMutex_;
    std::int64_t readContents_ = 0;
    std::vector<std::int32_t> readers_;

    std::mutex writeMutex_; ///< guards written_
    selectiontypes::WrittenContents written_;

    /// Follows CLIPBOARD's owners and serves our contents; the destructor stops its thread
    /// before anything it uses goes away.
    X11EventWatcher watcher_;
    X11SelectionOwner owner_;
};

} // namespace lq
