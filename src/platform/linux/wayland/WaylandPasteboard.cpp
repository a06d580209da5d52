/*
 * Clipboard and PRIMARY selection over wlr data-control. The compositor's events arrive on the
 * client's dispatch thread and update the current offers, while reads and writes from other
 * threads go through client_.run, pipes and mutex_. A read asks the offer to write into a pipe and
 * reads it until a deadline; a write builds a data source from the written items and serves each
 * request on a detached thread. changeCount_ grows with each foreign clipboard selection and each
 * of our contents, and echoPending_ keeps our own selection's announcement from counting twice.
 * PRIMARY's times come from the Xwayland pasteboard when both name the same owner.
 */
#include "platform/linux/wayland/WaylandPasteboard.h"

#include "platform/linux/common/SelectionTypes.h"
#include "platform/linux/wayland/WaylandClient.h"
#include "platform/linux/wayland/WaylandPipes.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <csignal>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <thread>

namespace lq {
namespace {

using SteadyClock = std::chrono::steady_clock;

SteadyClock::time_point deadlineAfter(Duration timeout)
{
    return SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(timeout);
}

// Any two text targets count as the same item, so a request for UTF8_STRING is served from data
// stored as text/plain;charset=utf-8.
bool isTextTarget(const QByteArray& mime)
{
    return selectiontypes::typeOfTarget(QString::fromLatin1(mime)) == PasteboardType::string;
}

// The names text is offered under, so that X11 programs (through Xwayland) and Wayland ones both find it.
const QByteArrayList kTextAliases{"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING", "TEXT"};

// The user data of each listener added below is this pasteboard.
WaylandPasteboard* pasteboardOf(void* data) { return static_cast<WaylandPasteboard*>(data); }

const zwlr_data_control_offer_v1_listener kOfferListener{
    [](void* data, zwlr_data_control_offer_v1* offer, const char* mime) { pasteboardOf(data)->offerType(offer, mime); },
};

// In the protocol's event order: data_offer, selection, finished, primary_selection.
const zwlr_data_control_device_v1_listener kDeviceListener{
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) { pasteboardOf(data)->offered(offer); },
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) { pasteboardOf(data)->selected(offer, false); },
    [](void* data, zwlr_data_control_device_v1*) { pasteboardOf(data)->deviceFinished(); },
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) { pasteboardOf(data)->selected(offer, true); },
};

// In the protocol's event order: send, then cancelled.
const zwlr_data_control_source_v1_listener kSourceListener{
    [](void* data, zwlr_data_control_source_v1* source, const char* mime, std::int32_t fd) {
        pasteboardOf(data)->sourceSend(source, mime, fd);
    },
    [](void* data, zwlr_data_control_source_v1* source) { pasteboardOf(data)->sourceCancelled(source); },
};

} // namespace

WaylandPasteboard::WaylandPasteboard(WaylandClient& client, FrontWindow front, const Pasteboard* xwayland)
    : client_(client), front_(std::move(front)), xwayland_(xwayland)
{
    // A pasteboard that cannot connect keeps the client's error as its reason and binds nothing,
    // so manager_ stays null.
    if (!client_.isConnected()) {
        unavailableReason_ = client_.connectionError();
        return;
    }
    const auto global = client_.global(zwlr_data_control_manager_v1_interface.name);
    if (!global) {
        unavailableReason_ = QStringLiteral("This compositor offers no clipboard access to programs without a window "
                                            "(wlr data-control is missing): the clipboard cannot be read or written.");
        return;
    }
    // primary_selection events come only from version 2 of the manager, so primarySelection
    // answers none on an older one.
    primarySupported_ = global->version >= 2;
    // The binding runs on the dispatch thread; an empty result from run also counts as not ready.
    const bool ready = client_
                           .run([this] {
                               manager_ = static_cast<zwlr_data_control_manager_v1*>(
                                   client_.bind(&zwlr_data_control_manager_v1_interface, 2));
                               if (!manager_ || !client_.seat()) return false;
                               device_ = zwlr_data_control_manager_v1_get_data_device(manager_, client_.seat());
                               zwlr_data_control_device_v1_add_listener(device_, &kDeviceListener, this);
                               client_.roundtrip(); // the current selections arrive
                               return true;
                           })
                           .value_or(false);
    // A failed bind and a missing seat both end here, with the seat reason.
    if (!ready) unavailableReason_ = QStringLiteral("The Wayland compositor has no seat to take the clipboard of.");
}

WaylandPasteboard::~WaylandPasteboard()
{
    // Runs on the dispatch thread, so no event handler touches these objects while they are
    // destroyed; offers announced but never selected go too.
    client_.run([this] {
        for (auto& [offer, mimes] : announced_) zwlr_data_control_offer_v1_destroy(offer);
        announced_.clear();
        for (Current* current : {&clipboard_, &primary_})
            if (current->offer) zwlr_data_control_offer_v1_destroy(current->offer);
        if (source_) zwlr_data_control_source_v1_destroy(source_);
        if (device_) zwlr_data_control_device_v1_destroy(device_);
        if (manager_) zwlr_data_control_manager_v1_destroy(manager_);
        return true;
    });
}

