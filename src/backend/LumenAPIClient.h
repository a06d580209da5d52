#pragma once
// The client through which the system talks to its backend: the streamed answers to explain and
// page requests, and transcription and enhancement of recordings. It keeps no request state: any
// number of requests may run at once, from any thread. Requests are built off the main thread
// (the context assembly of a large document takes a while).

#include "app/PreferencesSnapshot.h"
#include "backend/AnswerStream.h"
#include "net/HttpTransport.h"
#include "backend/NetworkError.h"
#include "backend/TranscriptionResult.h"
#include "base/Clock.h"
#include "base/Task.h"
#include "context/PageContext.h"
#include "context/SelectionContext.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace lq {

class BackendEndpoint;
class DeviceIdentity;
class Scheduler;

/// The caller's task was cancelled while waiting between attempts; handed on as it is.
struct RequestCancelled {
    friend bool operator==(const RequestCancelled&, const RequestCancelled&) = default;
};

using TranscriptionOutcome = std::variant<TranscriptionResult, NetworkError, RequestCancelled>;
using RetryOutcome = std::variant<HttpResponse, NetworkError, RequestCancelled>;

class LumenAPIClient {
public:
    static constexpr int kTranscriptionRetries = 1;
    static constexpr Duration kRetryPause = Duration(0.5);
    static constexpr Duration kAnswerTimeout = Duration(60);
    static constexpr Duration kTranscriptionTimeout = Duration(120);
    /// Overall limits, against a server that keeps a request alive by dripping bytes: an answer
    /// must keep delivering kAnswerProgressFloor and end within kAnswerDeadline; a transcription
    /// (upload included) ends within kTranscriptionDeadline.
    static constexpr HttpRequest::ProgressFloor kAnswerProgressFloor{256, Duration(60)};
    static constexpr Duration kAnswerDeadline = Duration(600);
    static constexpr Duration kTranscriptionDeadline = Duration(300);

    /// Every dependency must outlive the requests made through the client (they are the
    /// application's services). `preferences` is called off the main thread for each request.
    LumenAPIClient(HttpTransport& transport, DeviceIdentity& identity, const BackendEndpoint& endpoint,
                   Scheduler& scheduler, std::function<PreferencesSnapshot()> preferences);

    /// The explain request for a selection (also spoken questions and follow-ups about it). The
    /// stream is returned at once; the request is built on a worker and sent from there. Every
    /// failure, including a URL that cannot be formed, ends the stream with a NetworkError.
    AnswerStream streamExplanation(SelectionContext selectionContext, std::optional<QString> question,
                                   bool detailed, bool askMode) const;
    /// The page request: a page or screen without a selection, or a question about it.
    AnswerStream streamPageAnswer(PageContext pageContext, QString question) const;

    /// Cancel the returned task to stop: during a transfer that reads as a networkError, during
    /// the pause between attempts as RequestCancelled.
    Task<TranscriptionOutcome> transcribeAudio(QByteArray audio) const;
    Task<TranscriptionOutcome> enhanceTranscript(QString text, QString language) const;

    /// Registers the device again after the backend answered 401 (a session it no longer knows);
    /// resolves true once registered. Called from any thread, once per request at most, and the
    /// request is then sent once more. Set before the first request.
    void setReregistration(std::function<Task<bool>()> reregister) { services_.reregister = std::move(reregister); }

    /// The request bodies, for the request builder and its tests.
    static QJsonObject selectionBody(const SelectionContext& context, const std::optional<QString>& question,
                                     bool detailed, bool askMode, const PreferencesSnapshot& preferences,
                                     const Clock& clock);
    static QJsonObject pageBody(const PageContext& context, const QString& question,
                                const PreferencesSnapshot& preferences, const Clock& clock);

    struct Services {
        HttpTransport* transport;
        DeviceIdentity* identity;
        const BackendEndpoint* endpoint;
        Scheduler* scheduler;
        std::function<PreferencesSnapshot()> preferences;
        std::function<Task<bool>()> reregister; // none: a 401 is the answer
    };

private:
    Services services_;
};

} // namespace lq
