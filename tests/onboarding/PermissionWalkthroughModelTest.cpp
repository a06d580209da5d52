/*
 * Tests PermissionWalkthroughModel through its four phases: idle, waiting on a step, offering a
 * step (optionally awaiting an answer) and settled. The model reads permission state only through
 * the lambda given at construction, which returns the fixture's `state`. Each route it calls is
 * recorded as a string. A test changes `state`, then calls start, refresh, allow, skip or
 * reopenSettings, or advances the manual scheduler or posts an activation, and checks the phase,
 * the routes, the walkthrough flag and the spent-prompt keys. The table test reaches each starting
 * phase only through public calls, so every row also checks that the phase can be reached.
 */
#include "onboarding/PermissionWalkthroughModel.h"

#include "base/ManualScheduler.h"
#include "onboarding/OnboardingService.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimWorkspace.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <thread>

namespace lq {
namespace {

using Model = PermissionWalkthroughModel;
using Step = Model::Step;
using Phase = Model::Phase;
using Snapshot = Model::Snapshot;
using Mic = AuthorizationStatus;

// Gives phases a string form so that failed comparisons print readably; offering also shows its
// awaiting flag.
std::string describe(const Phase& p)
{
    const auto step = Model::rawValue(p.step).toStdString();
    switch (p.kind) {
    case Phase::Kind::waiting: return "waiting(" + step + ")";
    case Phase::Kind::offering: return "offering(" + step + (p.awaiting ? ", true)" : ", false)");
    case Phase::Kind::idle: return "idle";
    case Phase::Kind::settled: return "settled";
    }
    // Reached only if `kind` holds a value outside the four cases.
    return {};
}

// Derives the authorized boolean from the status, so the two snapshot fields never disagree; the
// microphone defaults to not determined.
Snapshot snap(bool acc, bool im, bool sr, Mic mic = Mic::notDetermined)
{
    return Snapshot{acc, im, sr, mic == Mic::authorized, mic};
}

class PermissionWalkthroughModelTest : public ::testing::Test {
protected:
    ManualScheduler scheduler;
    SimDesktop desktop{scheduler};
    MemoryUserDefaults defaults;
    OnboardingService onboarding{defaults};
    Snapshot state = snap(false, false, false);
    // Counts status reads, so a test can prove a released or stopped model never refreshes.
    int statusReads = 0;
    /// The routes called, in order: "prompt:accessibility", "settings:inputMonitoring",
    /// "microphone", "forward".
    QStringList calls;
    // Keeps the microphone completion so the test can answer later, from another thread if it
    // chooses.
    std::function<void(bool)> pendingMicrophoneAnswer;

    // Every model made here shares the fixture's store, scheduler and workspace, and its routes
    // only append to `calls`.
    std::unique_ptr<Model> make()
    {
        Model::Routes routes;
        routes.firePrompt = [this](Step s) { calls << QStringLiteral("prompt:") + Model::rawValue(s); };
        routes.openSettings = [this](Step s) { calls << QStringLiteral("settings:") + Model::rawValue(s); };
        routes.requestMicrophone = [this](std::function<void(bool)> completion) {
            calls << QStringLiteral("microphone");
            pendingMicrophoneAnswer = std::move(completion);
        };
        routes.bringForward = [this] { calls << QStringLiteral("forward"); };
        return std::make_unique<Model>(
            Model::Services{.defaults = defaults, .scheduler = scheduler, .workspace = desktop.workspace(),
                            .onboarding = onboarding},
            [this] {
                // Returns `state` as it is at the moment of the read, so the model sees changes
                // made after construction.
                ++statusReads;
                return state;
            },
            routes);
    }

