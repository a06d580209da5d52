#pragma once
// The general pasteboard on X11: the CLIPBOARD selection through Qt's clipboard.
//
// - The change count grows with every new owner of CLIPBOARD that XFixes reports (another
//   application copied, or its owner quit), and with every clearContents. Ownership changes of
//   our own clipboard window are not counted again: a restore that posts its types one by one
//   is one change, not one per type.
// - Types are the system's pasteboard types over the MIME types of X11 ("text/html" for HTML,
//   "image/png" for PNG...). Password managers mark what they copy ("x-kde-passwordManagerHint"
//   = "secret", or the pasteboard hint types themselves); such contents are listed with the
//   concealed/transient hint and are never posted again by us: writing a hint type withdraws
//   what was written since clearContents.
// - PRIMARY (the text selected right now in any application) is readable on its own.
// - The owner of the contents is the process of the window owning CLIPBOARD: its _NET_WM_PID,
//   else that of a managed window of the same X client. Contents we wrote count as read once
//   another client asked for some of their data.
//
// Qt's clipboard lives on the main thread; calls from other threads wait for the main thread.

#include "platform/Pasteboard.h"
#include "platform/linux/X11EventWatcher.h"

#include <QList>
#include <QPair>

#include <atomic>
#include <memory>
#include <mutex>

typedef struct _XDisplay Display;

namespace lq {

namespace PasteboardHint {
/// Contents a password manager copied: never shown, kept or posted again.
inline const QString concealed = QStringLiteral("org.nspasteboard.ConcealedType");
/// Contents meant to live on the pasteboard only briefly.
inline const QString transient = QStringLiteral("org.nspasteboard.TransientType");
} // namespace PasteboardHint

class X11Pasteboard final : public Pasteboard {
public:
    /// Watches CLIPBOARD on the display named by $DISPLAY; without one the change count only
    /// grows with clearContents.
    X11Pasteboard();
    ~X11Pasteboard() override;

    std::int64_t changeCount() const override;
    QStringList types() const override;
    std::optional<QByteArray> data(const QString& type) const override;
    std::optional<QString> string() const override;
    std::int64_t clearContents() override;
    bool setData(const QByteArray& data, const QString& type) override;
    bool setString(const QString& string) override;

    std::optional<std::int32_t> ownerProcessIdentifier() const override;
    std::optional<bool> contentsWereRead(std::int64_t changeCount) const override;
    std::optional<QString> primarySelection() const override;

private:
    void watched(const XEvent& event);
    void post();

    std::atomic<std::int64_t> changeCount_{1};
    /// Held while we take CLIPBOARD, so the watcher knows our window before it sees our event.
    mutable std::mutex ownerMutex_;
    unsigned long ownWindow_ = 0;
    Display* query_ = nullptr; ///< asks who owns CLIPBOARD, under ownerMutex_
    unsigned long clipboardAtom_ = 0;
    /// The bits of a resource id below its client's base (the same for every client).
    unsigned long resourceMask_ = 0;
    int fixesEventBase_ = 0;
    /// The change count of our contents, and that of the last of ours another client read (the
    /// posted data keeps a reference: the clipboard may hold it longer than we live).
    std::atomic<std::int64_t> ourContents_{0};
    std::shared_ptr<std::atomic<std::int64_t>> readContents_ = std::make_shared<std::atomic<std::int64_t>>(0);

    std::mutex writeMutex_; ///< guards the contents written since clearContents
    QList<QPair<QString, QByteArray>> written_;
    bool withheld_ = false;

    /// Last, so that its thread stops before anything it uses goes away.
    X11EventWatcher watcher_;
};

} // namespace lq
