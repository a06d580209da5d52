/*
 * One mutex guards the queue, the end, the waiter, the handlers and the flags. cancelled_ is
 * atomic so producers can poll it without the lock. A piece or the end goes straight to a pending
 * next() when there is one; otherwise it is queued, and a drain is posted to the main thread if
 * handlers are set. Waiters are resolved, and handlers and cancel handlers run, outside the lock.
 */
#include "backend/AnswerStream.h"

#include "base/Main.h"

#include <cassert>

namespace lq {

bool AnswerChannel::yield(QString piece)
{
    std::optional<TaskCompletion<AnswerStreamItem>> waiter;
    {
        std::lock_guard lock(mutex_);
        if (end_ || isCancelled()) return false;
        // next() waits only when the queue is empty, so handing the piece to the waiter keeps the
        // order.
        if (waiter_) {
            waiter.swap(waiter_);
        } else {
            pieces_.push_back(std::move(piece));
            if (handlersSet_) scheduleDrainLocked();
            return true;
        }
    }
    waiter->resolve(AnswerStreamItem(std::move(piece)));
    return true;
}

void AnswerChannel::finish(std::optional<NetworkError> error)
{
    std::optional<TaskCompletion<AnswerStreamItem>> waiter;
    std::function<void()> cancelHandler;
    AnswerStreamEnd end{std::move(error)};
    {
        std::lock_guard lock(mutex_);
        // First call wins. Taking the cancel handler out means it can never run after the end, and
        // it is destroyed outside the lock.
        if (end_) return;
        end_ = end;
        cancelHandler.swap(cancelHandler_);
        // A cancelled stream records the end but delivers nothing.
        if (isCancelled()) return;
        if (waiter_) waiter.swap(waiter_);
        else if (handlersSet_) scheduleDrainLocked();
    }
    if (waiter) waiter->resolve(AnswerStreamItem(std::move(end)));
}

Task<AnswerStreamItem> AnswerChannel::next()
{
    std::lock_guard lock(mutex_);
    // One consumption style per stream, and at most one pending next().
    assert(!handlersSet_ && !waiter_);
    // A cancelled stream reads as a normal end, with no error.
    if (isCancelled()) return Task<AnswerStreamItem>::fromValue(AnswerStreamItem(AnswerStreamEnd{}));
    if (!pieces_.empty()) {
        QString piece = std::move(pieces_.front());
        pieces_.pop_front();
        return Task<AnswerStreamItem>::fromValue(AnswerStreamItem(std::move(piece)));
    }
    // end_ is never cleared, so every call after the end returns it again.
    if (end_) return Task<AnswerStreamItem>::fromValue(AnswerStreamItem(*end_));
    waiter_.emplace();
    return waiter_->task();
}

void AnswerChannel::setHandlers(PieceHandler onPiece, EndHandler onEnd)
{
    std::lock_guard lock(mutex_);
    assert(!handlersSet_ && !waiter_);
    onPiece_ = std::move(onPiece);
    onEnd_ = std::move(onEnd);
    handlersSet_ = true;
    // Pieces and an end that arrived before the handlers were set are drained too.
    if (!pieces_.empty() || end_) scheduleDrainLocked();
}

void AnswerChannel::cancel()
{
    std::optional<TaskCompletion<AnswerStreamItem>> waiter;
    PieceHandler onPiece;
    EndHandler onEnd;
    std::function<void()> cancelHandler;
    {
        std::lock_guard lock(mutex_);
        if (isCancelled()) return;
        cancelHandler.swap(cancelHandler_);
        // The release store pairs with the acquire load in isCancelled.
        cancelled_.store(true, std::memory_order_release);
        pieces_.clear();
        waiter.swap(waiter_);
        // Handlers often capture their owner; let them go now (outside the lock).
        onPiece.swap(onPiece_);
        onEnd.swap(onEnd_);
    }
    if (waiter) waiter->resolve(AnswerStreamItem(AnswerStreamEnd{}));
    if (cancelHandler) cancelHandler();
}

// Runs the handler at once, outside the lock, when the stream is already cancelled; it is ignored
// once the stream has ended.
void AnswerChannel::setCancelHandler(std::function<void()> handler)
{
    {
        std::lock_guard lock(mutex_);
        if (end_) return;
        if (!isCancelled()) {
            cancelHandler_ = std::move(handler);
            return;
        }
    }
    handler();
}

void AnswerChannel::scheduleDrainLocked()
{
    // Several yields before the main thread runs share one posted drain.
    if (drainPosted_) return;
    drainPosted_ = true;
    // shared_from_this keeps the channel alive until the drain runs, even when the consumer's
    // handle is gone, so the channel must be owned by a shared_ptr.
    Main::post([self = shared_from_this()] { self->drainOnMain(); });
}

void AnswerChannel::drainOnMain()
{
    std::deque<QString> pieces;
    std::optional<AnswerStreamEnd> end;
    PieceHandler onPiece;
    EndHandler onEnd;
    {
        std::lock_guard lock(mutex_);
        drainPosted_ = false;
        if (isCancelled()) return;
        pieces.swap(pieces_);
        onPiece = onPiece_;
        onEnd = onEnd_;
        // endDelivered_ makes sure the end is delivered once; the handlers are released with it.
        if (end_ && !endDelivered_) {
            end = end_;
            endDelivered_ = true;
            onPiece_ = nullptr;
            onEnd_ = nullptr;
        }
    }
    // A handler may cancel the stream (or drop its handle): stop delivering at once.
    for (const QString& piece : pieces) {
        if (isCancelled()) return;
        if (onPiece) onPiece(piece);
    }
    if (end && !isCancelled() && onEnd) onEnd(end->error);
}

AnswerStream& AnswerStream::operator=(AnswerStream&& other) noexcept
{
    if (this != &other) {
        // Cancels the stream this handle held before taking the other one; self-assignment does
        // nothing.
        cancel();
        channel_ = std::move(other.channel_);
    }
    return *this;
}

} // namespace lq
