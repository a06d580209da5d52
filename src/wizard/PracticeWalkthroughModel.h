#pragma once
// The practice step's state machine: the user practises explain, ask and transcribe, in this
// order, on the real features. A press of the prompted exercise's shortcut starts its run
// through the routes; the run reports back through its events; each outcome (passed, previewed,
// skipped) is stored at once so that a reopened wizard resumes at the first exercise still
// pending.
//
// Presses arrive two ways: the "InstallWizardShortcutFired" notification the shortcut handlers
// post while the wizard is shown, and handleShortcut, which the practice screen calls from its
// own key monitors.
//
// Every run, real or preview, carries a token: its events act only while it is the latest run
// started for its exercise, so a late callback of a closed run cannot finish or change a run
// started after it.
//
// Main thread only.

#include "app/Shortcut.h"
#include "app/ShortcutAction.h"
#include "base/Observable.h"
#include "base/Scheduler.h"
#include "platform/NotificationCenter.h"
#include "wizard/PracticeRoutes.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace lq {

class OnboardingService;
class Permissions;
class ShortcutConfiguration;

/// "pending", "passed", "previewed", "skipped".
QString rawValue(PracticeOutcome outcome);
/// The outcome with this raw value; none for any other string.
std::optional<PracticeOutcome> practiceOutcomeFromRaw(const QString& raw);

class PracticeWalkthroughModel {
public:
    using Routes = PracticeRoutes;
    using RunEvents = PracticeRunEvents;
    using Exercise = PracticeExercise;
    using ExerciseOutcome = PracticeOutcome;

    enum class RunKind { real, simulated };

    /// Equal when the case, the exercise and the run kind are: the factories keep the fields a
    /// case does not use at fixed values.
    struct Phase {
        enum class Kind { prompting, running, celebrating };
        Kind kind = Kind::celebrating;
        Exercise exercise = Exercise::explain;
        RunKind run = RunKind::real;

        static Phase prompting(Exercise exercise) { return {Kind::prompting, exercise, RunKind::real}; }
        static Phase running(Exercise exercise, RunKind run) { return {Kind::running, exercise, run}; }
        static Phase celebrating() { return {}; }

        bool isPrompting() const { return kind == Kind::prompting; }
        bool isRunning() const { return kind == Kind::running; }
        bool isCelebrating() const { return kind == Kind::celebrating; }
        /// The prompted or running exercise; none while celebrating.
        std::optional<Exercise> currentExercise() const
        {
            return isCelebrating() ? std::nullopt : std::optional(exercise);
        }

        friend bool operator==(const Phase&, const Phase&) = default;
    };

    using Outcomes = std::map<Exercise, ExerciseOutcome>;

    /// What the model reads and writes of the application; each must outlive the model.
    struct Services {
        Scheduler& scheduler;
        /// Where the shortcut notifications arrive (the default centre in the application).
        NotificationCenter& notifications;
        OnboardingService& onboarding;
        ShortcutConfiguration& shortcuts;
        /// The system's microphone status, read while there are no routes.
        Permissions& permissions;
    };

    static constexpr std::array<Exercise, 3> kAllExercises = {Exercise::explain, Exercise::ask, Exercise::transcribe};
    static constexpr Duration hintDelay{10.0};

    static inline const QString kMicrophoneNudge =
        QStringLiteral("Allow the microphone below — or watch a preview instead.");
    static inline const QString kRecordingCancelledNudge = QStringLiteral("Recording cancelled — try again.");
    /// What the ask run is about: a fixed sample, since the wizard's own window is in front.
    static inline const QString kSampleSelectedText =
        QStringLiteral("Lumenquill explains whatever you select — in any app.");
    static inline const QString kSampleWindowTitle = QStringLiteral("Lumenquill Setup");

