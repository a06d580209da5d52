/*
 * Builds the install wizard's snapshots: welcome screens, the hero band, the finishing screen, the
 * skip confirmation, and the recap and practice screens. Each welcome, practice and recap picture
 * owns a heap-held world of in-memory defaults, services and, for welcome and practice, a
 * simulated desktop. Its view and interact closures share that world, so the models live as long
 * as the snapshot. The view builds the screen's models on its first evaluation, and interact then
 * forces their state, hands over timers or runs held steps before the picture is taken. Practice
 * timers reach the picture's scheduler through HandedOverScheduler, and recap timers wait in
 * HeldSteps until run by hand.
 */
#include "WizardSnapshots.h"

#include "app/ShortcutConfiguration.h"
#include "base/ManualScheduler.h"
#include "base/Scheduler.h"
#include "context/browser/AppleScriptLane.h"
#include "context/browser/AutomationConsentService.h"
#include "context/browser/BrowserDetector.h"
#include "context/CaptureLimitationRecorder.h"
#include "context/browser/DeepCaptureRowModel.h"
#include "design/DSColor.h"
#include "onboarding/OnboardingService.h"
#include "onboarding/PermissionWalkthroughModel.h"
#include "platform/NotificationCenter.h"
#include "onboarding/WizardPresence.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/NotificationCenter.h"
#include "platform/Permissions.h"
#include "platform/VirtualKeys.h"
#include "platform/sim/SimFloatingPanels.h"
#include "platform/sim/SimGlobalKeyMonitors.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimApplicationPreferences.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimScriptHost.h"
#include "platform/sim/SimWorkspace.h"
#include "wizard/WelcomeStepView.h"
#include "ui/Views.h"
#include "ui/WindowKeySource.h"
#include "wizard/HeroMeshBand.h"
#include "wizard/InstallWizardView.h"
#include "wizard/PracticeStepView.h"
#include "wizard/RecapStepView.h"

#include <memory>
#include <utility>
#include <vector>