Availability WaylandPasteboard::availability() const
{
    return unavailableReason_.isEmpty() ? Availability::here() : Availability::missing(unavailableReason_);
}

// Offers and sources created, less those destroyed in selected and sourceCancelled.
std::size_t WaylandPasteboard::liveObjects() const { return liveObjects_.load(); }

// --- The compositor's events (dispatch thread) -------------------------------------------------

void WaylandPasteboard::offered(zwlr_data_control_offer_v1* offer)
{
    // Each new offer is recorded with an empty type list, which its offer events fill before a
    // selection event names it.
    ++liveObjects_;
    announced_[offer];
    zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, this);
}

void WaylandPasteboard::offerType(zwlr_data_control_offer_v1* offer, const char* mime)
{
    // Types for an offer no longer in announced_ are dropped.
    if (const auto it = announced_.find(offer); it != announced_.end()) it->second << QString::fromUtf8(mime);
}

void WaylandPasteboard::selected(zwlr_data_control_offer_v1* offer, bool primary)
{
    Current& current = primary ? primary_ : clipboard_;
    QStringList mimes;
    // A null offer (the selection cleared) or an unknown one leaves the type list empty.
    if (const auto it = announced_.find(offer); it != announced_.end()) {
        mimes = std::move(it->second);
        announced_.erase(it);
    }
    // The previous offer of the same selection is destroyed only once the new one replaces it.
    if (current.offer) {
        zwlr_data_control_offer_v1_destroy(current.offer);
        --liveObjects_;
    }
    current.offer = offer;
    // The front window at the moment of the change is kept for primarySelectionOwner; a cleared
    // selection records none.
    const std::optional<std::uint32_t> front = offer && front_.current ? front_.current() : std::nullopt;
    {
        // Readers on other threads take mimes and frontWindow under mutex_, so both are written
        // under it.
        std::lock_guard lock(mutex_);
        current.mimes = std::move(mimes);
        current.frontWindow = front;
    }
    // A PRIMARY change never moves changeCount_ or ownership.
    if (primary) return;
    // The announcement of our own source: its clearContents counted it already.
    if (echoPending_ && source_) {
        echoPending_ = false;
        return;
    }
    // Any other clipboard selection is foreign: ownership ends and the count grows, e.g. from 5 to
    // 6.
    owning_ = false;
    ++changeCount_;
}

void WaylandPasteboard::sourceSend(zwlr_data_control_source_v1* source, const char* mime, int fd)
{
    std::shared_ptr<const Items> items;
    {
        std::lock_guard lock(mutex_);
        // Only the current source serves; a request to a replaced one finds no items and has its
        // descriptor closed. Serving the current source marks our contents as read.
        if (source == source_) {
            items = served_;
            readContents_ = ourContents_.load();
        }
    }
    std::optional<QByteArray> bytes;
    const QByteArray wanted(mime);
    for (const auto& [format, data] : items ? *items : Items()) {
        if (format == wanted || (isTextTarget(wanted) && isTextTarget(format))) {
            // The first matching item wins; a STRING request gets the stored UTF-8 converted to
            // Latin-1, and any other target gets the bytes as stored.
            bytes = wanted == "STRING" ? QString::fromUtf8(data).toLatin1() : data;
            break;
        }
    }
    if (!bytes) {
        ::close(fd);
        return;
    }
    // Written by a thread of its own: a reader that never reads costs that thread its time-out.
    std::thread([fd, bytes = *bytes] {
        // A reader gone before the end makes the write fail instead of signalling the process.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        // The write gives up at serveTimeout after the request.
        waylandpipes::writeAll(fd, bytes, deadlineAfter(serveTimeout));
    }).detach();
}

void WaylandPasteboard::sourceCancelled(zwlr_data_control_source_v1* source)
{
    // The compositor cancels a source once another selection replaces it; every cancelled source
    // is destroyed, but only the current one ends ownership.
    zwlr_data_control_source_v1_destroy(source);
    --liveObjects_;
    if (source != source_) return;
    source_ = nullptr;
    echoPending_ = false;
    owning_ = false;
}

void WaylandPasteboard::deviceFinished()
{
    // The seat went away: nothing can be read or written any more.
    zwlr_data_control_device_v1_destroy(device_);
    // A null device_ makes every later post answer none.
    device_ = nullptr;
}

// --- Reading ------------------------------------------------------------------------------------

std::int64_t WaylandPasteboard::changeCount() const { return changeCount_.load(); }

