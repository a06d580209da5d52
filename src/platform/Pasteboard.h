#pragma once
// The general pasteboard: typed data under uniform type identifiers, and a change count that
// grows every time its contents are replaced. Callable from any thread.

#include "base/Clock.h"
#include "platform/Availability.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace lq {

/// The pasteboard types the system reads and writes.
namespace PasteboardType {
inline const QString string = QStringLiteral("public.utf8-plain-text");
inline const QString rtf = QStringLiteral("public.rtf");
inline const QString html = QStringLiteral("public.html");
inline const QString png = QStringLiteral("public.png");
inline const QString tiff = QStringLiteral("public.tiff");
} // namespace PasteboardType

class Pasteboard {
public:
    Pasteboard(const Pasteboard&) = delete;
    Pasteboard& operator=(const Pasteboard&) = delete;
    virtual ~Pasteboard() = default;

    /// Whether this desktop lets the application read and write the pasteboard at all (a Wayland
    /// compositor without a clipboard protocol for programs without windows does not).
    virtual Availability availability() const { return Availability::here(); }

    /// Grows by one whenever the contents are cleared (and so whenever an application copies).
    virtual std::int64_t changeCount() const = 0;
    /// The types on the pasteboard, in the order they were written.
    virtual QStringList types() const = 0;
    /// The types, waiting no longer than `timeout` for the contents' owner to list them; none when
    /// it did not answer in time (its contents exist but cannot be read now). Blocks: call it
    /// from a worker.
    virtual std::optional<QStringList> typesWithin(Duration timeout) const
    {
        (void)timeout;
        return types();
    }
    /// The bytes stored under `type`; none when the type is absent or its data cannot be read.
    virtual std::optional<QByteArray> data(const QString& type) const = 0;
    /// The plain-string content (the data of the plain-text type as UTF-8); none without one.
    std::optional<QString> string() const
    {
        const auto bytes = data(PasteboardType::string);
        if (!bytes) return std::nullopt;
        return QString::fromUtf8(*bytes);
    }

    /// Empties the pasteboard and takes ownership of it; returns the new change count.
    virtual std::int64_t clearContents() = 0;
    /// clearContents only while the contents are still those of `changeCount`; none, and the
    /// pasteboard left as it is, when they have changed since. Where the window system can, the
    /// check and the clear are one step there, so a copy made a moment before is never replaced
    /// (this process may learn of a change later than the window system).
    virtual std::optional<std::int64_t> clearContentsIfUnchanged(std::int64_t changeCount)
    {
        if (this->changeCount() != changeCount) return std::nullopt;
        return clearContents();
    }
    /// Adds (or replaces) the data of one type without changing the change count.
    virtual bool setData(const QByteArray& data, const QString& type) = 0;
    /// Stores `string` as the plain-text type.
    virtual bool setString(const QString& string) = 0;

    /// The bytes stored under `type`, waiting no longer than `timeout` for them. A type whose
    /// owner provides its data only when asked (a promised type) may take long or never come;
    /// data not delivered in time counts as unreadable (none). Blocks the calling thread, so call
    /// it from a worker. Implementations whose reads cannot stall may ignore the time-out.
    virtual std::optional<QByteArray> dataWithin(const QString& type, Duration timeout) const
    {
        (void)timeout;
        return data(type);
    }

    /// The process that put the current contents on the pasteboard (this process after its own
    /// clearContents); none when the contents have no known owner or the platform cannot tell.
    virtual std::optional<std::int32_t> ownerProcessIdentifier() const { return std::nullopt; }
    /// Whether ownerProcessIdentifier names the owner of every application's contents: where it
    /// does, contents without a known owner were written by a program without windows of its own
    /// (a command-line tool), never by an application the user works in.
    virtual bool identifiesOwners() const { return false; }

    /// Whether another process has read the contents this process wrote, identified by the change
    /// count clearContents returned for them: true once some data of them was read, false while
    /// unread or when the pasteboard has changed since; none when the platform cannot tell.
    virtual std::optional<bool> contentsWereRead(std::int64_t changeCount) const
    {
        (void)changeCount;
        return std::nullopt;
    }
    /// The same, counting only reads by process `reader` where the platform tells readers apart
    /// (a clipboard manager copying everything is not the application a paste went to).
    virtual std::optional<bool> contentsWereReadBy(std::int64_t changeCount, std::int32_t reader) const
    {
        (void)reader;
        return contentsWereRead(changeCount);
    }

    /// The text selected right now in any application, where the window system keeps it apart
    /// from the pasteboard (the PRIMARY selection of X11); none when nothing is selected or the
    /// platform has no such selection.
    virtual std::optional<QString> primarySelection() const { return std::nullopt; }
    /// The process whose window holds that selection; none when nobody does, the owner is not
    /// known or the platform has no such selection.
    virtual std::optional<std::int32_t> primarySelectionOwner() const { return std::nullopt; }
    /// The server time (milliseconds, wrapping at 2^32) at which PRIMARY's owner says it took the
    /// selection; none when it does not say, says CurrentTime, or the platform keeps no times.
    virtual std::optional<std::uint32_t> primarySelectionTime() const { return std::nullopt; }
    /// The server time of the last pointer button press on the display that may make or clear a
    /// selection (a paste with the middle button and wheel turns aside); none before the first one
    /// seen or where the platform keeps no times.
    virtual std::optional<std::uint32_t> lastPointerPressTime() const { return std::nullopt; }

protected:
    Pasteboard() = default;
};

} // namespace lq
