#include "backend/AnswerStreamReader.h"

#include "backend/AnswerLine.h"
#include "base/ComponentLog.h"
#include "base/Log.h"

#include <utility>

namespace lq {

namespace {
constexpr auto streamLog = &componentLog<"API">;
} // namespace

AnswerStreamReader::AnswerStreamReader(std::shared_ptr<AnswerChannel> channel, BackendPlace backend)
    : channel_(std::move(channel)), backend_(std::move(backend))
{
}

ReadStep AnswerStreamReader::onHead(std::optional<int> statusCode)
{
    if (phase_ != Phase::connecting) return ReadStep::stop;
    if (!statusCode) {
        end(NetworkError::serverError(0, std::nullopt));
        return ReadStep::stop;
    }
    status_ = *statusCode;
    if (status_ == 401 && onUnauthorized) {
        // The stream is not ended here: whoever took it over ends it.
        phase_ = Phase::ended;
        std::exchange(onUnauthorized, {})();
        return ReadStep::stop;
    }
    phase_ = status_ == 200 ? Phase::streaming : Phase::readingErrorBody;
    return ReadStep::proceed;
}

ReadStep AnswerStreamReader::onBytes(QByteArrayView bytes)
{
    switch (phase_) {
    case Phase::readingErrorBody: {
        const qsizetype room = kErrorBodyCap + 1 - errorBody_.size();
        errorBody_.append(bytes.first(std::min(room, bytes.size())));
        if (errorBody_.size() <= kErrorBodyCap) return ReadStep::proceed;
        // Enough to find the server's message: the rest of a huge error body is never read.
        end(NetworkError::fromHTTPResponse(status_, errorBody_));
        return ReadStep::stop;
    }
    case Phase::streaming:
        if (lines_.feed(bytes, [this](QByteArrayView line) { return readLine(line); })) return ReadStep::proceed;
        if (lines_.overflowed()) end(NetworkError::fromURLError(TransportError::url(URLErrorCode::badServerResponse)));
        return ReadStep::stop;
    case Phase::connecting:
    case Phase::ended: return ReadStep::stop;
    }
    return ReadStep::stop;
}

void AnswerStreamReader::onEnd(const std::optional<TransportError>& error)
{
    if (phase_ == Phase::ended) return;
    if (error) {
        // Our own cancellation is a quiet end, not a failure.
        if (channel_->isCancelled() || error->isURLError(URLErrorCode::cancelled)) end();
        else end(NetworkError::fromURLError(*error, backend_));
        return;
    }
    switch (phase_) {
    case Phase::readingErrorBody: end(NetworkError::fromHTTPResponse(status_, errorBody_)); return;
    case Phase::streaming:
        if (lines_.finish([this](QByteArrayView line) { return readLine(line); })) {
            // The body arrived whole (a cut one reports a transport error above), so what came
            // stands as the answer; a server that forgets "[DONE]" is worth a line in the log.
            streamLog().notice(QStringLiteral("Answer stream ended without [DONE]"));
            end();
        }
        return;
    case Phase::connecting: end(NetworkError::serverError(0, std::nullopt)); return;
    case Phase::ended: return;
    }
}

// False once the stream has ended (by "[DONE]" or cancellation): nothing more is read.
bool AnswerStreamReader::readLine(QByteArrayView line)
{
    if (channel_->isCancelled()) {
        end();
        return false;
    }
    const AnswerLine parsed = AnswerLine::parse(line);
    switch (parsed.kind) {
    case AnswerLine::Kind::skip: return true;
    case AnswerLine::Kind::done: end(); return false;
    case AnswerLine::Kind::piece: channel_->yield(parsed.piece); return true;
    case AnswerLine::Kind::error: end(NetworkError::serverError(200, parsed.message)); return false;
    }
    return true;
}

void AnswerStreamReader::end(std::optional<NetworkError> error)
{
    phase_ = Phase::ended;
    channel_->finish(std::move(error));
}

HttpStreamHandlers AnswerStreamReader::handlers(std::shared_ptr<AnswerStreamReader> reader)
{
    HttpStreamHandlers handlers;
    handlers.onHead = [reader](std::optional<int> status) { return reader->onHead(status); };
    handlers.onBytes = [reader](QByteArrayView bytes) { return reader->onBytes(bytes); };
    handlers.onEnd = [reader](const std::optional<TransportError>& error) { reader->onEnd(error); };
    return handlers;
}

} // namespace lq
