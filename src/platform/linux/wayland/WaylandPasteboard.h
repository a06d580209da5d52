#pragma once
// The general pasteboard on a wlroots compositor (sway) or KDE Plasma 5.27: CLIPBOARD and PRIMARY
// through wlr data-control (zwlr_data_control_manager_v1, version 2 for PRIMARY), on our own
// surface-less client, with the promises of the X11 pasteboard:
//
// - The types offered are known from the compositor's announcement, so listing them never waits
//   on the owner. Data is asked of the owner through a pipe the caller reads, bounded by its
//   time-out: a hung owner (a stopped client) costs that read its time-out and nothing else, and
//   the dispatch thread never waits on it.
// - Our own contents are a data-control source; each paste into another application is written
//   by a thread of its own, so a reader that stops reading holds up nobody.
// - The change count grows with every new selection the compositor announces and with every
//   clearContents; the announcement of a source of our own is not counted again.
// - A conditional clear first lets the compositor's pending announcements arrive (a roundtrip)
//   and then sets our source only while the count is unchanged: data-control has no conditional
//   set, so a copy made in the moment between the two is the one case left to chance.
// - Data-control does not name the client behind a selection. Contents are ours (this process)
//   or of no known owner; PRIMARY is taken to be the front window's, when it changed while that
//   window was active: only the focused client can set a selection, unless another
//   data-control client does.
// - ext-data-control-v1 is not supported: Debian 12's compositors do not offer it.
//
// Callable from any thread; reads block their caller up to their time-out (call them on a worker).

#include "platform/Availability.h"
#include "platform/Pasteboard.h"
#include "platform/linux/common/SelectionTypes.h"

#include <QList>
#include <QPair>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

namespace lq {

class WaylandClient;

class WaylandPasteboard final : public Pasteboard {
public:
    /// How long types(), data() and string() wait for the owner.
    static constexpr Duration readTimeout = Duration(1.0);
    /// How long primarySelection() waits for the owner of PRIMARY.
    static constexpr Duration primaryTimeout = Duration(0.5);
    /// How long the writer of one paste waits for its reader.
    static constexpr Duration serveTimeout = Duration(5.0);

    /// The window in front, asked on the dispatch thread when a selection changes (no blocking
    /// call), and the process of a window, asked when the owner of PRIMARY is.
    struct FrontWindow {
        std::function<std::optional<std::uint32_t>()> current;
        std::function<std::optional<std::int32_t>(std::uint32_t)> process;
    };

    /// `xwayland`, when given, is the X server's selections beside the compositor's: a PRIMARY an
    /// X client owns there is timed by it, as on X11.
    explicit WaylandPasteboard(WaylandClient& client, FrontWindow front = {}, const Pasteboard* xwayland = nullptr);
    ~WaylandPasteboard() override;

    /// Missing without a compositor or without data-control, with the reason.
    Availability availability() const override;

    std::int64_t changeCount() const override;
    QStringList types() const override;
    std::optional<QStringList> typesWithin(Duration timeout) const override;
    std::optional<QByteArray> data(const QString& type) const override;
    std::optional<QByteArray> dataWithin(const QString& type, Duration timeout) const override;
    std::int64_t clearContents() override;
    std::optional<std::int64_t> clearContentsIfUnchanged(std::int64_t changeCount) override;
    bool setData(const QByteArray& data, const QString& type) override;
    bool setString(const QString& string) override;
    std::optional<std::int32_t> ownerProcessIdentifier() const override;
    std::optional<bool> contentsWereRead(std::int64_t changeCount) const override;
    std::optional<QString> primarySelection() const override;
    std::optional<std::int32_t> primarySelectionOwner() const override;
    /// Known only for a PRIMARY that an X client owns on Xwayland: the X server's times.
    std::optional<std::uint32_t> primarySelectionTime() const override;
    std::optional<std::uint32_t> lastPointerPressTime() const override;

    /// The data-control objects alive now (offers and sources): at most a few, however many
    /// reads and writes were made.
    std::size_t liveObjects() const;

    // The compositor's events, on the dispatch thread.
    void offered(zwlr_data_control_offer_v1* offer);
    void offerType(zwlr_data_control_offer_v1* offer, const char* mime);
    void selected(zwlr_data_control_offer_v1* offer, bool primary);
    void sourceSend(zwlr_data_control_source_v1* source, const char* mime, int fd);
    void sourceCancelled(zwlr_data_control_source_v1* source);
    void deviceFinished();

private:
    using Items = selectiontypes::WrittenContents::Items; ///< MIME type, bytes
    struct Current {
        zwlr_data_control_offer_v1* offer = nullptr; ///< dispatch thread only
        QStringList mimes;                           ///< under mutex_
        std::optional<std::uint32_t> frontWindow;    ///< under mutex_
    };

    /// Sets a source with the contents written so far, unless `unchangedCount` is given and the
    /// count moved away from it. The count of the contents set; none when nothing was set.
    std::optional<std::int64_t> post(std::optional<std::int64_t> unchangedCount = std::nullopt);
    std::int64_t beginContents();
    bool ownsClipboard() const;
    std::optional<QByteArray> ownData(const QByteArray& mime) const;
    /// Asks the owner of a selection for `mime` and reads the answer until `deadline`.
    std::optional<QByteArray> receive(bool primary, const QByteArray& mime,
                                      std::chrono::steady_clock::time_point deadline) const;
    QStringList offeredMimes(bool primary) const;

    /// Whether PRIMARY is the one an X client of the same process owns on Xwayland.
    bool primaryIsXwaylands() const;

    WaylandClient& client_;
    FrontWindow front_;
    const Pasteboard* xwayland_ = nullptr;
    QString unavailableReason_;
    bool primarySupported_ = false;
    // Dispatch thread only.
    zwlr_data_control_manager_v1* manager_ = nullptr;
    zwlr_data_control_device_v1* device_ = nullptr;
    std::map<zwlr_data_control_offer_v1*, QStringList> announced_; ///< offers not yet selected
    zwlr_data_control_source_v1* source_ = nullptr;                ///< our current source
    bool echoPending_ = false; ///< our source was set and its announcement has not come back

    mutable std::mutex mutex_;
    Current clipboard_;
    Current primary_;
    std::atomic<std::int64_t> changeCount_{1};
    std::atomic<std::int64_t> ourContents_{0};
    std::atomic<bool> owning_{false}; ///< our source is the clipboard's
    std::int64_t readContents_ = 0;   ///< under mutex_
    selectiontypes::WrittenContents written_; ///< under mutex_
    std::shared_ptr<const Items> served_; ///< under mutex_: what our source answers
    std::atomic<std::size_t> liveObjects_{0};
    std::shared_ptr<std::atomic<int>> writers_ = std::make_shared<std::atomic<int>>(0);
};

} // namespace lq
