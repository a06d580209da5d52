/*
 * Keeps the simulated clipboard as an ordered list of type and byte pairs, plus side tables for
 * promised (lazy) types and for types that can no longer be read, all behind the desktop's mutex.
 * Writers go through setData, or through clearContentsAs, which raises the change count and resets
 * the owner and the read-by-other flag; contentsWereRead answers only for the current change
 * count. Reads of lazy types charge virtual time through the desktop's spend after the lock is
 * released. PRIMARY is kept in separate fields, and each read asks its owning application, which
 * may be hung.
 */
#include "platform/sim/SimPasteboard.h"

#include "platform/sim/SimApplication.h"
#include "platform/sim/SimDesktop.h"

#include <algorithm>

namespace lq {

SimPasteboard::SimPasteboard(SimDesktop& desktop) : desktop_(desktop) {}

std::int64_t SimPasteboard::changeCount() const
{
    std::lock_guard lock(desktop_.mutex());
    return changeCount_;
}

QStringList SimPasteboard::types() const
{
    std::lock_guard lock(desktop_.mutex());
    QStringList types;
    // Types come out in insertion order, and a lazy type appears here as soon as it is promised.
    for (const auto& item : items_) types.append(item.first);
    return types;
}

std::optional<QByteArray> SimPasteboard::data(const QString& type) const { return read(type, std::nullopt); }

std::optional<QByteArray> SimPasteboard::dataWithin(const QString& type, Duration timeout) const
{
    return read(type, timeout);
}

// A lazy type blocks its reader (in virtual time, outside the lock) until its owner delivers. A
// type that never comes blocks a reader without a time-out for an hour, as a hung owner would.
std::optional<QByteArray> SimPasteboard::read(const QString& type, std::optional<Duration> timeout) const
{
    std::optional<Duration> delivery;
    QByteArray lazyData;
    {
        std::lock_guard lock(desktop_.mutex());
        // The unreadable mark is checked first, so it wins over both lazy and plain entries for
        // the same type.
        if (unreadable_.contains(type)) return std::nullopt;
        auto lazy = lazy_.constFind(type);
        // A plain type returns its stored bytes at once and costs no virtual time.
        if (lazy == lazy_.constEnd()) {
            auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& item) { return item.first == type; });
            if (it == items_.end()) return std::nullopt;
            return it->second;
        }
        // The delivery time and bytes are copied out so the lock is not held while virtual time
        // passes below.
        delivery = lazy->deliveryTime;
        lazyData = lazy->data;
    }
    const Duration never(3600);
    // Traced: delivery 2 with timeout 0.5 spends 0.5 and gives none; delivery 2 with no timeout
    // (plain data()) spends 2 and gives the bytes; no delivery and no timeout spends `never` and
    // gives none.
    if (!delivery || (timeout && *delivery > *timeout)) {
        desktop_.spend(timeout.value_or(never));
        return std::nullopt;
    }
    desktop_.spend(*delivery);
    return lazyData;
}

// A plain clear is made on behalf of the desktop's own application.
std::int64_t SimPasteboard::clearContents() { return clearContentsAs(desktop_.ownApplication().pid()); }

std::int64_t SimPasteboard::clearContentsAs(std::optional<std::int32_t> owner)
{
    std::lock_guard lock(desktop_.mutex());
    items_.clear();
    unreadable_.clear();
    lazy_.clear();
    owner_ = owner;
    readByOther_ = false;
    // The count starts at 1, so the first clear returns 2.
    return ++changeCount_;
}

std::optional<std::int32_t> SimPasteboard::ownerProcessIdentifier() const
{
    std::lock_guard lock(desktop_.mutex());
    return owner_;
}

std::optional<bool> SimPasteboard::contentsWereRead(std::int64_t changeCount) const
{
    std::lock_guard lock(desktop_.mutex());
    // A stale change count yields false rather than none; the optional is always filled here.
    return changeCount == changeCount_ && readByOther_;
}