namespace lq {

namespace {

using ui::View;

// A wizard-sized window surface.
View inWindow(View content, double height = InstallWizardView::kShortHeight)
{
    // The window background sits under the content, and the stack is framed to the wizard's width
    // and the given height, then clipped. Content taller than the window is cut at its edge
    // instead of growing the picture.
    return ui::ZStack({View(ui::Color::windowBackground()), std::move(content)}).frame(InstallWizardView::kWidth, height).clipped();
}

// The band in a window that is key, so that it drifts.
View keyBand()
{
    // Function-local static, so one key window source is made and marked key once and then shared
    // by every call.
    static const auto window = [] {
        auto source = std::make_shared<ui::WindowKeySource>();
        source->setKey(true);
        return source;
    }();
    // The band and its window are both 120 high, so the band fills the window exactly.
    return inWindow(View(HeroMeshBand{}).frame(InstallWizardView::kWidth, 120), 120)
        .environment<ui::HostWindowKey>(window);
}

using Phase = PermissionWalkthroughModel::Phase;
using PermissionState = PermissionWalkthroughModel::Snapshot;
using Browser = DeepCaptureRowModel::State;

// The welcome screen's models over the simulated desktop, one set per picture; the picture sets
// the phase, the permission state and the browser row's state it shows.
struct WelcomeWorld {
    // Members are built in declaration order. The scheduler, desktop and defaults must come before
    // the services that take references to them: the lane needs the desktop's script host, and the
    // detector needs the lane and the recorder.
    QtScheduler scheduler;
    SimDesktop desktop{scheduler};
    MemoryUserDefaults defaults;
    OnboardingService onboarding{defaults};
    ShortcutConfiguration shortcuts{defaults};
    AppleScriptLane lane{desktop.scriptHost()};
    CaptureLimitationRecorder recorder{scheduler.clock()};
    BrowserDetector detector{desktop.workspace(), lane, scheduler, recorder};
    AutomationConsentService consent{lane, defaults, scheduler.clock()};
    SimApplicationPreferences preferences;
    PermissionState state;
    std::shared_ptr<PermissionWalkthroughModel> walkthrough;
    std::shared_ptr<DeepCaptureRowModel> browser;
    // The factories capture this, so the world must stay at one address. welcome() always holds it
    // through make_shared and never copies it.
    WelcomeServices services{
        .shortcuts = shortcuts,
        .defaults = defaults,
        .makeWalkthrough = [this] {
            // Four no-op routes, so no walkthrough action reaches anything.
            PermissionWalkthroughModel::Routes none{[](PermissionStep) {}, [](PermissionStep) {},
                                                    [](std::function<void(bool)>) {}, [] {}};
            // The model is kept in the world so interact can force its phase later. Its state
            // provider returns the world's state, which welcome() sets before any view is built.
            walkthrough = std::make_shared<PermissionWalkthroughModel>(
                PermissionWalkthroughModel::Services{
                    .defaults = defaults,
                    .scheduler = scheduler,
                    .workspace = desktop.workspace(),
                    .onboarding = onboarding},
                [this] { return state; }, none);
            return walkthrough;
        },
        .permissions = InlinePermissionsServices{
            .makeDeepCapture = [this] {
                // Kept for the same reason as the walkthrough: interact sets the row's state on
                // it.
                browser = std::make_shared<DeepCaptureRowModel>(
                    detector, consent, lane, desktop.workspace(), scheduler);
                return browser;
            },
            .applicationPreferences = &preferences,
            .openAutomationSettings = [] {}}};
};

const BrowserInfo kChrome{BrowserType::chrome, QStringLiteral("com.google.Chrome"), QStringLiteral("Google Chrome"), {}, {}, 0};

// The welcome screen with its walkthrough at `phase` over `state`, the browser row at `browser`.
WizardSnapshot welcome(const char* name, Phase phase, PermissionState state, Browser browser, bool legacy = false)
{
    // Captured by both the view and the interact closures, so one set of models serves the whole
    // picture.
    auto world = std::make_shared<WelcomeWorld>();
    world->state = state;
    WizardSnapshot s;
    s.name = QString::fromLatin1(name);
    s.view = [world] { return inWindow(View(WelcomeStepView{[] {}, &world->services})); };
    s.legacyMaterial = legacy;
    // The models exist only once the view has been evaluated, hence the null checks. Polling is
    // stopped before the phase is set, and host.update() re-evaluates the view so the forced phase
    // and browser state are drawn.
    s.interact = [world, phase, browser](ui::ViewHost& host) {
        if (world->walkthrough) {
            world->walkthrough->stopPolling();
            world->walkthrough->phase.set(phase);
        }
        if (world->browser) world->browser->state.set(browser);
        host.update();
    };
    return s;
}

// --- The practice screen ---------------------------------------------------------------------------

// Timers go to the picture's own virtual-time scheduler once `interact` hands it over; before that
// (the first evaluation) to a Qt scheduler whose loop never runs in this program.
class HandedOverScheduler final : public Scheduler {
public:
    // Every override forwards to current(), so a timer goes to whichever scheduler is the target
    // when it is scheduled. Timers already given to the idle Qt scheduler stay there.
    const Clock& clock() const override { return current().clock(); }
    TimerHandle after(Duration delay, std::function<void()> work) override { return current().after(delay, std::move(work)); }
    TimerHandle every(Duration interval, std::function<void()> work) override
    {
        return current().every(interval, std::move(work));
    }
    void blockUntil(Instant deadline) override { current().blockUntil(deadline); }

    // Set by settle() to the host's scheduler and reset to null by afterPicture. Null means the
    // idle Qt scheduler.
    Scheduler* target = nullptr;

private:
    // The const_cast is needed because current() is const, which makes idle_ const in it, while
    // the forwarding calls need a mutable scheduler.
    Scheduler& current() const { return target ? *target : const_cast<QtScheduler&>(idle_); }
    QtScheduler idle_;
};

// The practice screen's application side, one per picture: stored outcomes, routes that start
// nothing, the microphone's status and the shortcut tap's health.
struct PracticeWorld : std::enable_shared_from_this<PracticeWorld> {
    using Exercise = PracticeWalkthroughModel::Exercise;

