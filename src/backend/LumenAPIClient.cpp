/*
 * Builds the backend's requests and hands them to the HttpTransport. Answer streams run in two
 * steps. startAnswerStream creates the AnswerChannel the consumer holds. sendAnswerRequest then
 * builds the JSON body and the credentialed request on the blocking pool and streams it through an
 * AnswerStreamReader, with one re-registration and resend on a 401. Transcription calls build
 * their request on a worker through runBlocking, then go through sendWithRetry, which re-registers
 * once on a 401 and retries server errors and transient transport failures after a pause.
 * readTranscription then turns the final response into text and a language.
 */
#include "backend/LumenAPIClient.h"

#include "backend/AnswerStreamReader.h"
#include "backend/BackendEndpoint.h"
#include "backend/DeviceIdentity.h"
#include "base/BlockingPool.h"
#include "base/Scheduler.h"
#include "base/UrlText.h"
#include "context/ContextSnapshot.h"
#include "context/ExtractionMethod.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace lq {

namespace {

using Services = LumenAPIClient::Services;
using BuiltRequest = std::variant<HttpRequest, NetworkError>;

// Sent as contextFormat with both selection and page bodies, naming the layout of the assembled
// context text.
const QString kContextFormat = QStringLiteral("tiered-v1");

// The only headers a backend request carries.
BuiltRequest makeRequest(const Services& services, const QString& path, QByteArray contentType, QByteArray body,
                         Duration timeout)
{
    auto url = services.endpoint->url(path);
    // The endpoint may fail to produce a URL; that error is returned before the keychain is read.
    if (auto* error = std::get_if<NetworkError>(&url)) return *error;
    // A locked or failing keychain leaves the session without its credential: nothing is sent,
    // and the next request reads the keychain again.
    const DeviceIdentifierRead identity = services.identity->deviceIdentifier();
    // A missing identifier, whatever the keychain's reason, yields the same unauthorized error as
    // a rejected session.
    if (!identity.identifier) return NetworkError::unauthorized();
    const QString& identifier = *identity.identifier;
    HttpRequest request;
    request.url = std::get<QUrl>(url);
    // Content-Type and the bearer credential are the only headers set here; the transport adds
    // Host, Content-Length and Connection.
    request.headers = {{"Content-Type", std::move(contentType)}, {"Authorization", "Bearer " + identifier.toUtf8()}};
    request.body = std::move(body);
    request.idleTimeout = timeout;
    request.totalTimeout = LumenAPIClient::kTranscriptionDeadline;
    return request;
}

QByteArray serialized(const QJsonObject& body)
{
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

using BodyMaker = std::function<QJsonObject(const Services&)>;

void sendAnswerRequest(const Services& services, std::shared_ptr<AnswerChannel> channel, BodyMaker makeBody,
                       bool mayReregister);

// A 401 means the backend no longer knows the session: the device registers again, and the
// request goes once more, as the user's "try again" would.
Task<> resendRegistered(Services services, std::shared_ptr<AnswerChannel> channel, BodyMaker makeBody)
{
    const Task<bool> registering = services.reregister();
    const bool registered = co_await registering;
    // A consumer that cancelled while registration ran gets no further request and no finish call.
    if (channel->isCancelled()) co_return;
    if (!registered) {
        channel->finish(NetworkError::unauthorized());
        co_return;
    }
    // Passes false, so a second 401 is not answered by another registration.
    sendAnswerRequest(services, std::move(channel), std::move(makeBody), false);
}

// Builds on a worker, then hands the request to the stream reader, whose transfer the consumer's
// cancel closes. A stream cancelled before it was sent is never sent.
void sendAnswerRequest(const Services& services, std::shared_ptr<AnswerChannel> channel, BodyMaker makeBody,
                       bool mayReregister)
{
    // Runs on the blocking pool, since reading the credential may wait on the keychain, and the
    // body is assembled here too.
    BlockingPool::shared().post([services, channel, makeBody = std::move(makeBody), mayReregister] {
        // Checked before building, so a stream cancelled while queued returns before the keychain
        // is read or a body is built.
        if (channel->isCancelled()) return;
        auto built = makeRequest(services, QStringLiteral("/api/explain"), "application/json",
                                 serialized(makeBody(services)), LumenAPIClient::kAnswerTimeout);
        if (auto* error = std::get_if<NetworkError>(&built)) {
            channel->finish(*error);
            return;
        }
        // Checked again because building may take a while; a stream cancelled meanwhile is never
        // sent.
        if (channel->isCancelled()) return;
        auto request = std::get<HttpRequest>(std::move(built));
        request.minimumProgress = LumenAPIClient::kAnswerProgressFloor;
        request.totalTimeout = LumenAPIClient::kAnswerDeadline;
        // One reader per attempt, tied to the same channel, so a resend after a 401 keeps feeding
        // the stream the consumer already holds.
        auto reader = std::make_shared<AnswerStreamReader>(channel, services.endpoint->place());
        // reregister may be empty, since the constructor leaves it unset, and the callback is
        // installed only on a first attempt.
        if (mayReregister && services.reregister)
            reader->onUnauthorized = [services, channel, makeBody] { resendRegistered(services, channel, makeBody); };
        const HttpTransfer transfer = services.transport->stream(std::move(request), AnswerStreamReader::handlers(reader));
        // Installed once the transfer exists, so the consumer's cancel closes this connection.
        channel->setCancelHandler([transfer] { transfer.cancel(); });
    });
}

AnswerStream startAnswerStream(const Services& services, BodyMaker makeBody)
{
    auto channel = std::make_shared<AnswerChannel>();
    sendAnswerRequest(services, channel, std::move(makeBody), true);
    return AnswerStream(channel);
}

TranscriptionOutcome readTranscription(const RetryOutcome& outcome, const QString& fallbackLanguage)
{
    if (auto* error = std::get_if<NetworkError>(&outcome)) return *error;
    if (std::holds_alternative<RequestCancelled>(outcome)) return RequestCancelled{};
    const HttpResponse& response = std::get<HttpResponse>(outcome);
    // A reply that was not HTTP has no status and is read as status 0.
    const int status = response.statusCode.value_or(0);
    // Any status that the error mapping rejects is returned as that error, before the body is
    // parsed.
    if (auto error = NetworkError::fromHTTPResponse(status, response.body)) return *error;

    QJsonParseError parseError;
    const auto document = QJsonDocument::fromJson(response.body, &parseError);
    const QJsonValue text = document.object().value(QLatin1String("text"));
    // The body must be a JSON object whose "text" is a string; anything else is a server error
    // carrying the response's status.
    if (parseError.error != QJsonParseError::NoError || !document.isObject() || !text.isString())
        return NetworkError::serverError(status, std::nullopt);
    const QJsonValue language = document.object().value(QLatin1String("language"));
    // The language is taken from the reply when it is a string, else from the fallback the caller
    // gave.
    return TranscriptionResult{text.toString(), language.isString() ? language.toString() : fallbackLanguage};
}

Task<RetryOutcome> sendWithRetry(Services services, HttpRequest request, int maxRetries, Duration delay,
                                 CancellationToken token)
{
    bool reregistered = false;
    // attempt counts sends, and retries are allowed while attempt < maxRetries. With maxRetries 2,
    // a request goes at most three times: attempts 0, 1 and 2.
    for (int attempt = 0;; ++attempt) {
        const bool attemptsRemain = attempt < maxRetries;
        // Tasks are awaited from named locals: GCC 12 may destroy temporaries of a co_await
        // expression twice.
        const Task<HttpResult> sending = services.transport->send(request, token);
        const HttpResult result = co_await sending;
        if (const auto* response = std::get_if<HttpResponse>(&result)) {
            // A reply without a status line is not retried.
            if (!response->statusCode) co_return NetworkError::serverError(0, std::nullopt);
            const int status = *response->statusCode;
            // The backend no longer knows the session: register again, then send once more.
            if (status == 401 && services.reregister && !reregistered) {
                reregistered = true;
                const Task<bool> registering = services.reregister();
                // When registration fails, the 401 response itself is returned for
                // readTranscription to map.
                if (!co_await registering) co_return *response;
                // Undone so the resend after registration uses up no retry; the reregistered flag
                // limits this to one registration per call.
                --attempt;
                continue;
            }
            const bool retryable = status >= 500 && attemptsRemain;
            // Client errors, and 5xx replies with no retries left, go back as responses for the
            // reader to map.
            if (!retryable) co_return *response; // 4xx at once, the reader maps it
        } else {
            const auto& error = std::get<TransportError>(result);
            // Only transient transport errors are retried. Other errors, and the last transient
            // one, become network errors for the endpoint's place.
            if (!(error.isTransient() && attemptsRemain))
                co_return NetworkError::fromURLError(error, services.endpoint->place());
        }
        // The pause ends early when the token is cancelled, and the whole call then reports
        // cancellation instead of a result.
        const Task<bool> pause = services.scheduler->sleep(delay, token);
        if (!co_await pause) co_return RequestCancelled{};
    }
}

Task<TranscriptionOutcome> sendTranscription(Services services, std::function<BuiltRequest(const Services&)> build,
                                             QString fallbackLanguage, CancellationToken token)
{
    // Reading the credential may wait on the keychain: never on the caller's (main) thread.
    auto buildOnWorker = [services, build] { return build(services); };
    const Task<BuiltRequest> building = runBlocking(buildOnWorker);
    const BuiltRequest built = co_await building;
    // A build error, such as a missing credential, ends the call before anything is sent.
    if (const auto* error = std::get_if<NetworkError>(&built)) co_return *error;
    const Task<RetryOutcome> sending = sendWithRetry(services, std::get<HttpRequest>(built),
                                                     LumenAPIClient::kTranscriptionRetries,
                                                     LumenAPIClient::kRetryPause, token);
    const RetryOutcome outcome = co_await sending;
    co_return readTranscription(outcome, fallbackLanguage);
}

} // namespace

// reregister starts empty, and each use checks it first.
LumenAPIClient::LumenAPIClient(HttpTransport& transport, DeviceIdentity& identity, const BackendEndpoint& endpoint,
                               Scheduler& scheduler, std::function<PreferencesSnapshot()> preferences)
    : services_{&transport, &identity, &endpoint, &scheduler, std::move(preferences), {}}
{
}

QJsonObject LumenAPIClient::selectionBody(const SelectionContext& context, const std::optional<QString>& question,
                                          bool detailed, bool askMode, const PreferencesSnapshot& preferences,
                                          const Clock& clock)
{
    QJsonObject body;
    body.insert(QStringLiteral("selection"), context.selectedText);
    // The model preference follows askMode: the ask-anything model in ask mode, otherwise the
    // explainer model.
    body.insert(QStringLiteral("model"), askMode ? preferences.askAnythingModel : preferences.explainerModel);
    body.insert(QStringLiteral("detailed"), detailed);
    // One assembly serves both the context text and the snapshot's figures.
    const SelectionAssembly assembly = context.assemble(question, clock);
    body.insert(QStringLiteral("context"), assembly.result.text);
    body.insert(QStringLiteral("contextFormat"), kContextFormat);
    body.insert(QStringLiteral("contextSnapshot"),
                ContextSnapshot::forSelection(context, question, assembly, clock).jsonDictionary(false));
    // An empty question is left out, just as a missing one is.
    if (question && !question->isEmpty()) body.insert(QStringLiteral("question"), *question);
    if (askMode) body.insert(QStringLiteral("mode"), QStringLiteral("ask"));
    return body;
}

QJsonObject LumenAPIClient::pageBody(const PageContext& context, const QString& question,
                                     const PreferencesSnapshot& preferences, const Clock& clock)
{
    QJsonObject body;
    // A single assembly feeds both pageContent and the snapshot, so the two describe the same
    // text.
    const PageAssembly assembly = context.assemble(question, clock);
    body.insert(QStringLiteral("pageContent"), assembly.result.text);
    body.insert(QStringLiteral("question"), question);
    body.insert(QStringLiteral("model"), preferences.askAnythingModel);
    body.insert(QStringLiteral("mode"), QStringLiteral("page"));
    body.insert(QStringLiteral("contextFormat"), kContextFormat);
    body.insert(QStringLiteral("extractionMethod"), rawValue(context.extractionMethod));
    body.insert(QStringLiteral("contextSnapshot"),
                ContextSnapshot::forPage(context, question, assembly, clock).jsonDictionary(false));
    if (context.windowTitle) body.insert(QStringLiteral("pageTitle"), *context.windowTitle);
    // The page URL is sent without its user info.
    if (context.url) body.insert(QStringLiteral("pageUrl"), withoutUserInfo(*context.url));
    return body;
}

AnswerStream LumenAPIClient::streamExplanation(SelectionContext selectionContext, std::optional<QString> question,
                                               bool detailed, bool askMode) const
{
    // The body is made later on the worker, so preferences and the clock are read at send time,
    // not when the stream is requested; the context is moved into the closure that does this.
    return startAnswerStream(services_, [context = std::move(selectionContext), question, detailed, askMode](const Services& s) {
        return selectionBody(context, question, detailed, askMode, s.preferences(), s.scheduler->clock());
    });
}

AnswerStream LumenAPIClient::streamPageAnswer(PageContext pageContext, QString question) const
{
    return startAnswerStream(services_, [context = std::move(pageContext), question](const Services& s) {
        return pageBody(context, question, s.preferences(), s.scheduler->clock());
    });
}

Task<TranscriptionOutcome> LumenAPIClient::transcribeAudio(QByteArray audio) const
{
    // The token comes from the coroutine's current cancellation, so cancelling the awaiting task
    // cancels the transfers and pauses below.
    const CancellationToken token = co_await currentCancellation;
    auto build = [audio](const Services& s) {
        // The audio is sent as the raw body with type audio/mp4, under the transcription idle
        // timeout.
        return makeRequest(s, QStringLiteral("/api/transcribe"), "audio/mp4", audio, kTranscriptionTimeout);
    };
    // English is the fallback when the reply names no language.
    const Task<TranscriptionOutcome> sending = sendTranscription(services_, build, QStringLiteral("en"), token);
    const TranscriptionOutcome outcome = co_await sending;
    co_return outcome;
}

Task<TranscriptionOutcome> LumenAPIClient::enhanceTranscript(QString text, QString language) const
{
    const CancellationToken token = co_await currentCancellation;
    const QJsonObject body{{QStringLiteral("text"), text}, {QStringLiteral("language"), language}};
    auto build = [body](const Services& s) {
        return makeRequest(s, QStringLiteral("/api/transcribe-enhance"), "application/json", serialized(body),
                           kTranscriptionTimeout);
    };
    // For enhancement, the fallback language is the one that was sent.
    const Task<TranscriptionOutcome> sending = sendTranscription(services_, build, language, token);
    const TranscriptionOutcome outcome = co_await sending;
    co_return outcome;
}

} // namespace lq
