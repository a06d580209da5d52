#pragma once
// The practice step's exercises and the one value through which it reaches the real features:
// ten routes the application builds at launch, and the events a run reports back. Main thread.

#include "app/ShortcutAction.h"
#include "context/SelectionContext.h"
#include "platform/Permissions.h"

#include <QString>

#include <functional>
#include <optional>

namespace lq {

enum class PracticeExercise { explain, ask, transcribe };

inline QString rawValue(PracticeExercise exercise)
{
    switch (exercise) {
    case PracticeExercise::explain: return QStringLiteral("explain");
    case PracticeExercise::ask: return QStringLiteral("ask");
    case PracticeExercise::transcribe: return QStringLiteral("transcribe");
    }
    return {};
}

enum class PracticeOutcome { pending, passed, previewed, skipped };

/// What a run reports: a sample replaced the live run; the run delivered its result; the user
/// closed it first; a transcribe run's text.
struct PracticeRunEvents {
    std::function<void()> onFellBackToSimulated;
    std::function<void()> onFinished;
    std::function<void()> onCancelled;
    std::function<void(const QString&)> onTranscript;
};

struct PracticeRoutes {
    std::function<void(PracticeRunEvents)> startExplain;
    std::function<void(SelectionContext, PracticeRunEvents)> startAsk;
    std::function<void()> finishAsk;
    std::function<void(PracticeRunEvents)> startTranscribe;
    std::function<void()> finishTranscribe;
    std::function<void(PracticeExercise, PracticeRunEvents)> playPreview;
    std::function<AuthorizationStatus()> micStatus;
    std::function<void(std::function<void(bool)>)> requestMicrophone;
    /// Calls the handler whenever the user closes the recording panel; the returned closure ends
    /// exactly that observation.
    std::function<std::function<void()>(std::function<void()>)> observeRecordingDismissed;
    /// Undoes whatever the start routes installed.
    std::function<void()> teardown;
};

} // namespace lq
