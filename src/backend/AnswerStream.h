#pragma once
// The answer to an explain or page request as it arrives: pieces of text to append in order,
// then an end that is normal or carries a NetworkError. The buffer is unbounded, so the producer
// never waits for the consumer and nothing is dropped.
//
// The consumer reads either by awaiting next() or through callbacks on the main thread (one
// style per stream). Cancelling, or destroying the handle, stops the transfer at once; a
// cancelled stream ends without an error and delivers nothing more.

#include "backend/NetworkError.h"
#include "base/Task.h"

#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace lq {

struct AnswerStreamEnd {
    std::optional<NetworkError> error; // none: the answer is complete (or was cancelled)
    friend bool operator==(const AnswerStreamEnd&, const AnswerStreamEnd&) = default;
};

/// One step of the stream: the next piece of text, or the end.
using AnswerStreamItem = std::variant<QString, AnswerStreamEnd>;

/// The shared state between the producer (any thread) and the consumer. Producers use it
/// directly; consumers hold an AnswerStream.
class AnswerChannel : public std::enable_shared_from_this<AnswerChannel> {
public:
    using PieceHandler = std::function<void(const QString&)>;
    using EndHandler = std::function<void(const std::optional<NetworkError>&)>;

    // Producer side (any thread).

    /// Hands on a piece; false once the stream has ended or was cancelled.
    bool yield(QString piece);
    /// Ends the stream (first call wins).
    void finish(std::optional<NetworkError> error = std::nullopt);
    /// Whether the consumer cancelled; cheap enough to ask for every line.
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    /// What the consumer's cancel does to the producer (close its connection); runs at once when
    /// the stream is already cancelled. Dropped once the stream has ended.
    void setCancelHandler(std::function<void()> handler);

    // Consumer side.

    Task<AnswerStreamItem> next();
    void setHandlers(PieceHandler onPiece, EndHandler onEnd);
    void cancel();

private:
    void scheduleDrainLocked();
    void drainOnMain();

    mutable std::mutex mutex_;
    std::deque<QString> pieces_;
    std::optional<AnswerStreamEnd> end_;
    std::atomic<bool> cancelled_ = false;
    std::optional<TaskCompletion<AnswerStreamItem>> waiter_;
    PieceHandler onPiece_;
    EndHandler onEnd_;
    bool handlersSet_ = false;
    bool drainPosted_ = false;
    bool endDelivered_ = false;
    std::function<void()> cancelHandler_;
};

/// The consumer's handle; move-only. Destroying it cancels the stream.
class AnswerStream {
public:
    AnswerStream() = default;
    explicit AnswerStream(std::shared_ptr<AnswerChannel> channel) : channel_(std::move(channel)) {}
    AnswerStream(AnswerStream&&) noexcept = default;
    AnswerStream& operator=(AnswerStream&& other) noexcept;
    AnswerStream(const AnswerStream&) = delete;
    AnswerStream& operator=(const AnswerStream&) = delete;
    ~AnswerStream() { cancel(); }

    bool isValid() const { return channel_ != nullptr; }

    /// The next piece or the end; after the end every call yields the end again. One call at a
    /// time: await each before asking for the next.
    Task<AnswerStreamItem> next() { return channel_->next(); }

    /// Delivers the pieces and then the end on the main thread, in order, each once. Pieces that
    /// arrived before this call are delivered too.
    void onEvents(AnswerChannel::PieceHandler onPiece, AnswerChannel::EndHandler onEnd)
    {
        channel_->setHandlers(std::move(onPiece), std::move(onEnd));
    }

    /// Stops the transfer; nothing further is delivered. Idempotent.
    void cancel()
    {
        if (channel_) channel_->cancel();
    }

private:
    std::shared_ptr<AnswerChannel> channel_;
};

} // namespace lq
