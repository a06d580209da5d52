#include "flows/AnswerCallbacks.h"

#include "base/Text.h"
#include "flows/FlowErrorKind.h"
#include "panel/ExplanationViewModel.h"

#include <cstdint>
#include <utility>

namespace lq {

namespace {

// The slot's task: the consumption under the task's own cancellation.
Task<void> streamSlotTask(AnswerStream stream, AnswerCallbacks callbacks)
{
    const CancellationToken token = co_await currentCancellation;
    Task<std::optional<QString>> consuming = consumeAnswerStream(std::move(stream), std::move(callbacks), token);
    co_await consuming;
}

} // namespace

void supersedeAnswerStream(OverlaySession& session)
{
    if (!session.streamTask) return;
    std::function<void()> cut = std::exchange(session.onStreamSuperseded, {});
    session.streamId = 0;
    if (cut && !session.streamTask->isReady() && !session.streamTask->isCancelled()) cut();
    session.streamTask->cancel();
}

Task<void> runAnswerStream(AnswerStream stream, std::shared_ptr<OverlaySession> session, AnswerCallbacks callbacks)
{
    static std::uint64_t nextId = 0;
    // The old stream is cancelled before the new one can deliver anything.
    supersedeAnswerStream(*session);
    const std::uint64_t id = ++nextId;
    session->streamId = id;
    session->onStreamSuperseded = callbacks.onSuperseded;
    Task<void> task = streamSlotTask(std::move(stream), std::move(callbacks));
    session->streamTask = task;
    co_await task;
    if (session->streamId == id) {
        session->streamId = 0;
        session->onStreamSuperseded = {};
    }
}

Task<std::optional<QString>> consumeAnswerStream(AnswerStream stream, AnswerCallbacks callbacks,
                                                 CancellationToken cancellation)
{
    CancellationToken token = co_await currentCancellation;
    if (cancellation.canBeCancelled()) token = cancellation;
    // A cancel wakes a waiting next() at once and closes the transfer.
    const CancellationRegistration wake = token.onCancel([&stream] { stream.cancel(); });

    QString answer;
    // Characters counted piece by piece: never fewer than the text holds, so the exact count is
    // taken only when this passes the cap.
    qsizetype counted = 0;
    for (;;) {
        Task<AnswerStreamItem> pending = stream.next();
        const AnswerStreamItem item = co_await pending;
        if (token.isCancelled()) co_return std::nullopt;

        if (const auto* piece = std::get_if<QString>(&item)) {
            answer += *piece;
            counted += text::characterCount(*piece);
            if (counted > text::kCharacterCap) {
                const text::GraphemeIndex index(answer);
                counted = index.size();
                if (counted > text::kCharacterCap) {
                    answer = index.prefix(text::kCharacterCap);
                    stream.cancel();
                    if (callbacks.onChunk) callbacks.onChunk(answer, true);
                    if (token.isCancelled()) co_return std::nullopt;
                    if (callbacks.onFinish) callbacks.onFinish();
                    if (token.isCancelled()) co_return std::nullopt;
                    if (callbacks.onCut) callbacks.onCut();
                    co_return answer;
                }
            }
            if (callbacks.onChunk) callbacks.onChunk(answer, true);
            continue;
        }

        const auto& end = std::get<AnswerStreamEnd>(item);
        if (end.error) {
            if (callbacks.onError) callbacks.onError(*end.error);
            co_return std::nullopt;
        }
        if (callbacks.onFinish) callbacks.onFinish();
        if (!answer.isEmpty()) co_return answer;
        if (!token.isCancelled() && callbacks.onEmpty) callbacks.onEmpty();
        co_return std::nullopt;
    }
}

AnswerCallbacks answerCallbacks(const std::shared_ptr<OverlaySession>& session, ViewMode mode)
{
    const std::shared_ptr<AnswerPanel> panel = session->controller;
    AnswerCallbacks callbacks;
    callbacks.onChunk = [panel](const QString& text, bool isStreaming) { panel->updateContent(text, isStreaming); };
    callbacks.onFinish = [panel] { panel->finishContent(); };
    callbacks.onError = [panel, mode](const NetworkError& error) {
        panel->showError(error.errorDescription(), false, mode, errorKind(error));
    };
    callbacks.onEmpty = [panel, mode] { panel->showError(kNoResponseMessage, false, mode, ErrorKind::plain); };
    callbacks.onCut = [panel] { panel->showFollowupError(kAnswerCutMessage); };
    // A follow-up or detail asked while the answer streams: the answer ends where it stands, as a
    // finished answer (timing line, focus, content-finalized hook).
    callbacks.onSuperseded = [panel] { panel->finishContent(); };
    return callbacks;
}

AnswerCallbacks detailCallbacks(const std::shared_ptr<OverlaySession>& session)
{
    const std::shared_ptr<AnswerPanel> panel = session->controller;
    // A failed or empty detail keeps the answer on screen and says so in the inline error row:
    // the error view would drop the answer, and its Retry would re-run the main answer.
    const auto stopLoading = [panel] {
        panel->viewModel().isLoadingDetail = false;
        panel->updateLamp();
    };
    AnswerCallbacks callbacks;
    const auto finish = [panel] {
        panel->viewModel().isLoadingDetail = false;
        panel->viewModel().isStreaming = false;
        panel->updateLamp();
    };
    callbacks.onChunk = [panel](const QString& text, bool isStreaming) { panel->updateDetail(text, isStreaming); };
    callbacks.onFinish = finish;
    // A follow-up asked while the detail streams: the detail ends where it stands, so the card
    // neither keeps thinking nor keeps the lamp busy for a stream that no longer runs.
    callbacks.onSuperseded = finish;
    callbacks.onError = [panel, stopLoading](const NetworkError& error) {
        stopLoading();
        panel->showFollowupError(error.errorDescription());
    };
    callbacks.onEmpty = [panel, stopLoading] {
        stopLoading();
        panel->showFollowupError(kNoResponseMessage);
    };
    callbacks.onCut = [panel] { panel->showFollowupError(kAnswerCutMessage); };
    return callbacks;
}

AnswerCallbacks followupCallbacks(const std::shared_ptr<OverlaySession>& session)
{
    const std::shared_ptr<AnswerPanel> panel = session->controller;
    AnswerCallbacks callbacks;
    callbacks.onChunk = [panel](const QString& text, bool isStreaming) { panel->updateFollowup(text, isStreaming); };
    callbacks.onFinish = [panel] { panel->finishFollowup(); };
    callbacks.onError = [panel](const NetworkError& error) { panel->showFollowupError(error.errorDescription()); };
    callbacks.onEmpty = [panel] { panel->showFollowupError(kNoResponseMessage); };
    callbacks.onCut = [panel] { panel->showFollowupError(kAnswerCutMessage); };
    // A detail asked while the follow-up streams: the follow-up ends where it stands and its
    // field takes questions again.
    callbacks.onSuperseded = [panel] { panel->finishFollowup(); };
    return callbacks;
}

} // namespace lq
