#pragma once
// The simulated general pasteboard. Applications of the sim write to it on Command+C and read it
// on Command+V; tests put contents on it and read them back.

#include "platform/Pasteboard.h"

#include <QHash>
#include <QSet>

#include <utility>
#include <vector>

namespace lq {

class SimDesktop;

class SimPasteboard final : public Pasteboard {
public:
    explicit SimPasteboard(SimDesktop& desktop);

    std::int64_t changeCount() const override;
    QStringList types() const override;
    std::optional<QByteArray> data(const QString& type) const override;
    std::int64_t clearContents() override;
    bool setData(const QByteArray& data, const QString& type) override;
    bool setString(const QString& string) override;
    /// A lazy type costs its delivery time (blocking the calling worker); one that is not
    /// delivered within `timeout` costs the time-out and reads as none.
    std::optional<QByteArray> dataWithin(const QString& type, Duration timeout) const override;
    std::optional<std::int32_t> ownerProcessIdentifier() const override;
    bool identifiesOwners() const override { return true; }
    std::optional<bool> contentsWereRead(std::int64_t changeCount) const override;
    /// PRIMARY's text and time are asked of its owner: a hung one costs the time-out of each ask
    /// (the window system's owner stays known without it).
    std::optional<QString> primarySelection() const override;
    std::optional<std::int32_t> primarySelectionOwner() const override { return primaryOwner_; }
    std::optional<std::uint32_t> primarySelectionTime() const override;
    /// How long an ask of PRIMARY's owner waits for its answer, as on X11.
    static constexpr Duration primaryAnswerTimeout{0.5};
    std::optional<std::uint32_t> lastPointerPressTime() const override { return lastPress_; }

    // --- Scripting --------------------------------------------------------------------------
    using Item = std::pair<QString, QByteArray>;
    /// Replaces the contents (as a copy by another application would: the change count grows).
    /// `owner` is the writing process; none for a program the desktop does not know.
    void setContents(const std::vector<Item>& items, std::optional<std::int32_t> owner = std::nullopt);
    /// Empties the pasteboard on behalf of process `owner` (an application copying).
    std::int64_t clearContentsAs(std::optional<std::int32_t> owner);
    /// Process `reader` reads the contents (an application pasting); reads by the owner itself
    /// do not count as "read by another process".
    void noteReadBy(std::int32_t reader);
    /// Adds a promised type: listed at once, its bytes delivered only `deliveryTime` after a
    /// read asks for them (none: never). Plain `data()` waits for it however long it takes.
    void setLazyData(const QString& type, const QByteArray& data, std::optional<Duration> deliveryTime);
    std::vector<Item> contents() const;
    /// Data of `type` can no longer be read (a promise its owner cannot keep); it stays listed.
    void setUnreadable(const QString& type, bool unreadable = true);
    /// Process `owner` takes PRIMARY with `text`, saying it did so at server time `takenAt`
    /// (none: it does not say).
    void setPrimarySelection(const QString& text, std::int32_t owner, std::optional<std::uint32_t> takenAt);
    /// PRIMARY's owner empties the clipboard (taking it for itself) whenever PRIMARY is read, as
    /// AbiWord does.
    void setPrimaryReadEmptiesClipboard(bool empties) { primaryReadEmptiesClipboard_ = empties; }
    /// The last pointer button press went down at server time `time` (none: no press seen yet).
    void setLastPointerPressTime(std::optional<std::uint32_t> time) { lastPress_ = time; }

private:
    struct Lazy {
        QByteArray data;
        std::optional<Duration> deliveryTime;
    };
    std::optional<QByteArray> read(const QString& type, std::optional<Duration> timeout) const;
    /// Whether PRIMARY's owner answers an ask; a hung one has cost the time-out when it does not.
    bool primaryOwnerAnswers() const;

    SimDesktop& desktop_;
    std::int64_t changeCount_ = 1;
    std::optional<std::int32_t> owner_;
    bool readByOther_ = false;
    QHash<QString, Lazy> lazy_;
    std::vector<Item> items_;
    QSet<QString> unreadable_;
    std::optional<QString> primary_;
    std::optional<std::int32_t> primaryOwner_;
    std::optional<std::uint32_t> primaryTime_;
    std::optional<std::uint32_t> lastPress_;
    bool primaryReadEmptiesClipboard_ = false;
};

} // namespace lq