bool WaylandPasteboard::ownsClipboard() const { return owning_.load(); }

QStringList WaylandPasteboard::offeredMimes(bool primary) const
{
    std::lock_guard lock(mutex_);
    return primary ? primary_.mimes : clipboard_.mimes;
}

std::optional<QByteArray> WaylandPasteboard::ownData(const QByteArray& mime) const
{
    std::lock_guard lock(mutex_);
    // No source has been posted yet, so there are no own data to give.
    if (!served_) return std::nullopt;
    for (const auto& [format, data] : *served_)
        if (format == mime || (isTextTarget(mime) && isTextTarget(format))) return data;
    return std::nullopt;
}

QStringList WaylandPasteboard::types() const { return typesWithin(readTimeout).value_or(QStringList()); }

std::optional<QStringList> WaylandPasteboard::typesWithin(Duration timeout) const
{
    const auto deadline = deadlineAfter(timeout);
    QStringList targets;
    // While we own the clipboard, the types come from the served items; otherwise from the types
    // the offer announced.
    if (ownsClipboard()) {
        std::lock_guard lock(mutex_);
        if (served_)
            for (const auto& item : *served_) targets << QString::fromUtf8(item.first);
    } else {
        targets = offeredMimes(false);
    }
    return selectiontypes::typesOfTargets(targets, [&] {
        // The hint shares the read's deadline and is read from the clipboard offer.
        const auto hint = receive(false, selectiontypes::passwordManagerHint.toLatin1(), deadline);
        // Only the text "secret", once trimmed, marks the contents as a password.
        return hint && hint->trimmed() == "secret";
    });
}

std::optional<QByteArray> WaylandPasteboard::data(const QString& type) const { return dataWithin(type, readTimeout); }

std::optional<QByteArray> WaylandPasteboard::dataWithin(const QString& type, Duration timeout) const
{
    const auto deadline = deadlineAfter(timeout);
    // Ownership is read once, so a single read does not mix own items with a foreign offer's.
    const bool own = ownsClipboard();
    const QStringList offered = own ? QStringList() : offeredMimes(false);
    return selectiontypes::readType(type, [&](const QByteArray& target) -> std::optional<QByteArray> {
        if (own) return ownData(target);
        // Targets the offer did not announce are never asked for, and once the deadline has passed
        // the remaining targets are skipped.
        if (!offered.contains(QString::fromLatin1(target)) || SteadyClock::now() >= deadline) return std::nullopt;
        return receive(false, target, deadline);
    });
}

std::optional<QByteArray> WaylandPasteboard::receive(bool primary, const QByteArray& mime,
                                                     SteadyClock::time_point deadline) const
{
    // The write end goes to the compositor, which hands it to the selection's owner; the read end
    // is drained here on the caller's thread.
    auto pipe = waylandpipes::Pipe::open();
    if (!pipe) return std::nullopt;
    const bool asked = client_
                           .run([&] {
                               // The offer is read on the dispatch thread, where selected replaces
                               // it.
                               auto* offer = primary ? primary_.offer : clipboard_.offer;
                               if (!offer) return false;
                               zwlr_data_control_offer_v1_receive(offer, mime.constData(), pipe->write);
                               return true;
                           })
                           .value_or(false);
    pipe->closeWrite(); // the request carries its own copy of the descriptor
    if (!asked) return std::nullopt;
    // Reads what the owner writes, stopping at the deadline.
    return waylandpipes::readAll(pipe->read, deadline);
}

std::optional<QString> WaylandPasteboard::primarySelection() const
{
    if (!primarySupported_) return std::nullopt;
    const auto deadline = deadlineAfter(primaryTimeout);
    const QStringList offered = offeredMimes(true);
    const auto bytes =
        selectiontypes::readType(PasteboardType::string, [&](const QByteArray& target) -> std::optional<QByteArray> {
            if (!offered.contains(QString::fromLatin1(target)) || SteadyClock::now() >= deadline) return std::nullopt;
            return receive(true, target, deadline);
        });
    // An empty selection reads as none.
    if (!bytes || bytes->isEmpty()) return std::nullopt;
    return QString::fromUtf8(*bytes);
}

std::optional<std::int32_t> WaylandPasteboard::primarySelectionOwner() const
{
    std::optional<std::uint32_t> window;
    {
        std::lock_guard lock(mutex_);
        // No announced types means no PRIMARY to own.
        if (primary_.mimes.isEmpty()) return std::nullopt;
        window = primary_.frontWindow;
    }
    // The owner is the process of the window that was in front when PRIMARY last changed.
    if (!window || !front_.process) return std::nullopt;
    return front_.process(*window);
}