    /// "Explain", "Ask", "Transcribe".
    static QString title(Exercise exercise);
    static ShortcutAction action(Exercise exercise);
    /// 1, 2, 3: the walkthrough's order.
    static int stepNumber(Exercise exercise);
    /// The exercise performed by `action`; none for the cancel action.
    static std::optional<Exercise> exercise(ShortcutAction action);
    /// The selection the ask run is started with.
    static SelectionContext sampleSelection();

    /// The routes filled once by the application at launch; none until then.
    static const std::optional<Routes>& defaultRoutes();
    static void setDefaultRoutes(std::optional<Routes> routes);

    /// Without routes, the default routes as they are now. Reads the stored outcomes.
    explicit PracticeWalkthroughModel(Services services, std::optional<Routes> routes = std::nullopt);
    ~PracticeWalkthroughModel();
    PracticeWalkthroughModel(const PracticeWalkthroughModel&) = delete;
    PracticeWalkthroughModel& operator=(const PracticeWalkthroughModel&) = delete;

    // --- Published ------------------------------------------------------------------------------
    Observable<Phase> phase;
    Observable<Outcomes> outcomes;
    /// A one-line message to the user.
    Observable<std::optional<QString>> nudge;
    /// The practice screen's text field. The model follows its changes itself
    /// (practiceFieldChanged), so a transcript appended and text the user types count alike.
    Observable<QString> practiceFieldText;
    Observable<bool> showTroubleHint{false};
    Observable<AuthorizationStatus> micAuthorization{AuthorizationStatus::notDetermined};

    /// Called after each exercise passed or previewed.
    std::function<void()> onExercisePassed;

    // --- The screen's calls ---------------------------------------------------------------------
    /// Begins listening; only the first call while inactive acts.
    void start();
    /// Stops listening; only the first call while active acts.
    void teardown();
    void handleShortcut(ShortcutAction action);
    /// Plays the prompted exercise's canned preview.
    void playPreview();
    void skipCurrentExercise();
    void requestMicrophone();
    void practiceFieldChanged();

    bool isActive() const { return isActive_; }
    const std::optional<Routes>& routes() const { return routes_; }
    /// Some exercise has an outcome other than pending.
    bool hasRecordedOutcome() const;
    /// Ask or transcribe is prompted and the microphone is not authorized.
    bool needsMicrophone() const;
    /// The display string of the exercise's configured shortcut, or of its default.
    QString shortcutLabel(Exercise exercise) const;
    bool isDone(Exercise exercise) const;

private:
    /// What callbacks that may outlive the model hold: cleared when the model is destroyed.
    struct Anchor {
        PracticeWalkthroughModel* model = nullptr;
    };

    void runExercise(Exercise exercise);
    void nudgeForWrongShortcut(ShortcutAction pressed);
    void fellBackToSimulated(Exercise exercise);
    void exerciseFinished(Exercise exercise);
    void exerciseCancelled(Exercise exercise);
    void appendTranscript(const QString& text, Exercise exercise);
    void recordOutcome(Exercise exercise, ExerciseOutcome outcome);
    void advance();
    void restartHintTimer();
    void stopHintTimer();
    void recordingDismissed();
    /// The events of a new run of `exercise`, which becomes the exercise's current run.
    RunEvents makeRunEvents(Exercise exercise);
    /// Runs `work` on the model when the event belongs to the exercise's current run.
    static std::function<void()> forCurrentRun(std::weak_ptr<Anchor> anchor, Exercise exercise, std::uint64_t run,
                                               std::function<void(PracticeWalkthroughModel&)> work);
    AuthorizationStatus currentMicStatus() const;
    std::optional<Exercise> firstPending() const;

    Services services_;
    std::optional<Routes> routes_;
    NotificationObservation shortcutObserver_;
    std::function<void()> unobserveRecordingDismissed_;
    ScopedTimer hintTimer_;
    bool isActive_ = false;
    Subscription fieldSubscription_;
    std::map<Exercise, std::uint64_t> currentRun_;
    std::uint64_t nextRun_ = 1;
    std::shared_ptr<Anchor> anchor_;
};

} // namespace lq
