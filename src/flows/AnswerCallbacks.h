#pragma once
// Feeding an answer stream into an answer panel. Each session has one stream slot
// (`OverlaySession::streamTask`): a new stream cancels the one it replaces, and closing the session
// cancels it; a cancelled stream calls nothing more, wakes at once and closes its transfer. Every
// chunk hands the panel the whole text so far. Main thread only.

#include "backend/AnswerStream.h"
#include "backend/NetworkError.h"
#include "base/Cancellation.h"
#include "base/Task.h"
#include "panel/AnswerPanel.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lq {

/// What one stream does to its panel; every callback runs on the main thread and may be unset.
struct AnswerCallbacks {
    /// The whole text so far, and true.
    std::function<void(const QString& text, bool isStreaming)> onChunk;
    /// The stream ended normally (also when it brought no text: then onEmpty follows).
    std::function<void()> onFinish;
    std::function<void(const NetworkError& error)> onError;
    std::function<void()> onEmpty;
    /// The answer reached text::kCharacterCap and was stopped there; called after onFinish.
    std::function<void()> onCut;
    /// Another stream takes the session's slot while this one still runs: this one is cut where
    /// it stands and hears nothing more; called before it is cancelled.
    std::function<void()> onSuperseded;
};

/// Answers are cut at text::kCharacterCap: an endless stream would grow memory and rendering cost
/// without bound.
inline const QString kAnswerCutMessage = QStringLiteral("Answer cut at 200,000 characters.");
inline const QString kNoResponseMessage = QStringLiteral("No response received");

/// Streams into the session's slot: cancels the stream running there, stores the new one and
/// returns when it has ended (normally, with an error, or cancelled).
Task<void> runAnswerStream(AnswerStream stream, std::shared_ptr<OverlaySession> session, AnswerCallbacks callbacks);

/// Ends the stream running in the session's slot, if any: its onSuperseded runs, then it is
/// cancelled. A follow-up or detail does this before it changes the card.
void supersedeAnswerStream(OverlaySession& session);

/// Reads the stream to its end; the accumulated text, or none when it was empty, failed or was
/// cancelled (through `cancellation`, or the task's own token when that is unset).
Task<std::optional<QString>> consumeAnswerStream(AnswerStream stream, AnswerCallbacks callbacks,
                                                 CancellationToken cancellation = {});

/// The main answer of a session; errors are shown in `mode`.
AnswerCallbacks answerCallbacks(const std::shared_ptr<OverlaySession>& session, ViewMode mode);
/// The detailed re-fetch: its failures go to the card's inline error row and keep the answer.
AnswerCallbacks detailCallbacks(const std::shared_ptr<OverlaySession>& session);
/// A follow-up question.
AnswerCallbacks followupCallbacks(const std::shared_ptr<OverlaySession>& session);

} // namespace lq
