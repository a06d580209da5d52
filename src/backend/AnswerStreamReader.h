#pragma once
// The producer behind an answer stream: reads the HTTP response of an explain or page request as
// it arrives (on the network thread) and feeds the stream. Status 200: one piece per "data: "
// line, "[DONE]" ends the answer, the end of the body without it ends it too, and an "error"
// object ends it with serverError(200, its message). Any other status:
// the error body is read up to 10,001 bytes and the stream ends with the status's NetworkError.
// A line longer than 1 MB ends the stream as a response that could not be read.
// Transport failures end it with NetworkError::fromURLError; cancellation ends it quietly.

#include "backend/AnswerStream.h"
#include "net/HttpTransport.h"
#include "backend/StreamLineSplitter.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

namespace lq {

class AnswerStreamReader {
public:
    static constexpr qsizetype kErrorBodyCap = 10'000; // reading stops once the buffer holds more

    /// `backend`: where the request went, told in the message of a transfer that failed.
    explicit AnswerStreamReader(std::shared_ptr<AnswerChannel> channel, BackendPlace backend = {});

    ReadStep onHead(std::optional<int> statusCode);
    ReadStep onBytes(QByteArrayView bytes);
    void onEnd(const std::optional<TransportError>& error);

    /// Called (on the network thread) instead of ending the stream when the response is a 401;
    /// it takes the stream over (registers the device again and sends anew). Once at most.
    std::function<void()> onUnauthorized;

    /// Transport handlers that drive `reader`.
    static HttpStreamHandlers handlers(std::shared_ptr<AnswerStreamReader> reader);

private:
    enum class Phase { connecting, readingErrorBody, streaming, ended };

    bool readLine(QByteArrayView line);
    void end(std::optional<NetworkError> error = std::nullopt);

    std::shared_ptr<AnswerChannel> channel_;
    BackendPlace backend_;
    Phase phase_ = Phase::connecting;
    int status_ = 0;
    QByteArray errorBody_;
    StreamLineSplitter lines_;
};

} // namespace lq