void SimPasteboard::noteReadBy(std::int32_t reader)
{
    std::lock_guard lock(desktop_.mutex());
    // With no known owner, a read by any process counts as a read by another process.
    if (owner_ != reader) readByOther_ = true;
}

void SimPasteboard::setLazyData(const QString& type, const QByteArray& data, std::optional<Duration> deliveryTime)
{
    std::lock_guard lock(desktop_.mutex());
    // A placeholder item with empty bytes is added so that types() lists the promise; the real
    // bytes live only in lazy_, so contents() shows empty bytes for a lazy type.
    if (std::none_of(items_.begin(), items_.end(), [&](const Item& item) { return item.first == type; }))
        items_.emplace_back(type, QByteArray());
    lazy_.insert(type, Lazy{data, deliveryTime});
}

bool SimPasteboard::setData(const QByteArray& data, const QString& type)
{
    std::lock_guard lock(desktop_.mutex());
    // An empty type is refused before anything changes.
    if (type.isEmpty()) return false;
    auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& item) { return item.first == type; });
    if (it != items_.end()) it->second = data;
    else items_.emplace_back(type, data);
    // Writing a type drops any earlier promise or unreadable mark for it. The change count does
    // not grow here; only a clear raises it.
    unreadable_.remove(type);
    lazy_.remove(type);
    return true;
}

bool SimPasteboard::setString(const QString& string)
{
    // The text is stored as UTF-8 bytes under the string type.
    return setData(string.toUtf8(), PasteboardType::string);
}

void SimPasteboard::setContents(const std::vector<Item>& items, std::optional<std::int32_t> owner)
{
    std::lock_guard lock(desktop_.mutex());
    // The lock is taken here and again inside clearContentsAs and setData, so the desktop's mutex
    // must let the same thread lock it again. The change count grows once for the whole
    // replacement.
    clearContentsAs(owner);
    // The pair holds the type first and the bytes second, which is the reverse of setData's
    // argument order. Items with an empty type are dropped.
    for (const auto& item : items) setData(item.second, item.first);
}

std::vector<SimPasteboard::Item> SimPasteboard::contents() const
{
    std::lock_guard lock(desktop_.mutex());
    return items_;
}

void SimPasteboard::setUnreadable(const QString& type, bool unreadable)
{
    std::lock_guard lock(desktop_.mutex());
    if (unreadable) unreadable_.insert(type);
    else unreadable_.remove(type);
}

bool SimPasteboard::primaryOwnerAnswers() const
{
    // An owner that is not set, or a pid the desktop does not know, counts as answering at once.
    const SimApplication* owner = primaryOwner_ ? desktop_.application(*primaryOwner_) : nullptr;
    if (!owner || !owner->isHung()) return true;
    // Each ask of a hung owner costs primaryAnswerTimeout, so reading both the text and the time
    // costs it twice.
    desktop_.spend(primaryAnswerTimeout);
    return false;
}

std::optional<QString> SimPasteboard::primarySelection() const
{
    if (!primaryOwnerAnswers()) return std::nullopt;
    // The pasteboard itself is never const: the owner's fault changes it in answer to a read.
    if (primaryReadEmptiesClipboard_) const_cast<SimPasteboard*>(this)->clearContentsAs(primaryOwner_);
    // When the owner empties the clipboard on read, the owner becomes PRIMARY's owner and the
    // change count grows before the text is returned.
    return primary_;
}

std::optional<std::uint32_t> SimPasteboard::primarySelectionTime() const
{
    // The time is none whenever the owner does not answer, even when a time was recorded.
    return primaryOwnerAnswers() ? primaryTime_ : std::nullopt;
}

void SimPasteboard::setPrimarySelection(const QString& text, std::int32_t owner, std::optional<std::uint32_t> takenAt)
{
    // Taking PRIMARY leaves the clipboard contents and its change count untouched.
    primary_ = text;
    primaryOwner_ = owner;
    primaryTime_ = takenAt;
}

} // namespace lq