    // Declared first, so it exists before the desktop and the screen services that hold references
    // to it.
    HandedOverScheduler scheduler;
    SimDesktop desktop{scheduler};
    MemoryUserDefaults defaults;
    OnboardingService onboarding{defaults};
    ShortcutConfiguration shortcuts{defaults};
    NotificationCenter notifications;
    SimFloatingPanels panels{&desktop.screens()};
    AuthorizationStatus microphone = AuthorizationStatus::authorized;
    ShortcutStatus status = ShortcutStatus::active;
    // Built in the member initializer after every member it references. shortcutStatus reads
    // status on each call, so a later change, as in the trouble-hint picture, is seen.
    std::function<ui::View(const PracticeScreenCallbacks&)> screen = PracticeStepView::screen(PracticeStepServices{
        .scheduler = scheduler,
        .notifications = notifications,
        .onboarding = onboarding,
        .shortcuts = shortcuts,
        .permissions = desktop.permissions(),
        .panels = panels,
        .globalMonitors = desktop.globalKeyMonitors(),
        .shortcutStatus = [this] { return status; },
        .cleanUpDiskImage = {},
        .openInputMonitoringSettings = {}});

    // The routes hold only a weak pointer because they are installed as the model's default routes
    // through a static setter, and a strong pointer would keep the world alive. This needs the
    // world to be owned by a shared_ptr; otherwise, or once the world is gone, micStatus answers
    // authorized.
    PracticeRoutes routes()
    {
        const std::weak_ptr<PracticeWorld> weak = weak_from_this();
        PracticeRoutes r;
        r.startExplain = [](PracticeRunEvents) {};
        r.startAsk = [](SelectionContext, PracticeRunEvents) {};
        r.startTranscribe = [](PracticeRunEvents) {};
        r.playPreview = [](PracticeExercise, PracticeRunEvents) {};
        r.micStatus = [weak] {
            const auto world = weak.lock();
            return world ? world->microphone : AuthorizationStatus::authorized;
        };
        return r;
    }
    void store(Exercise exercise, PracticeOutcome outcome)
    {
        // Stores the outcome under the enum's raw values, the same kind of strings the recap
        // writes literally.
        onboarding.setPracticeOutcome(rawValue(exercise), rawValue(outcome));
    }
    /// The host's scheduler takes the timers from now on; runs what is due.
    static void settle(ui::ViewHost& host, PracticeWorld& world)
    {
        // The hand-over comes first, so timers scheduled from here on run in the picture's virtual
        // time. With a ManualScheduler, due work runs, the view updates, and the run is repeated
        // because the update can schedule new timers; the second update draws their result.
        world.scheduler.target = host.scheduler();
        if (auto* clock = dynamic_cast<ManualScheduler*>(host.scheduler())) clock->runUntilIdle();
        host.update();
        if (auto* clock = dynamic_cast<ManualScheduler*>(host.scheduler())) clock->runUntilIdle();
        host.update();
    }
};

/// The practice screen with the outcomes stored before it is shown, then `interact` on the world.
WizardSnapshot practice(const char* name, std::map<PracticeExercise, PracticeOutcome> stored,
                        std::function<void(PracticeWorld&, ui::ViewHost&)> interact = {}, bool legacy = false,
                        AuthorizationStatus microphone = AuthorizationStatus::authorized)
{
    // Must be made by make_shared so that routes() can take weak_from_this.
    auto world = std::make_shared<PracticeWorld>();
    world->microphone = microphone;
    // Outcomes are stored before the view is first built, so the screen starts at the exercise
    // they leave open.
    for (const auto& [exercise, outcome] : stored) world->store(exercise, outcome);
    WizardSnapshot s;
    s.name = QString::fromLatin1(name);
    s.view = [world] {
        // The screen's model takes the default routes when it is made (the first evaluation).
        PracticeWalkthroughModel::setDefaultRoutes(world->routes());
        return inWindow(world->screen(PracticeScreenCallbacks{[] {}, [] {}, [] {}}), InstallWizardView::kTallHeight);
    };
    s.legacyMaterial = legacy;
    // 0.5 s covers the 0.4 s fade with room to spare.
    s.advance = 0.5; // phase and nudge changes fade in over 0.4 s
    s.interact = [world, interact](ui::ViewHost& host) {
        // The first settle moves the timers and lets the screen reach its resting phase before the
        // interaction. The second runs what the interaction scheduled.
        PracticeWorld::settle(host, *world);
        if (interact) interact(*world, host);
        PracticeWorld::settle(host, *world);
    };
    // Points the world back at its idle scheduler once the picture is taken, so it no longer
    // reaches the host's scheduler.
    s.afterPicture = [world] { world->scheduler.target = nullptr; };
    return s;
}

/// The shortcut of `action` pressed while the wizard is shown (the notification road).
void pressShortcut(PracticeWorld& world, ShortcutAction action)
{
    // Posts the same notification a fired shortcut would, with the action's raw value under
    // "action".
    world.notifications.post(wizardNotification::shortcutFired, {{QStringLiteral("action"), rawValue(action)}});
}

std::vector<WizardSnapshot> practiceSnapshots()
{
    using E = PracticeExercise;
    using O = PracticeOutcome;
    // An empty map stores nothing, so the screen starts at its first exercise.
    const std::map<E, O> none;
    const std::map<E, O> explainDone{{E::explain, O::passed}};
    const std::map<E, O> twoDone{{E::explain, O::passed}, {E::ask, O::previewed}};
    // Turns an action into an interact that presses its shortcut and leaves the host untouched.
    const auto press = [](ShortcutAction action) {
        return [action](PracticeWorld& world, ui::ViewHost&) { pressShortcut(world, action); };
    };
    return {
        practice("wizard-practice-explain", none),
        practice("wizard-practice-ask", explainDone),
        practice("wizard-practice-transcribe", twoDone),
        practice("wizard-practice-microphone", explainDone, {}, false, AuthorizationStatus::notDetermined),
        practice("wizard-practice-running-explain", none, press(ShortcutAction::explainSelection)),
        practice("wizard-practice-running-ask", explainDone, press(ShortcutAction::askAnything)),
        practice("wizard-practice-running-transcribe", twoDone, press(ShortcutAction::transcribeOnly)),
        // A transcript finishes the exercise the moment it lands, so words stay in the field only
        // when they were there before the run: typed while prompting, then the shortcut.
        practice("wizard-practice-words-in-field", twoDone,
                 [](PracticeWorld& world, ui::ViewHost& host) {
                     // Focuses the field by its identifier before typing, so the text lands in it;
                     // the shortcut comes last.
                     host.click(host.centerOf(QStringLiteral("practice.field")));
                     host.type(QStringLiteral("Meet me at the station at noon."));
                     pressShortcut(world, ShortcutAction::transcribeOnly);
                 }),
        practice("wizard-practice-celebrating", {{E::explain, O::passed}, {E::ask, O::previewed}, {E::transcribe, O::skipped}}),
        practice("wizard-practice-nudge", none, press(ShortcutAction::askAnything)),
        practice("wizard-practice-trouble-hint", none,
                 [](PracticeWorld& world, ui::ViewHost&) {
                     // The status changes first because shortcutStatus reads it live. Then a
                     // Command-2 key-down goes through the floating panels' local key path.
                     world.status = ShortcutStatus::inputMonitoringRequired;
                     world.panels.dispatchLocalKey(KeyEvent{EventType::keyDown, VirtualKey::digit2, EventFlags::maskCommand, std::nullopt, false});
                 }),
        practice("wizard-practice-legacy", explainDone, {}, true),
    };
}

// Keeps delayed steps until the picture runs them. (A virtual-time scheduler per picture would take
// over the main thread's queue for as long as the picture's models live.)
class HeldSteps final : public Scheduler {
public:
    // Reports system time because held steps do not depend on a clock.
    const Clock& clock() const override { return SystemClock::shared(); }
    // The delay is ignored and an empty handle is returned, so a held step cannot be cancelled and
    // waits for runHeld.
    TimerHandle after(Duration, std::function<void()> work) override
    {
        held_.push_back(std::move(work));
        return {};
    }
    // Repeating work is dropped and never runs.
    TimerHandle every(Duration, std::function<void()>) override { return {}; }
    void blockUntil(Instant) override {}
    void runHeld()
    {
        // The list is swapped out before running, so a step that schedules more work adds to a
        // fresh list for the next call instead of growing the one being walked.
        const std::vector<std::function<void()>> due = std::exchange(held_, {});
        for (const auto& work : due) work();
    }

private:
    std::vector<std::function<void()>> held_;
};

// The recap screen over its own stored outcomes; the picture runs its celebration delay by hand.
struct RecapWorld {
    HeldSteps celebrationClock;
    MemoryUserDefaults defaults;
    OnboardingService onboarding{defaults};
    ShortcutConfiguration shortcuts{defaults};
    NotificationCenter notifications;
    RecapStepServices services{
        .onboarding = onboarding,
        .shortcuts = shortcuts,
        .notifications = notifications,
        .scheduler = celebrationClock};
};

// The recap with explain passed, ask previewed and transcribe skipped; `burstAge` seconds after the
// sparkles started (or none: before the celebration).
WizardSnapshot recap(const char* name, std::optional<double> burstAge, bool legacy = false)
{
    auto world = std::make_shared<RecapWorld>();
    // The literal strings are written straight to the onboarding store, so the recap shows one
    // outcome of each kind.
    world->onboarding.setPracticeOutcome(QStringLiteral("explain"), QStringLiteral("passed"));
    world->onboarding.setPracticeOutcome(QStringLiteral("ask"), QStringLiteral("previewed"));
    world->onboarding.setPracticeOutcome(QStringLiteral("transcribe"), QStringLiteral("skipped"));
    WizardSnapshot s;
    s.name = QString::fromLatin1(name);
    s.view = [world] { return inWindow(View(RecapStepView{[] {}, {}, &world->services}), InstallWizardView::kTallHeight); };
    // With no burst age the advance is 0 and no interact is set, so the held celebration never
    // runs and the picture shows the recap before it.
    s.advance = burstAge.value_or(0);
    s.legacyMaterial = legacy;
    if (burstAge) {
        s.interact = [world](ui::ViewHost& host) {
            // Runs the held celebration step, and the update draws its start. The advance then
            // moves the sparkles burstAge seconds on.
            world->celebrationClock.runHeld();
            host.update();
        };
    }
    return s;
}

std::vector<WizardSnapshot> recapSnapshots()
{
    // 0.35 s into the burst, between the two before-celebration pictures.
    return {recap("wizard-recap-mixed", std::nullopt), recap("wizard-recap-burst", 0.35),
            recap("wizard-recap-legacy", std::nullopt, true)};
}

} // namespace

// Welcome pictures come first, then the band, finishing and confirmation pictures, then the
// recaps, then the practice screens.
std::vector<WizardSnapshot> wizardSnapshots()
{
    // Default-built, so the welcome pictures that use it show the walkthrough over an empty
    // permission state.
    const PermissionState none{};
    const PermissionState tier1{true, true, false, false, AuthorizationStatus::notDetermined};
    const PermissionState micDeclined{true, true, true, false, AuthorizationStatus::denied};
    const PermissionState micRestricted{true, true, true, false, AuthorizationStatus::restricted};
    // Pictures that end settled replace this with a browser row, named Chrome or built from
    // kChrome.
    const Browser noBrowser = Browser::plain(Browser::Kind::noBrowser);
    std::vector<WizardSnapshot> s{
        welcome("wizard-welcome-idle", Phase::idle(), none, noBrowser),
        welcome("wizard-welcome-waiting", Phase::waiting(PermissionStep::accessibility), none, noBrowser),
        welcome("wizard-welcome-screen-recording-offered", Phase::offering(PermissionStep::screenRecording, false), tier1,
                noBrowser),
        welcome("wizard-welcome-settled", Phase::settled(), micDeclined, Browser::with(Browser::Kind::idle, kChrome)),
        welcome("wizard-welcome-settled-js-flag-off", Phase::settled(), micDeclined,
                Browser::with(Browser::Kind::jsFlagOff, kChrome)),
        welcome("wizard-welcome-microphone-restricted", Phase::settled(), micRestricted, Browser::named(Browser::Kind::ready, "Google Chrome")),
        welcome("wizard-welcome-legacy", Phase::idle(), none, noBrowser, true),
        {"wizard-band-rest", [] { return inWindow(View(HeroMeshBand{}).frame(InstallWizardView::kWidth, 120), 120); }},
        {"wizard-band-drift", keyBand, 5.75},
        {"wizard-finishing", [] { return inWindow(InstallWizardView::finishingContent()); }, 0.3},
        {"wizard-confirmation",
         [] {
             // Lays the skip confirmation over a line of text, so it is drawn above window content
             // instead of an empty window.
             return inWindow(ui::ZStack({View(ui::Text("Understand anything on your screen.")).padding(24),
                                         View(SkipConfirmView{[] {}, [] {}})}));
         }},
        {"wizard-confirmation-legacy",
         [] {
             return inWindow(ui::ZStack({View(ui::Text("Understand anything on your screen.")).padding(24),
                                         View(SkipConfirmView{[] {}, [] {}})}));
         },
         0, true},
    };
    // The moves come from the returned temporaries' elements, so nothing is copied.
    for (WizardSnapshot& r : recapSnapshots()) s.push_back(std::move(r));
    for (WizardSnapshot& p : practiceSnapshots()) s.push_back(std::move(p));
    return s;
}

} // namespace lq