bool WaylandPasteboard::primaryIsXwaylands() const
{
    // The compositor hands an X client's PRIMARY on as its own offer, without a time: the X
    // server, whose owner it is, knows when it was taken and when the pointer was last pressed
    // on an X window (the click that clears a terminal's highlight).
    if (!xwayland_) return false;
    const std::optional<std::int32_t> owner = primarySelectionOwner();
    // PRIMARY is taken to be an X client's only when both pasteboards name the same process.
    return owner && xwayland_->primarySelectionOwner() == owner;
}

std::optional<std::uint32_t> WaylandPasteboard::primarySelectionTime() const
{
    return primaryIsXwaylands() ? xwayland_->primarySelectionTime() : std::nullopt;
}

std::optional<std::uint32_t> WaylandPasteboard::lastPointerPressTime() const
{
    return primaryIsXwaylands() ? xwayland_->lastPointerPressTime() : std::nullopt;
}

std::optional<std::int32_t> WaylandPasteboard::ownerProcessIdentifier() const
{
    // Only our own ownership can be told; data-control names no foreign owner's process.
    if (ownsClipboard()) return std::int32_t(::getpid());
    return std::nullopt;
}

std::optional<bool> WaylandPasteboard::contentsWereRead(std::int64_t changeCount) const
{
    // True only when no selection has come since our contents began and the current source has
    // served a request; e.g. contents 7 with changeCount_ at 8 reads false.
    if (changeCount != changeCount_.load() || changeCount != ourContents_.load()) return false;
    std::lock_guard lock(mutex_);
    return readContents_ == changeCount;
}

// --- Writing ------------------------------------------------------------------------------------

std::int64_t WaylandPasteboard::beginContents()
{
    {
        std::lock_guard lock(mutex_);
        // Starting new contents empties the written items, which setData then fills.
        written_.clear();
    }
    // Our contents take the new count at once, so contentsWereRead compares against it.
    const std::int64_t count = ++changeCount_;
    ourContents_ = count;
    return count;
}

std::int64_t WaylandPasteboard::clearContents()
{
    const std::int64_t count = beginContents();
    // Posting with no items written sets an empty source in place of the current selection.
    post();
    return count;
}

std::optional<std::int64_t> WaylandPasteboard::clearContentsIfUnchanged(std::int64_t changeCount)
{
    // A first check off the dispatch thread; post checks again after a round trip.
    if (changeCount_.load() != changeCount) return std::nullopt;
    return post(changeCount);
}

bool WaylandPasteboard::setData(const QByteArray& data, const QString& type)
{
    {
        std::lock_guard lock(mutex_);
        // When written_ refuses the item, no new source is posted and the call still succeeds.
        if (!written_.write(data, type)) return true;
    }
    // Each setData posts a fresh source that carries every item written so far; without a manager
    // the write still reads as done.
    return post().has_value() || !manager_;
}

bool WaylandPasteboard::setString(const QString& string) { return setData(string.toUtf8(), PasteboardType::string); }

std::optional<std::int64_t> WaylandPasteboard::post(std::optional<std::int64_t> unchangedCount)
{
    if (!manager_) return std::nullopt;
    return client_
        .run([&]() -> std::optional<std::int64_t> {
            // A device gone with its seat gives no post.
            if (!device_) return std::nullopt;
            if (unchangedCount) {
                // Announcements already on their way are counted first.
                client_.roundtrip();
                if (changeCount_.load() != *unchangedCount) return std::nullopt;
                // The count grows on the dispatch thread, so no foreign selection can slip in
                // between the check and our new contents.
                ourContents_ = ++changeCount_;
                std::lock_guard lock(mutex_);
                written_.clear(); // new contents, begun only now that they are certain
            }
            auto items = [&] {
                std::lock_guard lock(mutex_);
                return std::make_shared<const Items>(written_.items());
            }();
            // Each post makes a new source; the previous one is destroyed when the compositor
            // cancels it.
            auto* source = zwlr_data_control_manager_v1_create_data_source(manager_);
            ++liveObjects_;
            zwlr_data_control_source_v1_add_listener(source, &kSourceListener, this);
            for (const auto& [format, data] : *items) {
                // A text item is offered under every alias, so a request for UTF8_STRING or TEXT
                // finds it.
                if (isTextTarget(format)) {
                    for (const QByteArray& alias : kTextAliases) zwlr_data_control_source_v1_offer(source, alias.constData());
                } else {
                    zwlr_data_control_source_v1_offer(source, format.constData());
                }
            }
            zwlr_data_control_device_v1_set_selection(device_, source);
            {
                std::lock_guard lock(mutex_);
                served_ = std::move(items);
            }
            // The source replaced goes with its cancellation, which the compositor sends now.
            source_ = source;
            // The compositor announces our own source back as the selection; echoPending_ keeps
            // that announcement from counting as a foreign change.
            echoPending_ = true;
            owning_ = true;
            return ourContents_.load();
        })
        .value_or(std::nullopt);
}

} // namespace lq
