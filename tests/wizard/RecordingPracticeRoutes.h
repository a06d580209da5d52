#pragma once
// Practice routes for the wizard's tests: they record what the practice model asks of them and
// keep each run's events, the ask's contexts and the dismissal observer.

#include "wizard/PracticeWalkthroughModel.h"

#include <QStringList>

#include <functional>
#include <vector>

namespace lq::testing {

/// Routes that record what the practice model asks of them and keep each run's events.
struct RecordingRoutes {
    QStringList calls;
    std::vector<PracticeRunEvents> runs;
    std::vector<SelectionContext> askContexts;
    AuthorizationStatus mic = AuthorizationStatus::authorized;
    std::function<void(bool)> micCompletion;
    std::function<void()> dismissHandler;
    int unobserved = 0;

    PracticeRoutes routes()
    {
        PracticeRoutes r;
        r.startExplain = [this](PracticeRunEvents events) { start(QStringLiteral("startExplain"), std::move(events)); };
        r.startAsk = [this](SelectionContext context, PracticeRunEvents events) {
            askContexts.push_back(std::move(context));
            start(QStringLiteral("startAsk"), std::move(events));
        };
        r.finishAsk = [this] { calls.push_back(QStringLiteral("finishAsk")); };
        r.startTranscribe = [this](PracticeRunEvents events) { start(QStringLiteral("startTranscribe"), std::move(events)); };
        r.finishTranscribe = [this] { calls.push_back(QStringLiteral("finishTranscribe")); };
        r.playPreview = [this](PracticeExercise exercise, PracticeRunEvents events) {
            start(QStringLiteral("playPreview ") + rawValue(exercise), std::move(events));
        };
        r.micStatus = [this] { return mic; };
        r.requestMicrophone = [this](std::function<void(bool)> completion) {
            calls.push_back(QStringLiteral("requestMicrophone"));
            micCompletion = std::move(completion);
        };
        r.observeRecordingDismissed = [this](std::function<void()> handler) -> std::function<void()> {
            dismissHandler = std::move(handler);
            return [this] {
                ++unobserved;
                dismissHandler = {};
            };
        };
        r.teardown = [this] { calls.push_back(QStringLiteral("teardown")); };
        return r;
    }

    void start(const QString& name, PracticeRunEvents events)
    {
        calls.push_back(name);
        runs.push_back(std::move(events));
    }
    const PracticeRunEvents& lastRun() const { return runs.back(); }
};

} // namespace lq::testing
