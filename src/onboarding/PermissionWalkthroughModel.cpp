/*
 * Drives the wizard's permission walkthrough as a phase machine. The model is idle at first, then
 * waits for each tier-1 permission (Accessibility before Input Monitoring), then offers the
 * optional ones (Screen Recording before Microphone), and finally settles. start leaves idle.
 * refresh, run by polling, on application activation and after a microphone request, reads a fresh
 * Snapshot and advances the phase, while allow, skip and reopenSettings are the user's actions.
 * Each step's system prompt is fired once; a persisted spent flag sends later activations to the
 * Settings page. The walkthrough-active flag lets a relaunch resume at waiting without opening
 * anything.
 */
#include "onboarding/PermissionWalkthroughModel.h"

#include "base/ComponentLog.h"
#include "base/Log.h"
#include "onboarding/OnboardingService.h"
#include "onboarding/WizardPresence.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

namespace lq {
namespace {

constexpr auto walkthroughLog = &componentLog<"PermissionWalkthrough">;

QString boolText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Only these two can be allowed or skipped as offers; allow ignores the tier-1 steps.
bool isOptional(PermissionStep step)
{
    return step == PermissionStep::screenRecording || step == PermissionStep::microphone;
}

/// Accessibility first: the first tier-1 permission still missing.
PermissionStep firstMissingTier1(const PermissionWalkthroughModel::Snapshot& s)
{
    // Callers pass only a snapshot with tier 1 incomplete. With Accessibility granted it returns
    // Input Monitoring without checking it.
    return s.accessibility ? PermissionStep::inputMonitoring : PermissionStep::accessibility;
}

bool microphoneOfferable(const PermissionWalkthroughModel::Snapshot& s)
{
    // A restricted microphone is never offered.
    return !s.microphone && s.microphoneAuthorization != AuthorizationStatus::restricted;
}

} // namespace

QString PermissionWalkthroughModel::rawValue(Step step)
{
    switch (step) {
    case Step::accessibility: return QStringLiteral("accessibility");
    case Step::inputMonitoring: return QStringLiteral("inputMonitoring");
    case Step::screenRecording: return QStringLiteral("screenRecording");
    case Step::microphone: return QStringLiteral("microphone");
    }
    return {};
}

// For example, Microphone gives "PermissionPromptSpent.microphone". These keys persist across
// launches.
QString PermissionWalkthroughModel::promptSpentKey(Step step)
{
    return QStringLiteral("PermissionPromptSpent.") + rawValue(step);
}

bool PermissionWalkthroughModel::Snapshot::isGranted(Step step) const
{
    switch (step) {
    case Step::accessibility: return accessibility;
    case Step::inputMonitoring: return inputMonitoring;
    case Step::screenRecording: return screenRecording;
    case Step::microphone: return microphone;
    }
    return false;
}

PermissionWalkthroughModel::Status PermissionWalkthroughModel::defaultStatus(PermissionManager& permissions,
                                                                             Permissions& microphone)
{
    // Captures references, so both objects must outlive the returned function. Microphone counts
    // as granted only when its status is authorized.
    return [&permissions, &microphone] {
        Snapshot s;
        s.accessibility = permissions.isAccessibilityGranted();
        s.inputMonitoring = permissions.isInputMonitoringGranted();
        s.screenRecording = permissions.isScreenRecordingPreflighted();
        s.microphoneAuthorization = microphone.microphoneAuthorizationStatus();
        s.microphone = s.microphoneAuthorization == AuthorizationStatus::authorized;
        return s;
    };
}

PermissionWalkthroughModel::Routes PermissionWalkthroughModel::defaultRoutes(PermissionManager& permissions,
                                                                             const WizardPresence& wizard)
{
    Routes routes;
    // Every route captures references, so the manager and the wizard must outlive the model.
    routes.firePrompt = [&permissions](Step step) { permissions.requestPermission(step); };
    routes.openSettings = [&permissions](Step step) {
        switch (step) {
        case Step::accessibility: permissions.openAccessibilitySettings(); break;
        case Step::inputMonitoring: permissions.openInputMonitoringSettings(); break;
        case Step::screenRecording: permissions.openScreenRecordingSettings(); break;
        case Step::microphone: permissions.openMicrophoneSettings(); break;
        }
    };
    routes.requestMicrophone = [&permissions](std::function<void(bool)> completion) {
        permissions.requestMicrophoneAccess(std::move(completion));
    };
    routes.bringForward = [&wizard] { wizard.bringForward(); };
    return routes;
}

PermissionWalkthroughModel::PermissionWalkthroughModel(Services services, std::optional<Status> status,
                                                       std::optional<Routes> routes)
    : services_(services)
    , status_(status ? std::move(*status) : defaultStatus(*services.permissions, *services.microphone))
    , routes_(routes ? std::move(*routes) : defaultRoutes(*services.permissions, *services.wizard))
    , walkthroughActiveKey_(services.onboarding.wizardWalkthroughActiveKey)
{
    // Three cases. If tier 1 is complete, the model is settled and a stale active flag is cleared.
    // If the flag is set but tier 1 is incomplete, it waits at the first missing step with no
    // prompt or Settings page opened. Otherwise it is idle until start.
    const Snapshot first = status_();
    snapshot.set(first);
    const bool walkthroughActive = services_.defaults.boolValue(walkthroughActiveKey_).value_or(false);
    if (first.tier1Complete()) {
        if (walkthroughActive) services_.defaults.remove(walkthroughActiveKey_);
        phase.set(Phase::settled());
    } else if (walkthroughActive) {
        phase.set(Phase::waiting(firstMissingTier1(first)));
        walkthroughLog().info(QStringLiteral("Resumed walkthrough at .waiting — nothing auto-fired"));
    } else {
        phase.set(Phase::idle());
    }
}

PermissionWalkthroughModel::~PermissionWalkthroughModel()
{
    // A released model neither polls nor observes: nothing may call back into it.
    stopPolling();
}

bool PermissionWalkthroughModel::promptSpent(Step step) const
{
    return services_.defaults.boolValue(promptSpentKey(step)).value_or(false);
}

PermissionWalkthroughModel::Snapshot PermissionWalkthroughModel::refreshSnapshot()
{
    Snapshot s = status_();
    snapshot.set(s);
    return s;
}

void PermissionWalkthroughModel::start()
{
    // Only an idle model starts; calling again while waiting, offering or settled does nothing.
    if (phase().kind != Phase::Kind::idle) return;
    const Snapshot s = refreshSnapshot();
    if (s.tier1Complete()) {
        settle();
        return;
    }
    // Written before activation so that a relaunch during the wait resumes at waiting.
    services_.defaults.setBool(walkthroughActiveKey_, true);
    activate(firstMissingTier1(s), false);
}

void PermissionWalkthroughModel::activate(Step step, bool chained)
{
    // Read before the step is marked spent below. The first unchained activation fires the prompt;
    // every later or chained one opens Settings.
    const bool spent = promptSpent(step);
    setPhase(Phase::waiting(step));
    if (chained || spent) {
        walkthroughLog().info(QStringLiteral("Activating %1 via Settings deep link (chained: %2, spent: %3)")
                          .arg(rawValue(step), boolText(chained), boolText(spent)));
        if (routes_.openSettings) routes_.openSettings(step);
    } else {
        walkthroughLog().info(QStringLiteral("Activating %1 via its one-shot system prompt").arg(rawValue(step)));
        if (routes_.firePrompt) routes_.firePrompt(step);
    }
    services_.defaults.setBool(promptSpentKey(step), true);
}

void PermissionWalkthroughModel::refresh()
{
    const Snapshot s = refreshSnapshot();
    const Phase current = phase();
    switch (current.kind) {
    case Phase::Kind::waiting:
        // Waiting advances only when the awaited step is granted. Example: waiting on
        // Accessibility while only Input Monitoring is granted leaves the phase unchanged.
        if (!s.isGranted(current.step)) return;
        if (s.tier1Complete()) {
            walkthroughLog().info(QStringLiteral("Tier-1 complete — reclaiming wizard"));
            if (routes_.bringForward) routes_.bringForward();
            // The user was in Settings or a system prompt, so the wizard is brought back to the
            // front before the offers begin.
            firstOffer(s);
        } else {
            activate(firstMissingTier1(s), true);
        }
        return;
    case Phase::Kind::offering:
        // Dropping to idle with the active flag cleared means the next start activates again from
        // the first missing step.
        if (!s.tier1Complete()) {
            walkthroughLog().error(QStringLiteral("Required permission revoked during offers — re-engaging the gate"));
            services_.defaults.remove(walkthroughActiveKey_);
            setPhase(Phase::idle());
            return;
        }
        if (!s.isGranted(current.step)) return;
        // awaiting is set only by allow, so only a Screen Recording offer the user allowed brings
        // the wizard forward when granted.
        if (current.awaiting && current.step == Step::screenRecording) {
            walkthroughLog().info(QStringLiteral("Awaited Screen Recording grant — reclaiming wizard"));
            if (routes_.bringForward) routes_.bringForward();
        }
        advanceOffers(current.step, s);
        return;
    case Phase::Kind::idle:
        // An idle model settles by itself when tier 1 becomes complete outside the walkthrough.
        if (s.tier1Complete()) settle();
        return;
    case Phase::Kind::settled:
        // After a revocation the model stays idle until start; settle already cleared the active
        // flag.
        if (!s.tier1Complete()) {
            walkthroughLog().error(QStringLiteral("Required permission revoked after settle — re-engaging the gate"));
            setPhase(Phase::idle());
        }
        return;
    }
}

void PermissionWalkthroughModel::firstOffer(const Snapshot& s)
{
    // Example: Screen Recording granted and Microphone restricted gives no offer and settles at
    // once.
    if (!s.screenRecording) setPhase(Phase::offering(Step::screenRecording, false));
    else if (microphoneOfferable(s)) setPhase(Phase::offering(Step::microphone, false));
    else settle();
}

void PermissionWalkthroughModel::advanceOffers(Step from, const Snapshot& s)
{
    // Microphone follows only Screen Recording; leaving the Microphone offer always settles.
    if (from == Step::screenRecording && microphoneOfferable(s)) setPhase(Phase::offering(Step::microphone, false));
    else settle();
}

void PermissionWalkthroughModel::settle()
{
    services_.defaults.remove(walkthroughActiveKey_);
    setPhase(Phase::settled());
}

void PermissionWalkthroughModel::allow(Step step)
{
    if (!isOptional(step)) return;
    const Phase current = phase();
    // A late allow acts on a still-missing optional permission after settling, and leaves the
    // phase settled.
    const bool fromOffer = current.isOffering(step);
    const bool lateAllow = current.kind == Phase::Kind::settled && !snapshot().isGranted(step);
    if (!fromOffer && !lateAllow) return;

    if (step == Step::microphone) {
        // Chooses the route from the cached snapshot, not a fresh read.
        switch (snapshot().microphoneAuthorization) {
        case AuthorizationStatus::authorized:
            refresh();
            return;
        case AuthorizationStatus::restricted:
            return;
        case AuthorizationStatus::denied:
            walkthroughLog().info(QStringLiteral("Allow Microphone — denied, deep link"));
            if (routes_.openSettings) routes_.openSettings(Step::microphone);
            break;
        case AuthorizationStatus::notDetermined:
            // notDetermined means the in-place request can still ask, so the spent flag is
            // cleared; unlike Screen Recording, it is not set again here.
            services_.defaults.remove(promptSpentKey(Step::microphone));
            walkthroughLog().info(QStringLiteral("Allow Microphone — in-place AVCaptureDevice request"));
            if (routes_.requestMicrophone) {
                auto refreshLater = laterRefresh();
                // The granted value is ignored because refresh reads the status again.
                // laterRefresh moves that refresh to the main loop.
                routes_.requestMicrophone([refreshLater](bool) { refreshLater(); });
            }
            break;
        }
    } else {
        if (promptSpent(Step::screenRecording)) {
            walkthroughLog().info(QStringLiteral("Allow Screen Recording — one-shot spent, deep link"));
            if (routes_.openSettings) routes_.openSettings(Step::screenRecording);
        } else {
            walkthroughLog().info(QStringLiteral("Allow Screen Recording — firing one-shot prompt"));
            if (routes_.firePrompt) routes_.firePrompt(Step::screenRecording);
        }
        // Set after either route, so a second allow of Screen Recording opens Settings.
        services_.defaults.setBool(promptSpentKey(Step::screenRecording), true);
    }
    // Marks the offer as awaiting. A later refresh that finds the grant then advances the offers.
    if (fromOffer) setPhase(Phase::offering(step, true));
}

void PermissionWalkthroughModel::skip(Step step)
{
    if (!phase().isOffering(step)) return;
    walkthroughLog().info(QStringLiteral("Permission offer passed over by the user: %1").arg(rawValue(step)));
    // Uses the cached snapshot; skipping Screen Recording may lead to the Microphone offer.
    advanceOffers(step, snapshot());
}

void PermissionWalkthroughModel::reopenSettings()
{
    const Phase current = phase();
    // Only a waiting phase has a tier-1 step whose Settings page is reopened.
    if (!current.isWaiting()) return;
    walkthroughLog().info(QStringLiteral("Reopening Settings for %1").arg(rawValue(current.step)));
    if (routes_.openSettings) routes_.openSettings(current.step);
}

std::function<void()> PermissionWalkthroughModel::laterRefresh()
{
    // Callable from any thread; the refresh itself runs on the main loop, after the caller.
    return [this, alive = lifetime_.watch(), &scheduler = services_.scheduler] {
        // The lifetime guard makes a refresh queued before destruction do nothing. The scheduler
        // reference must outlive every copy of this function.
        scheduler.after(Duration{0}, alive.guard([this] { refresh(); }));
    };
}

void PermissionWalkthroughModel::startPolling()
{
    // Stopping first keeps repeated calls from stacking timers or observers. One refresh runs at
    // once, then one each pollInterval and one on each activation.
    stopPolling();
    refresh();
    pollTimer_ = services_.scheduler.every(pollInterval, laterRefresh());
    didBecomeActiveObserver_ = services_.workspace.observeApplicationDidBecomeActive(laterRefresh());
}

void PermissionWalkthroughModel::stopPolling()
{
    // Also run by the destructor, so no timer or observer outlives the model.
    pollTimer_.cancel();
    didBecomeActiveObserver_.reset();
}

} // namespace lq
