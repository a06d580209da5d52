#include "platform/linux/x11/X11Pasteboard.h"

#include "platform/linux/common/SelectionTypes.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11Properties.h"
#include "platform/linux/x11/X11SelectionTransfer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>

namespace lq {
namespace {

using SteadyClock = std::chrono::steady_clock;

Duration left(SteadyClock::time_point deadline)
{
    return std::chrono::duration<double>(deadline - SteadyClock::now());
}

SteadyClock::time_point deadlineAfter(Duration timeout)
{
    return SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(timeout);
}

} // namespace

X11Pasteboard::X11Pasteboard()
    : owner_(watcher_, "CLIPBOARD",
             [this](std::int64_t contents, std::optional<std::int32_t> reader) { noteRead(contents, reader); })
{
    Display* display = watcher_.display();
    if (!display) return;
    query_ = openX11Display(nullptr);
    int errorBase = 0;
    if (query_ && XFixesQueryExtension(display, &fixesEventBase_, &errorBase)) {
        clipboardAtom_ = XInternAtom(query_, "CLIPBOARD", False);
        primaryAtom_ = XA_PRIMARY;
        resourceMask_ = x11props::resourceIdMask();
        changeTime_ = currentServerTime();
        XFixesSelectSelectionInput(display, DefaultRootWindow(display), XInternAtom(display, "CLIPBOARD", False),
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                                       | XFixesSelectionClientCloseNotifyMask);
    }
    followPointerPresses(display);
    watcher_.start([this](const XEvent& event) {
        if (!owner_.handle(event)) watched(event);
    });
}

unsigned long X11Pasteboard::currentServerTime() const
{
    std::lock_guard lock(queryMutex_);
    const Window probe = XCreateSimpleWindow(query_, DefaultRootWindow(query_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(query_, probe, PropertyChangeMask);
    const unsigned long time = x11props::serverTime(query_, probe);
    XDestroyWindow(query_, probe);
    XFlush(query_);
    return time;
}

X11Pasteboard::~X11Pasteboard()
{
    owner_.handOver();
    watcher_.stop();
    if (query_) closeX11Display(query_);
}

void X11Pasteboard::followPointerPresses(Display* display)
{
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 1; // raw events reach a client that selected them on masters from 2.1 on
    if (!XQueryExtension(display, "XInputExtension", &xinputOpcode_, &event, &error)
        || XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        xinputOpcode_ = 0;
        return;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
}

void X11Pasteboard::watched(const XEvent& event)
{
    if (xinputOpcode_ && event.type == GenericEvent && event.xcookie.extension == xinputOpcode_) {
        XGenericEventCookie cookie = event.xcookie;
        if (cookie.evtype != XI_RawButtonPress || !XGetEventData(watcher_.display(), &cookie)) return;
        const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
        // The middle button pastes PRIMARY and buttons 4 to 7 are wheel turns: none makes or
        // clears a selection.
        if (raw->detail != 2 && (raw->detail < 4 || raw->detail > 7)) {
            lastPressTime_.store(static_cast<std::uint32_t>(raw->time));
            hasPressed_.store(true);
        }
        XFreeEventData(watcher_.display(), &cookie);
        return;
    }
    if (!fixesEventBase_ || event.type != fixesEventBase_ + XFixesSelectionNotify) return;
    const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
    // Our own window taking CLIPBOARD again is the restore clearContents already counted.
    if (notify.subtype == XFixesSetSelectionOwnerNotify && notify.owner != 0 && notify.owner == owner_.window()) return;
    std::lock_guard lock(changeMutex_);
    ++changeCount_;
    changeTime_ = notify.selection_timestamp;
}

std::int64_t X11Pasteboard::changeCount() const { return changeCount_.load(); }

bool X11Pasteboard::hasClipboardOwner() const
{
    std::lock_guard lock(queryMutex_);
    return query_ && clipboardAtom_ && XGetSelectionOwner(query_, clipboardAtom_) != None;
}

bool X11Pasteboard::ownsClipboard() const
{
    std::lock_guard lock(queryMutex_);
    return query_ && clipboardAtom_ && owner_.isValid() && XGetSelectionOwner(query_, clipboardAtom_) == owner_.window();
}

QStringList X11Pasteboard::types() const { return typesWithin(readTimeout).value_or(QStringList()); }

std::optional<QStringList> X11Pasteboard::typesWithin(Duration timeout) const
{
    const auto deadline = deadlineAfter(timeout);
    QStringList targets;
    if (ownsClipboard()) {
        for (const QByteArray& target : owner_.ownTargets()) targets << QString::fromUtf8(target);
    } else if (auto offered = x11selection::targets("CLIPBOARD", timeout)) {
        targets = *offered;
    } else if (hasClipboardOwner()) {
        return std::nullopt; // an owner that does not answer (or refuses to list its types)
    }
    return selectiontypes::typesOfTargets(targets, [&] {
        const auto hint = dataWithin(PasteboardHint::concealed, left(deadline));
        return hint && hint->trimmed() == "secret";
    });
}

std::optional<QByteArray> X11Pasteboard::data(const QString& type) const { return dataWithin(type, readTimeout); }

std::optional<QByteArray> X11Pasteboard::dataWithin(const QString& type, Duration timeout) const
{
    const auto deadline = deadlineAfter(timeout);
    const bool own = ownsClipboard();
    return selectiontypes::readType(type, [&](const QByteArray& target) -> std::optional<QByteArray> {
        if (own) return owner_.ownData(target);
        if (left(deadline).count() <= 0) return std::nullopt;
        auto converted = x11selection::convert("CLIPBOARD", target.constData(), left(deadline));
        if (!converted) return std::nullopt;
        return std::move(converted->bytes);
    });
}

std::optional<QString> X11Pasteboard::primarySelection() const
{
    const auto deadline = deadlineAfter(primaryTimeout);
    for (const char* target : {"UTF8_STRING", "STRING"}) {
        if (left(deadline).count() <= 0) break;
        const auto converted = x11selection::convert("PRIMARY", target, left(deadline));
        if (!converted) continue;
        if (converted->bytes.isEmpty()) return std::nullopt;
        if (qstrcmp(target, "STRING") == 0) return QString::fromLatin1(converted->bytes);
        return QString::fromUtf8(converted->bytes);
    }
    return std::nullopt;
}

std::optional<std::int32_t> X11Pasteboard::primarySelectionOwner() const { return selectionOwnerProcess(primaryAtom_); }

std::optional<std::uint32_t> X11Pasteboard::primarySelectionTime() const
{
    const auto converted = x11selection::convert("PRIMARY", "TIMESTAMP", primaryTimeout);
    if (!converted || converted->format != 32 || converted->bytes.size() < qsizetype(sizeof(std::uint32_t)))
        return std::nullopt;
    std::uint32_t taken = 0;
    std::memcpy(&taken, converted->bytes.constData(), sizeof taken);
    if (taken == CurrentTime) return std::nullopt;
    return taken;
}

std::optional<std::uint32_t> X11Pasteboard::lastPointerPressTime() const
{
    if (!hasPressed_.load()) return std::nullopt;
    return lastPressTime_.load();
}

std::int64_t X11Pasteboard::clearContents()
{
    const std::int64_t count = [&] {
        std::lock_guard lock(changeMutex_);
        return beginContents();
    }();
    if (post()) noteOwnedSince(count);
    return count;
}

std::optional<std::int64_t> X11Pasteboard::clearContentsIfUnchanged(std::int64_t changeCount)
{
    std::int64_t count = 0;
    unsigned long since = 0;
    {
        std::lock_guard lock(changeMutex_);
        if (changeCount_.load() != changeCount) return std::nullopt;
        since = changeTime_;
        count = beginContents();
    }
    // Without a known time only the count could be checked, as on any other pasteboard.
    const bool owned = since != 0 ? post(since) : post();
    if (!owned && owner_.isValid()) return std::nullopt;
    noteOwnedSince(count);
    return count;
}

std::int64_t X11Pasteboard::beginContents()
{
    {
        std::lock_guard lock(writeMutex_);
        written_.clear();
    }
    const std::int64_t count = ++changeCount_;
    ourContents_ = count;
    changeTime_ = 0;
    return count;
}

void X11Pasteboard::noteOwnedSince(std::int64_t count)
{
    std::lock_guard lock(changeMutex_);
    if (changeCount_.load() == count && owner_.ownedContents() == count) changeTime_ = owner_.ownedSince();
}

std::optional<std::int32_t> X11Pasteboard::ownerProcessIdentifier() const { return selectionOwnerProcess(clipboardAtom_); }

bool X11Pasteboard::identifiesOwners() const { return query_ != nullptr && resourceMask_ != 0; }

std::optional<std::int32_t> X11Pasteboard::selectionOwnerProcess(unsigned long selection) const
{
    std::lock_guard lock(queryMutex_);
    if (!query_ || !selection) return std::nullopt;
    const Window owner = XGetSelectionOwner(query_, selection);
    if (owner == None) return std::nullopt;
    if (owner == owner_.window()) return std::int32_t(::getpid());
    const x11props::IgnoringErrors ignoring(query_); // the owner's windows may be gone meanwhile
    return x11props::clientPid(query_, owner, resourceMask_);
}

std::optional<bool> X11Pasteboard::contentsWereRead(std::int64_t changeCount) const
{
    if (changeCount != changeCount_.load() || changeCount != ourContents_.load()) return false;
    std::lock_guard lock(readMutex_);
    return readContents_ == changeCount;
}

std::optional<bool> X11Pasteboard::contentsWereReadBy(std::int64_t changeCount, std::int32_t reader) const
{
    if (changeCount != changeCount_.load() || changeCount != ourContents_.load()) return false;
    std::lock_guard lock(readMutex_);
    return readContents_ == changeCount && std::find(readers_.begin(), readers_.end(), reader) != readers_.end();
}

void X11Pasteboard::noteRead(std::int64_t contents, std::optional<std::int32_t> reader)
{
    std::lock_guard lock(readMutex_);
    if (readContents_ != contents) readers_.clear();
    readContents_ = contents;
    if (reader) readers_.push_back(*reader);
}

bool X11Pasteboard::setData(const QByteArray& data, const QString& type)
{
    {
        std::lock_guard lock(writeMutex_);
        if (!written_.write(data, type)) return true;
    }
    post();
    return true;
}

bool X11Pasteboard::setString(const QString& string) { return setData(string.toUtf8(), PasteboardType::string); }

bool X11Pasteboard::post(std::optional<unsigned long> unchangedSince)
{
    std::vector<X11SelectionOwner::Item> items;
    {
        std::lock_guard lock(writeMutex_);
        for (const auto& [target, bytes] : written_.items()) items.emplace_back(target, bytes);
    }
    return owner_.own(std::move(items), ourContents_.load(), unchangedSince);
}

} // namespace lq