    // A missing flag reads as false.
    bool flag() const { return defaults.boolValue(onboarding.wizardWalkthroughActiveKey).value_or(false); }
    // Lists spent prompts in a fixed step order, so comparisons do not depend on the store's key
    // order.
    QStringList spentKeys() const
    {
        QStringList spent;
        for (Step s : {Step::accessibility, Step::inputMonitoring, Step::screenRecording, Step::microphone})
            if (defaults.boolValue(Model::promptSpentKey(s)).value_or(false)) spent << Model::rawValue(s);
        return spent;
    }
    void clearDefaults()
    {
        // Empties the store between runs, so flags and spent prompts from one row or case do not
        // leak into the next.
        for (const QString& key : defaults.keys()) defaults.remove(key);
    }
    void spend(std::initializer_list<Step> steps)
    {
        // Marks prompts as already used, as if an earlier launch had fired them.
        for (Step s : steps) defaults.setBool(Model::promptSpentKey(s), true);
    }
};

// Every transition: a model brought into a phase, the permission state it then reads, one call,
// and what follows: the phase, the routes called, the walkthrough flag and the spent prompts.
TEST_F(PermissionWalkthroughModelTest, TransitionTable)
{
    // The single operation each row performs after its model reaches `from`.
    enum class Call { start, refresh, allowScreen, allowMic, skipScreen, skipMic, reopen };
    struct Row {
        const char* name;
        Phase from;
        Snapshot s;
        Call call;
        Phase to;
        QStringList routes;
        bool flag;
        QStringList spent; // prompts spent by the call
    };
    const QString acc = QStringLiteral("accessibility"), im = QStringLiteral("inputMonitoring"),
                  sr = QStringLiteral("screenRecording");
    // Tier 1 is accessibility plus input monitoring: for example, snap(true, true, false) counts
    // as complete on start and settles without firing any route.
    const std::vector<Row> rows = {
        {"fresh start fires the accessibility prompt", Phase::idle(), snap(false, false, false), Call::start,
         Phase::waiting(Step::accessibility), {"prompt:accessibility"}, true, {acc}},
        {"start with accessibility granted goes to input monitoring", Phase::idle(), snap(true, false, false),
         Call::start, Phase::waiting(Step::inputMonitoring), {"prompt:inputMonitoring"}, true, {im}},
        {"start with tier 1 complete settles", Phase::idle(), snap(true, true, false), Call::start, Phase::settled(),
         {}, false, {}},
        {"refresh in idle settles on tier 1", Phase::idle(), snap(true, true, true), Call::refresh, Phase::settled(), {},
         false, {}},
        {"refresh in idle without tier 1 stays", Phase::idle(), snap(true, false, true), Call::refresh, Phase::idle(),
         {}, false, {}},
        {"allow in idle does nothing", Phase::idle(), snap(false, false, false), Call::allowScreen, Phase::idle(), {},
         false, {}},
        {"waiting for an ungranted step stays", Phase::waiting(Step::accessibility), snap(false, true, false),
         Call::refresh, Phase::waiting(Step::accessibility), {}, true, {}},
        {"accessibility granted chains to the input monitoring pane", Phase::waiting(Step::accessibility),
         snap(true, false, false), Call::refresh, Phase::waiting(Step::inputMonitoring), {"settings:inputMonitoring"},
         true, {im}},
        {"tier 1 complete offers screen recording", Phase::waiting(Step::inputMonitoring), snap(true, true, false),
         Call::refresh, Phase::offering(Step::screenRecording, false), {"forward"}, true, {}},
        {"both granted at once from accessibility", Phase::waiting(Step::accessibility), snap(true, true, false),
         Call::refresh, Phase::offering(Step::screenRecording, false), {"forward"}, true, {}},
        {"screen recording granted offers the microphone", Phase::waiting(Step::inputMonitoring),
         snap(true, true, true), Call::refresh, Phase::offering(Step::microphone, false), {"forward"}, true, {}},
        {"nothing left to offer settles", Phase::waiting(Step::inputMonitoring), snap(true, true, true, Mic::authorized),
         Call::refresh, Phase::settled(), {"forward"}, false, {}},
        {"a restricted microphone is never offered", Phase::waiting(Step::inputMonitoring),
         snap(true, true, true, Mic::restricted), Call::refresh, Phase::settled(), {"forward"}, false, {}},
        {"reopen opens the waited-for pane again", Phase::waiting(Step::inputMonitoring), snap(true, false, false),
         Call::reopen, Phase::waiting(Step::inputMonitoring), {"settings:inputMonitoring"}, true, {}},
        {"reopen outside waiting does nothing", Phase::idle(), snap(false, false, false), Call::reopen, Phase::idle(),
         {}, false, {}},
        {"allow screen recording fires its prompt", Phase::offering(Step::screenRecording, false),
         snap(true, true, false), Call::allowScreen, Phase::offering(Step::screenRecording, true),
         {"prompt:screenRecording"}, true, {sr}},
        {"allow of a step not on offer does nothing", Phase::offering(Step::screenRecording, false),
         snap(true, true, false), Call::allowMic, Phase::offering(Step::screenRecording, false), {}, true, {}},
        {"skip of a step not on offer does nothing", Phase::offering(Step::screenRecording, false),
         snap(true, true, false), Call::skipMic, Phase::offering(Step::screenRecording, false), {}, true, {}},
        {"skip screen recording offers the microphone", Phase::offering(Step::screenRecording, false),
         snap(true, true, false, Mic::denied), Call::skipScreen, Phase::offering(Step::microphone, false), {}, true, {}},
        {"awaited screen recording grant reclaims the wizard", Phase::offering(Step::screenRecording, true),
         snap(true, true, true), Call::refresh, Phase::offering(Step::microphone, false), {"forward"}, true, {}},
        {"unawaited screen recording grant advances quietly", Phase::offering(Step::screenRecording, false),
         snap(true, true, true, Mic::restricted), Call::refresh, Phase::settled(), {}, false, {}},
        {"revocation during offers returns to idle", Phase::offering(Step::screenRecording, true),
         snap(false, true, false), Call::refresh, Phase::idle(), {}, false, {}},
        {"a denied microphone opens its pane", Phase::offering(Step::microphone, false),
         snap(true, true, true, Mic::denied), Call::allowMic, Phase::offering(Step::microphone, true),
         {"settings:microphone"}, true, {}},
        {"a restricted microphone's allow does nothing", Phase::offering(Step::microphone, false),
         snap(true, true, true, Mic::restricted), Call::allowMic, Phase::offering(Step::microphone, false), {}, true, {}},
        {"skip microphone settles", Phase::offering(Step::microphone, true), snap(true, true, true), Call::skipMic,
         Phase::settled(), {}, false, {}},
        {"settled stays while tier 1 holds", Phase::settled(), snap(true, true, false), Call::refresh, Phase::settled(),
         {}, false, {}},
        {"revocation after settle returns to idle", Phase::settled(), snap(true, false, true), Call::refresh,
         Phase::idle(), {}, false, {}},
        {"late allow after settle fires without changing the phase", Phase::settled(), snap(true, true, false),
         Call::allowScreen, Phase::settled(), {"prompt:screenRecording"}, false, {sr}},
        {"late allow of a granted step does nothing", Phase::settled(), snap(true, true, true), Call::allowScreen,
         Phase::settled(), {}, false, {}},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clearDefaults();
        calls.clear();
        // Bring a model into `from` through the public operations.
        std::unique_ptr<Model> model;
        switch (row.from.kind) {
        case Phase::Kind::idle: state = snap(false, false, false); model = make(); break;
        case Phase::Kind::settled:
            // A model built with tier 1 complete and no walkthrough flag starts settled; the row's
            // own state is used when it completes tier 1, otherwise a full grant is used.
            state = row.s.tier1Complete() ? row.s : snap(true, true, true, Mic::authorized);
            model = make();
            break;
        case Phase::Kind::waiting:
            // Starting with nothing granted waits on accessibility; starting with accessibility
            // granted waits on input monitoring, as in the second row.
            state = snap(row.from.step == Step::inputMonitoring, false, false);
            model = make();
            model->start();
            break;
        case Phase::Kind::offering:
            state = snap(true, false, false, row.from.step == Step::microphone ? Mic::notDetermined : Mic::denied);
            model = make();
            model->start();
            state = snap(true, true, row.from.step == Step::microphone, state.microphoneAuthorization);
            model->refresh();
            // An allow of the offered step turns on the awaiting flag.
            if (row.from.awaiting) model->allow(row.from.step);
            break;
        }
        ASSERT_EQ(describe(model->phase()), describe(row.from));
        // Allow and Skip act on the published snapshot: the row's state is read first.
        state = row.s;
        if (row.call != Call::start && row.call != Call::refresh && row.call != Call::reopen) model->refresh();
        ASSERT_EQ(describe(model->phase()), describe(row.from));
        // Routes fired while reaching `from` are dropped, so only the call's own routes are
        // compared.
        calls.clear();
        const QStringList spentBefore = spentKeys();
        switch (row.call) {
        case Call::start: model->start(); break;
        case Call::refresh: model->refresh(); break;
        case Call::allowScreen: model->allow(Step::screenRecording); break;
        case Call::allowMic: model->allow(Step::microphone); break;
        case Call::skipScreen: model->skip(Step::screenRecording); break;
        case Call::skipMic: model->skip(Step::microphone); break;
        case Call::reopen: model->reopenSettings(); break;
        }
        EXPECT_EQ(describe(model->phase()), describe(row.to));
        EXPECT_EQ(calls, row.routes);
        EXPECT_EQ(flag(), row.flag);
        QStringList newlySpent = spentKeys();
        // Removing the keys spent before the call leaves only the prompts this call spent.
        for (const QString& key : spentBefore) newlySpent.removeOne(key);
        EXPECT_EQ(newlySpent, row.spent);
    }
}

TEST_F(PermissionWalkthroughModelTest, AFreshInstallPromptsOnceThenChainsToThePaneOnThePoll)
{
    auto model = make();
    model->startPolling();
    model->start();
    EXPECT_EQ(calls, QStringList{"prompt:accessibility"});

    state.accessibility = true;
    // The poll ticks at one second, so 0.99 s changes nothing yet.
    scheduler.advance(Duration{0.99});
    EXPECT_EQ(describe(model->phase()), "waiting(accessibility)");
    scheduler.advance(Duration{0.02}); // the tick, then its refresh one turn later
    EXPECT_EQ(calls, (QStringList{"prompt:accessibility", "settings:inputMonitoring"}));
    EXPECT_EQ(describe(model->phase()), "waiting(inputMonitoring)");

    // Coming back to the application refreshes at once, without waiting for the tick.
    state.inputMonitoring = true;
    // An activation refreshes on the next scheduler turn, without waiting for the tick.
    desktop.workspace().postApplicationDidBecomeActive();
    scheduler.runUntilIdle();
    EXPECT_EQ(describe(model->phase()), "offering(screenRecording, false)");
    EXPECT_EQ(calls.last(), "forward");

    // Accessibility taken away during the offers: back to the start, whose prompts are spent.
    state.accessibility = false;
    // The clock is at about 1.01 s, so advancing 1.01 s crosses the tick at 2 s, which sees the
    // revocation.
    scheduler.advance(Duration{1.01});
    EXPECT_EQ(describe(model->phase()), "idle");
    EXPECT_FALSE(flag());
    calls.clear();
    model->start();
    // The accessibility prompt was already spent, so a new start opens its settings pane instead
    // of prompting again.
    EXPECT_EQ(calls, QStringList{"settings:accessibility"});
    EXPECT_TRUE(flag());
}

TEST_F(PermissionWalkthroughModelTest, MicrophoneAllowRequestsInPlaceAndSettlesOnAGrant)
{
    for (const bool granted : {true, false}) {
        SCOPED_TRACE(granted);
        clearDefaults();
        calls.clear();
        // Screen recording is already granted, so once input monitoring is granted the offers skip
        // straight to the microphone.
        state = snap(true, false, true);
        auto model = make();
        model->start();
        state.inputMonitoring = true;
        model->refresh();
        ASSERT_EQ(describe(model->phase()), "offering(microphone, false)");
        spend({Step::microphone});

        model->allow(Step::microphone);
        EXPECT_EQ(calls.last(), "microphone");
        EXPECT_EQ(describe(model->phase()), "offering(microphone, true)");
        EXPECT_FALSE(spentKeys().contains("microphone"));

        // The answer comes on another thread; the refresh follows on the main loop.
        state = snap(true, true, true, granted ? Mic::authorized : Mic::denied);
        // The completion runs and ends on another thread; the phase stays put until the scheduler
        // runs, so the refresh it triggers is queued on the main loop.
        std::thread([answer = pendingMicrophoneAnswer, granted] { answer(granted); }).join();
        EXPECT_EQ(describe(model->phase()), "offering(microphone, true)");
        scheduler.runUntilIdle();
        // A grant settles and clears the flag; a denial keeps the offer awaiting with the flag
        // still set.
        EXPECT_EQ(describe(model->phase()), granted ? "settled" : "offering(microphone, true)");
        EXPECT_EQ(flag(), !granted);
    }
}

TEST_F(PermissionWalkthroughModelTest, ConstructionResumesWithoutFiringAnything)
{
    struct Case {
        Snapshot s;
        bool flagBefore;
        std::string phase;
        bool flagAfter;
    };
    // With the flag set, the model resumes at the first missing tier 1 grant, or settles and
    // clears the flag if tier 1 is complete; without the flag it stays idle.
    for (const Case& c : {Case{snap(false, false, false), true, "waiting(accessibility)", true},
                          Case{snap(true, false, false), true, "waiting(inputMonitoring)", true},
                          Case{snap(true, false, false), false, "idle", false},
                          Case{snap(true, true, false), true, "settled", false}}) {
        SCOPED_TRACE(c.phase);
        clearDefaults();
        calls.clear();
        defaults.setBool(onboarding.wizardWalkthroughActiveKey, c.flagBefore);
        state = c.s;
        auto model = make();
        EXPECT_EQ(describe(model->phase()), c.phase);
        EXPECT_EQ(flag(), c.flagAfter);
        // Construction fires no route in any of these cases.
        EXPECT_TRUE(calls.isEmpty());
    }
    // A relaunch mid-walkthrough picks up at the next grant, chained.
    state.accessibility = true;
    defaults.setBool(onboarding.wizardWalkthroughActiveKey, true);
    // The flag is set and nothing is granted, so the model resumes waiting on accessibility.
    state = snap(false, false, false);
    auto model = make();
    state = snap(true, false, false);
    model->refresh();
    // The accessibility grant chains straight to the input monitoring pane, with no prompt.
    EXPECT_EQ(calls, QStringList{"settings:inputMonitoring"});
}

TEST_F(PermissionWalkthroughModelTest, PublishesOnlyChanges)
{
    auto model = make();
    int phases = 0, snapshots = 0;
    auto p = model->phase.observe([&](const Phase&) { ++phases; });
    auto s = model->snapshot.observe([&](const Snapshot&) { ++snapshots; });
    model->refresh();
    model->refresh();
    // Refreshes that read an unchanged state publish nothing; the initial values do not count as
    // changes.
    EXPECT_EQ(phases, 0);
    EXPECT_EQ(snapshots, 0);
    // The snapshot it reads matches the published one, so only the phase change is published.
    model->start(); // reads the same state again, then moves on
    EXPECT_EQ(snapshots, 0);
    EXPECT_EQ(phases, 1);
    state.screenRecording = true;
    model->refresh();
    model->refresh();
    // Two refreshes after one state change publish the snapshot once, and the phase stays as it
    // was.
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(phases, 1);
}

TEST_F(PermissionWalkthroughModelTest, AReleasedModelNeverRefreshesAgain)
{
    auto model = make();
    model->startPolling();
    model->start();
    state.microphoneAuthorization = Mic::notDetermined;
    const int reads = statusReads;
    // A tick and an activation are due, then the model goes without stopPolling.
    scheduler.advance(Duration{0.999});
    desktop.workspace().postApplicationDidBecomeActive();
    model.reset();
    scheduler.advance(Duration{5});
    // Neither the pending tick nor the activation reads the status after the model is gone.
    EXPECT_EQ(statusReads, reads);

    // stopPolling ends both roads too.
    model = make();
    model->startPolling();
    // After stopPolling, neither later ticks nor activations read the status.
    model->stopPolling();
    const int afterStop = statusReads;
    desktop.workspace().postApplicationDidBecomeActive();
    scheduler.advance(Duration{3});
    EXPECT_EQ(statusReads, afterStop);
}

} // namespace
} // namespace lq
