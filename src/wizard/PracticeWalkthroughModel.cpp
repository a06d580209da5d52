/*
 * Runs the practice walkthrough. The constructor loads the stored outcomes and prompts the first
 * exercise still pending. start subscribes to shortcut notifications and recording dismissals, and
 * teardown drops them. A matching press turns prompting into a real run through the routes. The
 * run's events come back through token-checked closures that finish it, cancel it or downgrade it
 * to simulated. Finishing records the outcome and advances to the next pending exercise, or to
 * celebrating. Callbacks that may outlive the model reach it only through the shared Anchor, whose
 * pointer the destructor clears. The trouble-hint timer restarts on each prompt and stops on each
 * run or celebration.
 */
#include "wizard/PracticeWalkthroughModel.h"

#include "app/ShortcutConfiguration.h"
#include "base/ComponentLog.h"
#include "base/Log.h"
#include "base/Main.h"
#include "onboarding/OnboardingService.h"
#include "onboarding/WizardPresence.h"
#include "platform/Permissions.h"

#include <QMetaType>

namespace lq {

namespace {

// exerciseFinished calls this log through the function pointer, once for each outcome it records.
constexpr auto practiceLog = &componentLog<"PracticeWalkthrough">;

// The function-local static is created on first use and shared by the whole process; each model
// built without its own routes copies whatever it holds at that moment.
std::optional<PracticeRoutes>& defaultRoutesStorage()
{
    static std::optional<PracticeRoutes> routes;
    return routes;
}

} // namespace

// These strings are the stored form of an outcome: recordOutcome writes them, and the constructor
// and loadPracticeOutcomes read them back, so a changed spelling makes stored outcomes read as
// pending.
QString rawValue(PracticeOutcome outcome)
{
    switch (outcome) {
    case PracticeOutcome::pending: return QStringLiteral("pending");
    case PracticeOutcome::passed: return QStringLiteral("passed");
    case PracticeOutcome::previewed: return QStringLiteral("previewed");
    case PracticeOutcome::skipped: return QStringLiteral("skipped");
    }
    return {};
}

// It compares against rawValue for each of the four cases, so the two functions stay inverse;
// "skipped" gives skipped, while "Skipped" (different case) gives none.
std::optional<PracticeOutcome> practiceOutcomeFromRaw(const QString& raw)
{
    for (auto outcome : {PracticeOutcome::pending, PracticeOutcome::passed, PracticeOutcome::previewed,
                         PracticeOutcome::skipped})
        if (rawValue(outcome) == raw) return outcome;
    return std::nullopt;
}

// --- The exercises -------------------------------------------------------------------------------

QString PracticeWalkthroughModel::title(Exercise exercise)
{
    switch (exercise) {
    case Exercise::explain: return QStringLiteral("Explain");
    case Exercise::ask: return QStringLiteral("Ask");
    case Exercise::transcribe: return QStringLiteral("Transcribe");
    }
    return {};
}

// exercise(ShortcutAction) below inverts this mapping, so each exercise needs its own distinct
// action.
ShortcutAction PracticeWalkthroughModel::action(Exercise exercise)
{
    switch (exercise) {
    case Exercise::explain: return ShortcutAction::explainSelection;
    case Exercise::ask: return ShortcutAction::askAnything;
    case Exercise::transcribe: return ShortcutAction::transcribeOnly;
    }
    return ShortcutAction::explainSelection;
}

// nudgeForWrongShortcut shows this number, e.g. "that's step 2" for a press of ask's shortcut.
int PracticeWalkthroughModel::stepNumber(Exercise exercise)
{
    switch (exercise) {
    case Exercise::explain: return 1;
    case Exercise::ask: return 2;
    case Exercise::transcribe: return 3;
    }
    return 0;
}

// It searches kAllExercises through action(), so an action that none of the three map to gives
// none and nudgeForWrongShortcut stays silent for it.
std::optional<PracticeWalkthroughModel::Exercise> PracticeWalkthroughModel::exercise(ShortcutAction pressed)
{
    for (auto candidate : kAllExercises)
        if (action(candidate) == pressed) return candidate;
    return std::nullopt;
}

// runExercise passes this fixed selection to startAsk in place of a live selection.
SelectionContext PracticeWalkthroughModel::sampleSelection()
{
    SelectionContext context;
    context.selectedText = kSampleSelectedText;
    context.windowTitle = kSampleWindowTitle;
    return context;
}

const std::optional<PracticeRoutes>& PracticeWalkthroughModel::defaultRoutes() { return defaultRoutesStorage(); }

// A model already constructed keeps the copy it took, so this affects only models built
// afterwards.
void PracticeWalkthroughModel::setDefaultRoutes(std::optional<Routes> routes)
{
    defaultRoutesStorage() = std::move(routes);
}

// --- Creation ------------------------------------------------------------------------------------

PracticeWalkthroughModel::PracticeWalkthroughModel(Services services, std::optional<Routes> routes)
    : services_(services),
      routes_(routes ? std::move(routes) : defaultRoutes()),
      anchor_(std::make_shared<Anchor>(Anchor{this}))
{
    // Every exercise is seeded as pending first, so the map holds all three keys and isDone always
    // finds an entry.
    Outcomes initial;
    for (auto e : kAllExercises) initial[e] = ExerciseOutcome::pending;
    // The stored map is keyed by the exercise's raw value, the same key recordOutcome writes with.
    const QMap<QString, QString> stored = services_.onboarding.practiceOutcomes();
    for (auto e : kAllExercises) {
        // The model never stores pending; an unknown name reads as pending too.
        const auto outcome = practiceOutcomeFromRaw(stored.value(rawValue(e)));
        if (outcome && *outcome != ExerciseOutcome::pending) initial[e] = *outcome;
    }
    // Skipped counts as done, so a wizard reopened after passing explain and skipping ask opens
    // prompting transcribe; with all three recorded it opens on celebrating.
    outcomes.set(std::move(initial));
    const auto pending = firstPending();
    phase.set(pending ? Phase::prompting(*pending) : Phase::celebrating());
    // Appended transcripts and the user's typing both reach practiceFieldChanged through this
    // subscription, which ends with the model.
    fieldSubscription_ = practiceFieldText.observe([this](const QString&) { practiceFieldChanged(); });
}

PracticeWalkthroughModel::~PracticeWalkthroughModel()
{
    // A callback that has locked the anchor keeps it alive even if the model is destroyed during
    // the call, as onExercisePassed may cause. The cleared pointer is what the callback then sees
    // and stops on.
    anchor_->model = nullptr;
}

// Any outcome other than pending counts as done, skipped included, for firstPending, advance and
// the duplicate-finish guards.
bool PracticeWalkthroughModel::isDone(Exercise exercise) const
{
    const auto found = outcomes().find(exercise);
    return found != outcomes().end() && found->second != ExerciseOutcome::pending;
}

// It scans in walkthrough order: with explain passed, ask skipped and transcribe pending, it
// returns transcribe.
std::optional<PracticeWalkthroughModel::Exercise> PracticeWalkthroughModel::firstPending() const
{
    for (auto e : kAllExercises)
        if (!isDone(e)) return e;
    return std::nullopt;
}

AuthorizationStatus PracticeWalkthroughModel::currentMicStatus() const
{
    // A route's micStatus takes precedence over the system's permissions.
    if (routes_ && routes_->micStatus) return routes_->micStatus();
    return services_.permissions.microphoneAuthorizationStatus();
}

// --- Life ----------------------------------------------------------------------------------------

void PracticeWalkthroughModel::start()
{
    if (isActive_) return;
    isActive_ = true;
    // The status is read again at each start, so a permission granted while the screen was hidden
    // is seen.
    micAuthorization.set(currentMicStatus());
    // The observer holds only a weak anchor. A userInfo "action" that is not a string, or that
    // names no known action, is ignored.
    shortcutObserver_ = services_.notifications.addObserver(
        wizardNotification::shortcutFired, [anchor = std::weak_ptr<Anchor>(anchor_)](const Notification& note) {
            const auto held = anchor.lock();
            if (!held || !held->model) return;
            const QVariant raw = note.userInfo.value(QStringLiteral("action"));
            if (raw.typeId() != QMetaType::QString) return;
            if (const auto pressed = shortcutActionFromRaw(raw.toString())) held->model->handleShortcut(*pressed);
        });
    if (routes_ && routes_->observeRecordingDismissed) {
        unobserveRecordingDismissed_ = routes_->observeRecordingDismissed([anchor = std::weak_ptr<Anchor>(anchor_)] {
            if (const auto held = anchor.lock(); held && held->model) held->model->recordingDismissed();
        });
    }
    // Starting the timer here lets the hint appear hintDelay (10 s) after start if the phase is
    // still prompting.
    restartHintTimer();
}

void PracticeWalkthroughModel::teardown()
{
    if (!isActive_) return;
    isActive_ = false;
    shortcutObserver_.reset();
    // std::exchange empties the stored function before calling it, so it runs at most once.
    if (auto unobserve = std::exchange(unobserveRecordingDismissed_, {})) unobserve();
    if (routes_ && routes_->teardown) routes_->teardown();
    // The hint stays as it is; only the timer that would show it goes.
    hintTimer_.cancel();
}

// --- Presses -------------------------------------------------------------------------------------

void PracticeWalkthroughModel::handleShortcut(ShortcutAction pressed)
{
    // The phase is copied because the branches below change it.
    const Phase now = phase();
    // Presses during the celebration are dropped, with no nudge.
    if (now.isCelebrating()) return;
    // A wrong press nudges even during a run. With ask prompted and explain's shortcut pressed,
    // the nudge reads "That's Explain — that's step 1. Press <ask's shortcut> first."
    if (action(now.exercise) != pressed) {
        nudgeForWrongShortcut(pressed);
        return;
    }
    if (now.isPrompting()) {
        runExercise(now.exercise);
        return;
    }
    // The running exercise's own shortcut again: a real recording ends and is answered.
    if (now.run != RunKind::real || !routes_) return;
    if (now.exercise == Exercise::ask && routes_->finishAsk) routes_->finishAsk();
    if (now.exercise == Exercise::transcribe && routes_->finishTranscribe) routes_->finishTranscribe();
}

void PracticeWalkthroughModel::runExercise(Exercise exercise)
{
    // Without routes the press has no effect: the phase stays prompting and the nudge is kept.
    if (!routes_) return;
    nudge.set(std::nullopt);
    // Ask and transcribe need an authorized microphone; otherwise the nudge stands in for the run
    // and the phase stays prompting.
    if (exercise != Exercise::explain && micAuthorization() != AuthorizationStatus::authorized) {
        nudge.set(kMicrophoneNudge);
        return;
    }
    // The new token is taken before the route starts, so callbacks of any earlier run of this
    // exercise are already stale.
    RunEvents events = makeRunEvents(exercise);
    // The phase is set before calling the route, so an event the route fires at once finds
    // running(real), which exerciseFinished and fellBackToSimulated require.
    phase.set(Phase::running(exercise, RunKind::real));
    stopHintTimer();
    switch (exercise) {
    case Exercise::explain:
        if (routes_->startExplain) routes_->startExplain(std::move(events));
        break;
    case Exercise::ask:
        if (routes_->startAsk) routes_->startAsk(sampleSelection(), std::move(events));
        break;
    case Exercise::transcribe:
        if (routes_->startTranscribe) routes_->startTranscribe(std::move(events));
        break;
    }
}

void PracticeWalkthroughModel::nudgeForWrongShortcut(ShortcutAction pressed)
{
    // Both must resolve: an action with no exercise, or no current exercise (celebrating), leaves
    // the nudge unchanged.
    const auto pressedExercise = exercise(pressed);
    const auto current = phase().currentExercise();
    if (!pressedExercise || !current) return;
    nudge.set(QStringLiteral("That's %1 — that's step %2. Press %3 first.")
                  .arg(title(*pressedExercise))
                  .arg(stepNumber(*pressedExercise))
                  .arg(shortcutLabel(*current)));
}

QString PracticeWalkthroughModel::shortcutLabel(Exercise exercise) const
{
    // The label is the display text of the shortcut in effect for the exercise's action, so it
    // follows changes in the shortcut store.
    return ShortcutConfiguration::displayString(services_.shortcuts.shortcutInEffect(action(exercise)));
}

// --- Runs ----------------------------------------------------------------------------------------

std::function<void()> PracticeWalkthroughModel::forCurrentRun(std::weak_ptr<Anchor> anchor, Exercise exercise,
                                                              std::uint64_t run,
                                                              std::function<void(PracticeWalkthroughModel&)> work)
{
    // The check happens when the event fires, not when it is made. If explain run 3 is cancelled
    // and a retry starts run 4, a late onFinished from run 3 finds 4 and does nothing.
    return [anchor = std::move(anchor), exercise, run, work = std::move(work)] {
        const auto held = anchor.lock();
        if (!held || !held->model) return;
        PracticeWalkthroughModel& model = *held->model;
        const auto current = model.currentRun_.find(exercise);
        if (current == model.currentRun_.end() || current->second != run) return;
        work(model);
    };
}

PracticeWalkthroughModel::RunEvents PracticeWalkthroughModel::makeRunEvents(Exercise exercise)
{
    // Tokens start at 1 and grow across all exercises; currentRun_ keeps only the latest one for
    // each exercise.
    const std::uint64_t run = nextRun_++;
    currentRun_[exercise] = run;
    const std::weak_ptr<Anchor> anchor = anchor_;
    RunEvents events;
    events.onFellBackToSimulated =
        forCurrentRun(anchor, exercise, run, [exercise](PracticeWalkthroughModel& m) { m.fellBackToSimulated(exercise); });
    events.onFinished =
        forCurrentRun(anchor, exercise, run, [exercise](PracticeWalkthroughModel& m) { m.exerciseFinished(exercise); });
    events.onCancelled =
        forCurrentRun(anchor, exercise, run, [exercise](PracticeWalkthroughModel& m) { m.exerciseCancelled(exercise); });
    // onTranscript takes text, so each call builds the guarded closure with that text captured and
    // invokes it at once.
    events.onTranscript = [anchor, exercise, run](const QString& text) {
        forCurrentRun(anchor, exercise, run,
                      [exercise, text](PracticeWalkthroughModel& m) { m.appendTranscript(text, exercise); })();
    };
    return events;
}

void PracticeWalkthroughModel::fellBackToSimulated(Exercise exercise)
{
    // Only a real run of this exercise is downgraded: running(ask, real) becomes running(ask,
    // simulated), which later records previewed.
    if (phase() != Phase::running(exercise, RunKind::real)) return;
    phase.set(Phase::running(exercise, RunKind::simulated));
}

void PracticeWalkthroughModel::exerciseFinished(Exercise exercise)
{
    const Phase now = phase();
    // Transcribe can finish twice, through onFinished and through the field's text. The second
    // call sees isDone and returns, so no outcome is recorded twice.
    if (!now.isRunning() || now.exercise != exercise || isDone(exercise)) return;
    // A real run gives passed. A simulated one, whether a preview or a real run that fell back,
    // gives previewed.
    const ExerciseOutcome outcome = now.run == RunKind::real ? ExerciseOutcome::passed : ExerciseOutcome::previewed;
    recordOutcome(exercise, outcome);
    practiceLog().info(QStringLiteral("Exercise %1 done: %2").arg(rawValue(exercise), rawValue(outcome)));
    nudge.set(std::nullopt);
    if (onExercisePassed) {
        const std::weak_ptr<Anchor> anchor = anchor_;
        auto passed = onExercisePassed; // the callback may replace itself
        passed();
        // If the callback destroyed the model, this returns before advance touches it.
        if (const auto held = anchor.lock(); !held || !held->model) return;
    }
    advance();
}

void PracticeWalkthroughModel::exerciseCancelled(Exercise exercise)
{
    const Phase now = phase();
    if (!now.isRunning() || now.exercise != exercise || isDone(exercise)) return;
    // The same exercise is prompted again. Explain's nudge names its shortcut; ask and transcribe
    // get the fixed cancelled text.
    phase.set(Phase::prompting(exercise));
    nudge.set(exercise == Exercise::explain
                  ? QStringLiteral("Panel closed — press %1 to try again.").arg(shortcutLabel(Exercise::explain))
                  : kRecordingCancelledNudge);
    restartHintTimer();
}

void PracticeWalkthroughModel::recordingDismissed()
{
    const Phase now = phase();
    // Only real ask and transcribe recordings react to a dismissal. Explain and simulated runs
    // rely on their own onCancelled event.
    if (now.isRunning() && now.run == RunKind::real && now.exercise != Exercise::explain)
        exerciseCancelled(now.exercise);
}

void PracticeWalkthroughModel::appendTranscript(const QString& text, Exercise exercise)
{
    // Only transcribe's transcript lands in the field. The set then fires the field's observer,
    // which may finish the exercise.
    if (exercise != Exercise::transcribe) return;
    practiceFieldText.set(practiceFieldText() + text);
}

void PracticeWalkthroughModel::practiceFieldChanged()
{
    const Phase now = phase();
    // The first non-empty text during a transcribe run finishes it, whether it came from the
    // transcript or the user's typing. A real run gives passed and a simulated one gives
    // previewed.
    if (now.isRunning() && now.exercise == Exercise::transcribe && !practiceFieldText().isEmpty())
        exerciseFinished(Exercise::transcribe);
}

void PracticeWalkthroughModel::recordOutcome(Exercise exercise, ExerciseOutcome outcome)
{
    // A changed copy is set, so observers of outcomes are notified. Storing each outcome at once
    // lets a reopened wizard resume where it stopped.
    Outcomes updated = outcomes();
    updated[exercise] = outcome;
    outcomes.set(std::move(updated));
    services_.onboarding.setPracticeOutcome(rawValue(exercise), rawValue(outcome));
}

void PracticeWalkthroughModel::advance()
{
    if (const auto next = firstPending()) {
        phase.set(Phase::prompting(*next));
        // The mic status is read again at each new prompt, since transcribe and ask depend on it.
        micAuthorization.set(currentMicStatus());
        restartHintTimer();
        return;
    }
    // Stopping the timer also hides any visible hint, so the celebration never shows it.
    phase.set(Phase::celebrating());
    stopHintTimer();
}

// --- The screen's other actions --------------------------------------------------------------------

void PracticeWalkthroughModel::playPreview()
{
    if (!routes_) return;
    const Phase now = phase();
    // A preview is offered only while prompting; it has no microphone check, so it remains
    // possible when the microphone is refused.
    if (!now.isPrompting()) return;
    nudge.set(std::nullopt);
    phase.set(Phase::running(now.exercise, RunKind::simulated));
    stopHintTimer();
    // The phase is already simulated, so the preview's onFinished records previewed.
    RunEvents events = makeRunEvents(now.exercise);
    if (routes_->playPreview) routes_->playPreview(now.exercise, std::move(events));
}

void PracticeWalkthroughModel::skipCurrentExercise()
{
    const Phase now = phase();
    // Only a prompted exercise can be skipped; a running one must finish or be cancelled first.
    if (!now.isPrompting()) return;
    recordOutcome(now.exercise, ExerciseOutcome::skipped);
    nudge.set(std::nullopt);
    advance();
}

void PracticeWalkthroughModel::requestMicrophone()
{
    // The answer's bool is ignored; the status is read again through currentMicStatus.
    if (!routes_ || !routes_->requestMicrophone) return;
    // The answer may come on any thread; the status is read again on the main thread.
    routes_->requestMicrophone([anchor = std::weak_ptr<Anchor>(anchor_)](bool) {
        // The posted closure holds a weak anchor, so an answer arriving after the model is gone
        // does nothing.
        Main::post([anchor] {
            if (const auto held = anchor.lock(); held && held->model)
                held->model->micAuthorization.set(held->model->currentMicStatus());
        });
    });
}

bool PracticeWalkthroughModel::hasRecordedOutcome() const
{
    // True once any exercise is passed, previewed or skipped.
    for (auto e : kAllExercises)
        if (isDone(e)) return true;
    return false;
}

bool PracticeWalkthroughModel::needsMicrophone() const
{
    const Phase now = phase();
    // This is the same gate as in runExercise, but it holds only while prompting, not during a
    // run.
    return now.isPrompting() && now.exercise != Exercise::explain
        && micAuthorization() != AuthorizationStatus::authorized;
}

// --- The trouble hint ------------------------------------------------------------------------------

void PracticeWalkthroughModel::stopHintTimer()
{
    hintTimer_.cancel();
    showTroubleHint.set(false);
}

void PracticeWalkthroughModel::restartHintTimer()
{
    stopHintTimer();
    // The timer dies with the model (ScopedTimer), so `this` is safe here.
    hintTimer_ = services_.scheduler.after(hintDelay, [this] {
        if (phase().isPrompting()) showTroubleHint.set(true);
    });
}

} // namespace lq
