// The whole application on the simulated desktop, as `lumenquill --desktop=sim` composes it: the
// editor scenario, the development backend on loopback, user defaults and keychain in memory, and
// the application's timers in virtual time. A press of the explain shortcut travels from the
// keyboard through capture, the backend and the answer panel, and Escape closes the panel. A first
// launch shows the install wizard; a successor waits for the process it replaces.

#include "app/GlobalShortcutService.h"
#include "app/ShortcutAction.h"
#include "app/ShortcutManager.h"
#include "app/StatusBarController.h"
#include "backend/SessionService.h"
#include "base/ManualScheduler.h"
#include "e2e/NetworkedTime.h"
#include "main/composition/Handover.h"
#include "main/composition/PanelSnapshots.h"
#include "main/composition/SimComposition.h"
#include "main/devbackend/DevBackendAnswers.h"
#include "net/HttpTransport.h"
#include "onboarding/DemoFlowService.h"
#include "onboarding/NoticeWindows.h"
#include "onboarding/OnboardingService.h"
#include "onboarding/PracticeSamples.h"
#include "onboarding/WizardPresence.h"
#include "panel/ExplanationViewModel.h"
#include "panel/OverlayPanelManager.h"
#include "platform/AccessibilityNames.h"
#include "platform/NotificationCenter.h"
#include "platform/VirtualKeys.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimFloatingPanels.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimSingleInstance.h"
#include "platform/sim/SimTitledWindows.h"
#include "platform/sim/SimWizardWindows.h"
#include "platform/sim/SimWorkspace.h"
#include "shell/AppDelegate.h"
#include "support/ElementQueries.h"
#include "ui/Element.h"
#include "ui/ViewHost.h"
#include "wizard/PracticeStepView.h"
#include "wizard/RecapStepView.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace lq {
namespace {

using devbackend::DevBackendReply;

const QString kSelection = QStringLiteral("The Fresnel lens changed the work more than any storm did.");

// Each test builds the whole application on a fresh `SimComposition` driven by `scheduler`, in
// this order: `compose`, optional changes to the simulated desktop or user defaults, then `start`.
// Members are destroyed in reverse order of declaration, so `app` goes before `sim` and `sim`
// before `scheduler`, which the delegate, built from `sim`'s environment, relies on.
class EndToEndTest : public ::testing::Test {
protected:
    /// A returning user's launch (the wizard completed, this version's notice seen), once the
    /// device registered.
    void launch(bool inputMonitoring = true)
    {
        // Completing onboarding before `start` keeps the install wizard and the new-version notice
        // from opening, so the shortcuts reach the explain path straight away.
        compose(inputMonitoring);
        sim->markOnboardingCompleted();
        start();
        // The device registration is a network round trip to the development backend, so it only
        // completes while `runUntil` lets the network run.
        ASSERT_TRUE(runUntil([&] { return app->sessionService()->isReady(); })) << "the device registers";
    }

    void compose(bool inputMonitoring = true)
    {
        SimComposition::Options options;
        // The editor scenario puts the editor with `kSelection` selected in front, which the first
        // test expects in the explain request.
        options.scenario = QStringLiteral("editor-article.json");
        // With no gap between pieces, a streamed answer arrives as fast as the backend writes it;
        // tests that need a stream paused mid-way enqueue their own held reply.
        options.backend.pieceGapMs = 0;
        sim = std::make_unique<SimComposition>(scheduler, options);
        // The message after `<<` is built only when the assertion fails, so `error()` is
        // dereferenced only when it holds a value.
        ASSERT_FALSE(sim->error().has_value()) << sim->error()->toStdString();
        // The permission is set before `start` so the delegate's first shortcut registration
        // already sees it.
        sim->desktop().permissions().setGranted(SimPermission::inputMonitoring, inputMonitoring);
    }

    void start()
    {
        // Startup work is scheduled on `scheduler`, so nothing timed happens until a test advances
        // or runs it.
        app = std::make_unique<AppDelegate>(sim->environment());
        app->applicationDidFinishLaunching();
    }

    // TearDown also runs after a failed ASSERT has left the test body early, so every started
    // application is ended.
    void TearDown() override { end(); }

    void end()
    {
        // `end` can be called twice (a test that ends each loop iteration, then TearDown); the
        // `app.reset()` below makes the second call return here.
        if (!app) return;
        // Panels are closed before `applicationWillTerminate`, so no panel session is still open
        // while the delegate shuts down.
        app->overlayManager()->closeAll(true);
        app->applicationWillTerminate();
        // The captures' background work ends before the services and the desktop go, and every
        // request on the wire is answered (its awaiting coroutine would outlive the delegate).
        scheduler.runUntil([] { return false; }, Duration(10));
        // The delegate may have no transport, in which case there are no transfers to settle.
        if (HttpTransport* transport = app->transport()) {
            EXPECT_TRUE(e2e::settleTransfers(scheduler, *transport));
        }
        app.reset();
    }

    /// Lets the network, the capture's workers and virtual time run until `done`; virtual time
    /// moves in small steps while nothing is left to run now, at most `maxVirtual` ahead.
    bool runUntil(const std::function<bool()>& done, Duration maxVirtual = Duration(10))
    {
        return e2e::runUntilWithNetwork(scheduler, done, maxVirtual);
    }

    bool registered(const std::shared_ptr<GlobalShortcutService>& service) const
    {
        // A missing service counts as not registered, the same as one that failed to register.
        return service && service->isRegistered();
    }
    void pressExplain()
    {
        // The default explain shortcut is pressed with the command mask through the simulated
        // keyboard, so it reaches the application as a global key press.
        const Shortcut explain = defaultShortcut(ShortcutAction::explainSelection);
        sim->desktop().keyboardEvents().pressKey(explain.keyCode, EventFlags::maskCommand);
    }
    std::optional<KeyEvent> pressEscape()
    {
        // The tests treat an empty result as the panels having kept the key for themselves.
        return sim->simulatedPanels()->pressKey(KeyEvent{EventType::keyDown, VirtualKey::escape, 0});
    }
    OverlayPanelManager& panels() const { return *app->overlayManager(); }
    QList<devbackend::DevBackendRequest> explainRequests()
    {
        QList<devbackend::DevBackendRequest> found;
        // The backend records requests in arrival order, so `first()` is the earliest explain
        // request.
        for (const auto& r : sim->backend().requests())
            if (r.path == "/api/explain") found << r;
        return found;
    }

    // Virtual time moves only when a test advances or runs this scheduler; it is declared first so
    // it outlives the composition and the delegate.
    ManualScheduler scheduler;
    std::unique_ptr<SimComposition> sim;
    std::unique_ptr<AppDelegate> app;
};

TEST_F(EndToEndTest, ExplainShortcutToAStreamedAnswerThatEscapeCloses)
{
    launch();
    ShortcutManager& shortcuts = app->shortcutManager();
    EXPECT_TRUE(registered(shortcuts.explainShortcutService()));
    EXPECT_TRUE(registered(shortcuts.transcribeShortcutService()));
    EXPECT_TRUE(registered(shortcuts.askShortcutService()));
    // The cancel shortcut is expected to stay unregistered while the other three are registered.
    EXPECT_FALSE(registered(shortcuts.cancelShortcutService())) << "Escape belongs to the application in front";

    pressExplain();
    ASSERT_TRUE(runUntil([&] { return panels().hasSessions(); }));
    // The newest session's controller is the last one in the list.
    const auto controller = panels().controllers().back();
    ExplanationViewModel& model = controller->viewModel();
    QList<qsizetype> lengths;
    // Each time the state turns to content, the current text length is recorded; the observation
    // stays active while `growth` is alive, which is until the end of the test.
    const Subscription growth = model.observe([&](CardField field) {
        if (field == CardField::state && model.state().isContent()) lengths << model.state().text.size();
    });
    // The answer is complete once the state holds content and streaming has stopped.
    ASSERT_TRUE(runUntil([&] { return model.state().isContent() && !model.isStreaming(); }));

    ASSERT_EQ(explainRequests().size(), 1);
    const QJsonObject body = explainRequests().first().json();
    EXPECT_EQ(body.value(QStringLiteral("selection")).toString(), kSelection);
    EXPECT_EQ(body.value(QStringLiteral("contextFormat")).toString(), QStringLiteral("tiered-v1"));
    EXPECT_FALSE(body.value(QStringLiteral("detailed")).toBool());
    const QString context = body.value(QStringLiteral("context")).toString();
    EXPECT_TRUE(context.contains(QStringLiteral("[TIER1_SELECTION")));
    // The selection must appear in the context between the start and end markers, with nothing
    // added between them.
    EXPECT_TRUE(context.contains(QString::fromUtf8("⟦SELECTION_START⟧") + kSelection + QString::fromUtf8("⟦SELECTION_END⟧")));
    EXPECT_FALSE(explainRequests().first().header("Authorization").isEmpty());

    // The development backend's answer is derived from the request body, so calling the same
    // function on that body gives the full text the panel should end with.
    const QString whole = devbackend::markdownAnswer(body);
    EXPECT_EQ(model.state().text, whole);
    ASSERT_GE(lengths.size(), 2) << "the answer arrives in pieces";
    EXPECT_TRUE(std::is_sorted(lengths.begin(), lengths.end())) << "the text only grows";
    // A first recorded length shorter than the whole answer shows that the panel rendered an
    // incomplete answer before the rest arrived.
    EXPECT_LT(lengths.first(), whole.size());
    EXPECT_TRUE(controller->panel()->isVisible());

    ASSERT_TRUE(controller->panel()->isKey()) << "a finished answer takes the keyboard";
    EXPECT_FALSE(pressEscape().has_value()) << "Escape is the panels' own";
    // The 0.05 s bound requires the session to end almost at once after Escape; the fade-out is
    // given up to 0.5 s below.
    ASSERT_TRUE(runUntil([&] { return !panels().hasSessions(); }, Duration(0.05)));
    EXPECT_TRUE(runUntil([&] { return sim->simulatedPanels()->visiblePanels().empty(); }, Duration(0.5)))
        << "no panel left once it faded out";
}

// A click in a page clears its selection; the page, in front with the focus, then says nothing is
// selected in it, and the selection it took last (PRIMARY) predates that click. The press goes
// out as the page at once: no search of the application's slow tree, no copy key waited for.
TEST_F(EndToEndTest, APressOnAPageWhoseSelectionAClickClearedGoesOutAsThePageWithoutACopyKey)
{
    launch();
    const QString article = QStringLiteral("Lighthouses stood on the rocks of every coast, and their keepers trimmed the "
                                           "wicks each night so that ships could find the harbour.");
    SimElementSetup page;
    // The page reports an empty `selectedText`, which is how it says nothing is selected in it.
    page.role = AXRole::webArea;
    page.focused = true;
    page.text = SimTextSetup{article, std::nullopt};
    page.attributes = {{AXAttribute::selectedText, AXValue(QString())}};
    SimWindowSetup window;
    window.name = QStringLiteral("window");
    window.title = QStringLiteral("Lighthouses");
    window.focused = true;
    window.children = {page};
    SimApplicationSetup setup;
    setup.bundleIdentifier = QStringLiteral("com.example.Reader");
    setup.name = QStringLiteral("Reader");
    // The copy source is `nothing`, so a copy key sent to this application would not fill the
    // clipboard.
    setup.copy.source = SimCopyBehavior::Source::nothing;
    setup.windows = {window};
    SimApplication& reader = sim->desktop().addApplication(setup);
    // Every step down its tree takes a while.
    reader.setAttributeLatency(AXAttribute::children, Duration(0.05));
    sim->desktop().pasteboard().setLastPointerPressTime(1000);
    // The primary selection is recorded at 500, before the last pointer press at 1000, so it
    // belongs to the time before the click that cleared the page's selection.
    sim->desktop().pasteboard().setPrimarySelection(QStringLiteral("keepers"), reader.pid(), 500);
    sim->desktop().workspace().activate(reader.pid());
    // An unchanged change count afterwards shows that no copy key reached the clipboard.
    const std::int64_t clipboardBefore = sim->desktop().pasteboard().changeCount();

    const Instant pressed = scheduler.now();
    pressExplain();
    ASSERT_TRUE(runUntil([&] { return explainRequests().size() == 1; }, Duration(20)));
    // The page's own read and the screen context, each well under a second; a copy key alone
    // would have waited 0.9 s for nothing.
    EXPECT_LT((scheduler.now() - pressed).count(), 0.9);
    const QJsonObject body = explainRequests().first().json();
    EXPECT_TRUE(body.value(QStringLiteral("selection")).toString().isEmpty());
    EXPECT_EQ(body.value(QStringLiteral("mode")).toString(), QStringLiteral("page"));
    // In page mode the request carries the page's text in place of a selection.
    EXPECT_TRUE(body.value(QStringLiteral("pageContent")).toString().contains(article));
    EXPECT_EQ(sim->desktop().pasteboard().changeCount(), clipboardBefore) << "no copy key";
}

TEST_F(EndToEndTest, EscapeMidStreamClosesThePanelAndTheConnection)
{
    launch();
    const QStringList pieces{QStringLiteral("The lens "), QStringLiteral("bent light "), QStringLiteral("into a beam.")};
    // The queued reply sends its first piece and then holds, which leaves the panel streaming for
    // as long as the test needs.
    sim->backend().enqueue(QStringLiteral("/api/explain"), DevBackendReply::answer(pieces).holdingAfter(1));

    pressExplain();
    ASSERT_TRUE(runUntil([&] { return panels().hasSessions(); }));
    const auto controller = panels().controllers().back();
    ASSERT_TRUE(runUntil([&] { return controller->viewModel().state().text == pieces.first(); }));
    // Only the first of three pieces has arrived, so the panel is still streaming.
    EXPECT_TRUE(controller->viewModel().isStreaming());

    controller->panel()->makeKey(); // the user clicks into the panel
    pressEscape();
    ASSERT_TRUE(runUntil([&] { return !panels().hasSessions(); }, Duration(0.05)));
    EXPECT_TRUE(runUntil([&] { return sim->simulatedPanels()->visiblePanels().empty(); }, Duration(0.5)));
    // `value(0)` returns a default request while none has been recorded, so the predicate reads
    // false rather than indexing past the end.
    ASSERT_TRUE(runUntil([&] { return explainRequests().value(0).clientLeftEarly; }))
        << "the backend sees the connection closed";
    // Releasing the held reply lets the backend finish it before TearDown ends the application.
    sim->backend().release();
}

TEST_F(EndToEndTest, InputMonitoringGrantedAfterStartUpRegistersAtTheNextPoll)
{
    // Without Input Monitoring the shortcut services are created but not registered, so key
    // presses do not reach the explain path.
    launch(/*inputMonitoring=*/false);
    EXPECT_FALSE(registered(app->shortcutManager().explainShortcutService()));
    pressExplain();
    // The predicate never holds; half a virtual second is enough for a press that was going to be
    // handled to open a panel.
    runUntil([] { return false; }, Duration(0.5));
    EXPECT_FALSE(panels().hasSessions()) << "without Input Monitoring the press goes by";

    sim->desktop().permissions().setGranted(SimPermission::inputMonitoring, true);
    // The 2.5 s bound allows one full 2 s poll interval plus the time to register.
    ASSERT_TRUE(runUntil([&] { return registered(app->shortcutManager().explainShortcutService()); }, Duration(2.5)))
        << "the permission poll (every 2 s) registers the shortcuts";
    EXPECT_TRUE(registered(app->shortcutManager().askShortcutService()));
    pressExplain();
    ASSERT_TRUE(runUntil([&] { return panels().hasSessions(); }));
    const auto controller = panels().controllers().back();
    ASSERT_TRUE(runUntil([&] { return controller->viewModel().state().isContent() && !controller->viewModel().isStreaming(); }));
    EXPECT_EQ(explainRequests().size(), 1);
}

TEST_F(EndToEndTest, WhileTheWizardIsShownAPressOnlyTellsTheWizard)
{
    launch();
    // Marking the wizard as shown, with a fixed frame, routes shortcut presses to the wizard's
    // notification and not to the explain path.
    app->wizardPresence().setShown({[] { return QRectF(300, 200, 720, 560); }, [] {}});
    QStringList fired;
    // Each `shortcutFired` notification adds its action name, so the list shows exactly which
    // presses reached the wizard.
    const NotificationObservation observation = app->environment().platform.notificationCenter->addObserver(
        wizardNotification::shortcutFired,
        [&](const Notification& n) { fired << n.userInfo.value(QStringLiteral("action")).toString(); });

    pressExplain();
    runUntil([] { return false; }, Duration(1));
    EXPECT_EQ(fired, QStringList{QStringLiteral("explainSelection")});
    EXPECT_FALSE(panels().hasSessions());
    EXPECT_TRUE(explainRequests().isEmpty());
    // The presence is cleared before TearDown, so the application is not ending with a wizard
    // still marked as shown.
    app->wizardPresence().clear();
}

TEST_F(EndToEndTest, TheDemosPicturesShowTheLivePanelsCardInBothSchemesAndScales)
{
    launch();
    pressExplain();
    ASSERT_TRUE(runUntil([&] { return panels().hasSessions(); }));
    const auto controller = panels().controllers().back();
    ASSERT_TRUE(runUntil([&] { return controller->viewModel().state().isContent() && !controller->viewModel().isStreaming(); }));

    QTemporaryDir dir;
    QString error;
    // The four files are the light and dark schemes at 1x and 2x, which the suffix checks below
    // tell apart.
    const QStringList paths = writePanelSnapshots(*controller, dir.path(), QStringLiteral("finished"), &error);
    ASSERT_EQ(paths.size(), 4) << error.toStdString();
    const QSizeF card = controller->visibleCardFrame()->size();
    QImage light1, dark2;
    for (const QString& path : paths) {
        const QImage image(path);
        ASSERT_FALSE(image.isNull()) << path.toStdString();
        // The scale comes from the file name; for example, a 2x file of a 300-point-wide card must
        // be wider than 600 pixels.
        const double scale = path.endsWith(QStringLiteral("2x.png")) ? 2 : 1;
        // The card with room for its shadow, never the whole transparent window.
        EXPECT_GT(image.width(), card.width() * scale) << path.toStdString();
        EXPECT_LT(image.height(), (card.height() + 60) * scale) << path.toStdString();
        if (path.endsWith(QStringLiteral("light-1x.png"))) light1 = image;
        if (path.endsWith(QStringLiteral("dark-2x.png"))) dark2 = image;
    }
    // The light 1x picture is scaled to the dark 2x size so two images of the same size can be
    // compared; equal images would mean the schemes rendered alike.
    EXPECT_NE(light1.scaled(dark2.size()), dark2) << "the schemes differ";
    // Rendering the snapshots at 2x must not leave the live panel's display scale changed.
    EXPECT_EQ(controller->panel()->content().environment().displayScale, 1.0) << "the live panel is left as it was";

    // Once the panel is ordered out, no pictures are written and an error is reported.
    controller->panel()->orderOut();
    EXPECT_TRUE(writePanelSnapshots(*controller, dir.path(), QStringLiteral("hidden"), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(EndToEndTest, ASecondLaunchHandsOverAndTheRunningOneOpensItsSettings)
{
    launch();
    // This instance plays the running application and claims the name first, so it becomes
    // primary.
    SimSingleInstance running(sim->instances());
    ASSERT_EQ(running.claim({QStringLiteral("lumenquill")}), SingleInstance::Claim::primary);
    // The running instance's handover hook is tied to this delegate, so a later launch's handover
    // reaches the application.
    reopenOnHandover(running, *app);

    SimSingleInstance second(sim->instances());
    EXPECT_EQ(second.claim({QStringLiteral("lumenquill")}), SingleInstance::Claim::handedOver);
    // The predicate never holds; half a virtual second lets the handover reach the delegate and
    // open the window.
    runUntil([] { return false; }, Duration(0.5));
    const auto& windows = sim->simulatedWindows()->windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows.front()->title(), QStringLiteral("Lumenquill Settings"));
    EXPECT_TRUE(windows.front()->isVisible());
    // The hook is cleared before `running` is destroyed at the end of the test body and before
    // TearDown ends the delegate it refers to.
    running.onHandover = nullptr;
}

TEST_F(EndToEndTest, AFirstLaunchShowsTheInstallWizardAThirdOfASecondAfterStartUp)
{
    // No onboarding is marked completed, so this counts as a first launch.
    compose();
    start();
    // At 0.29 s the 0.3 s delay before the wizard has not yet passed.
    scheduler.advance(Duration(0.29));
    EXPECT_FALSE(app->wizardPresence().isShown());
    EXPECT_TRUE(sim->simulatedWizardWindows()->windows().empty());

    scheduler.advance(Duration(0.02));
    // At 0.31 s the wizard's timer is due; running until idle lets it and the work it starts
    // finish.
    scheduler.runUntilIdle();
    ASSERT_EQ(sim->simulatedWizardWindows()->windows().size(), 1u);
    const SimWizardWindow& window = *sim->simulatedWizardWindows()->windows().front();
    EXPECT_EQ(window.title(), QStringLiteral("Welcome to Lumenquill"));
    EXPECT_TRUE(window.isVisible());
    // 460 × 476 is the welcome screen's size; the practice and recap screens below use the taller
    // 460 × 560.
    EXPECT_EQ(window.frame().size(), QSizeF(460, 476)) << "the welcome screen's size";
    EXPECT_TRUE(app->wizardPresence().isShown());
    // The status bar glows while the wizard is waiting for the user.
    EXPECT_TRUE(app->statusBarController()->isGlowState());

    // The shortcuts now only tell the wizard.
    pressExplain();
    runUntil([] { return false; }, Duration(0.5));
    EXPECT_FALSE(panels().hasSessions());
    EXPECT_TRUE(explainRequests().isEmpty());
}

TEST_F(EndToEndTest, AWizardResumedLaterShowsTheApplicationsPracticeAndRecapScreens)
{
    const struct {
        WizardScreen resume;
        QString shows;
    } cases[] = {
        {WizardScreen::practice, PracticeStepView::kEyebrow},
        {WizardScreen::recap, RecapStepView::kTitleWithMovesLeft}, // resumed with no move done
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows.toStdString());
        compose();
        // The resume screen is written to user defaults before `start`, so the wizard opens on
        // that screen and not on the welcome screen.
        OnboardingService(sim->userDefaults()).setResumeScreen(c.resume);
        start();
        ASSERT_TRUE(runUntil([&] { return app->wizardPresence().isShown(); }));
        runUntil([] { return false; }, Duration(0.3)); // the window grows to the tall size
        SimWizardWindow& window = *sim->simulatedWizardWindows()->windows().front();
        // The taller screens make the wizard window 560 high, not the welcome screen's 476.
        EXPECT_EQ(window.frame().size(), QSizeF(460, 560));
        const QStringList texts = shownTexts(*window.content().rootElement());
        // Shown text can be styled in a different case, so the comparison ignores case.
        EXPECT_TRUE(texts.contains(c.shows, Qt::CaseInsensitive)) << texts.join(" | ").toStdString();
        // The next iteration's `compose` replaces `sim`, so the delegate built on this one is
        // ended and released first.
        end();
    }
}

TEST_F(EndToEndTest, AnApplicationEndedWhileTheWizardIsShownTakesTheWindowWithIt)
{
    compose();
    start();
    ASSERT_TRUE(runUntil([&] { return app->wizardPresence().isShown(); }));
    // The delegate is terminated and reset here, so TearDown's `end` finds no application and does
    // nothing.
    app->applicationWillTerminate();
    app.reset();
    // Its views hold the application's services: nothing of it may run on a later turn.
    EXPECT_TRUE(sim->simulatedWizardWindows()->windows().empty());
    // Two virtual seconds give any leftover timer a chance to fire after the delegate is gone.
    scheduler.advance(Duration(2));
}

TEST_F(EndToEndTest, ANewVersionShowsTheWelcomeNoticeOnceThePermissionChecksPassed)
{
    compose();
    // Set up in an earlier version: the wizard is done, this version's notice was never shown.
    OnboardingService(sim->userDefaults()).markInstallWizardCompleted(/*recordVersion=*/false);
    start();
    auto* notices = dynamic_cast<NoticeWindows*>(app->notices());
    ASSERT_NE(notices, nullptr);

    // 0.3 s to the launch decision, 0.5 s to the permission checks, 1.0 s to the notice.
    scheduler.advance(Duration(1.79));
    scheduler.runUntilIdle();
    EXPECT_EQ(notices->panel(NoticeWindows::Kind::welcome), nullptr);
    EXPECT_TRUE(app->statusBarController()->isGlowState());
    scheduler.advance(Duration(0.02));
    scheduler.runUntilIdle();
    ASSERT_NE(notices->panel(NoticeWindows::Kind::welcome), nullptr);
    EXPECT_TRUE(notices->panel(NoticeWindows::Kind::welcome)->isVisible());
    EXPECT_FALSE(app->wizardPresence().isShown());
    // `compose` grants Input Monitoring by default, so both permission checks pass and no alert is
    // raised.
    EXPECT_TRUE(sim->alerts().shown().empty()) << "both permissions were granted";
    // After the welcome notice is shown, this version is no longer counted as new.
    EXPECT_FALSE(OnboardingService(sim->userDefaults()).isNewVersion());
}

TEST_F(EndToEndTest, ThePracticeExplainRouteRunsTheLiveTryItDemoBesideTheWizard)
{
    compose();
    start();
    // The session must be ready for the demo's live request, and the wizard must be shown for the
    // placement check at the end.
    ASSERT_TRUE(runUntil([&] { return app->sessionService()->isReady() && app->wizardPresence().isShown(); }));
    auto* demos = dynamic_cast<DemoFlowService*>(app->tryItDemos());
    ASSERT_NE(demos, nullptr);

    bool finished = false, fellBack = false;
    PracticeRunEvents events;
    events.onFinished = [&] { finished = true; };
    // A fallback to the simulated demo would mean the live request did not carry the demo through;
    // the test expects none.
    events.onFellBackToSimulated = [&] { fellBack = true; };
    app->practiceRoutes().startExplain(events);
    // The development backend answers on threads of its own: on a loaded machine the whole answer
    // may already be there when the stream is read, and the demo then finishes at once.
    EXPECT_TRUE(demos->isRunningTryItDemo() || finished) << "the live demo started";
    ASSERT_TRUE(runUntil([&] { return finished; }));
    EXPECT_FALSE(fellBack);
    ASSERT_EQ(explainRequests().size(), 1);
    // The live demo sends the practice sample's selection and not whatever the desktop has
    // selected.
    EXPECT_EQ(explainRequests().first().json().value(QStringLiteral("selection")).toString(),
              practiceSample::selectionText());
    ASSERT_TRUE(panels().hasSessions());
    const auto controller = panels().controllers().back();
    EXPECT_TRUE(controller->viewModel().state().isContent());
    ASSERT_TRUE(controller->visibleCardFrame().has_value());
    EXPECT_FALSE(controller->visibleCardFrame()->intersects(*app->wizardPresence().frame()))
        << "the answer keeps clear of the wizard";
}

TEST_F(EndToEndTest, TheRestartStartsASuccessorOfThisProcessOnTheSameDesktop)
{
    launch();
    app->restartApp();
    scheduler.runUntilIdle();
    // The successor is started as the current executable on the same simulated desktop and
    // scenario, with `--successor-of` naming this process's id so it can wait for this process to
    // end.
    const QStringList expected{QStringLiteral("/proc/self/exe"), QStringLiteral("--desktop=sim"),
                               QStringLiteral("--scenario"), QStringLiteral("editor-article.json"),
                               QStringLiteral("--successor-of"),
                               QString::number(sim->desktop().workspace().currentProcessIdentifier())};
    // Launches are recorded in order, so the last one is the restart's.
    ASSERT_FALSE(sim->processes().launches.empty());
    EXPECT_EQ(sim->processes().launches.back().command(), expected);
}

TEST(SuccessorTest, ASuccessorClaimsTheInstanceOnlyOnceItsPredecessorEnded)
{
    const struct {
        const char* name;
        std::optional<qint64> successorOf;
        // Ending clears both the predecessor's claim and its process id from the running set.
        std::optional<double> predecessorEndsAt; // none: it keeps running
        SingleInstance::Claim claim;
        double claimedAt;
    } cases[] = {
        {"a plain second launch hands over at once", std::nullopt, std::nullopt, SingleInstance::Claim::handedOver, 0},
        {"the predecessor quits after 1.2 s", 4242, 1.2, SingleInstance::Claim::primary, 1.2},
        {"the predecessor stays: hand over after 5 s", 4242, std::nullopt, SingleInstance::Claim::handedOver, 5.0},
        {"another process's id: no wait", 7, 1.2, SingleInstance::Claim::handedOver, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualScheduler scheduler;
        SimInstanceRegistry registry;
        SimProcesses processes{scheduler};
        // The predecessor's process id is 4242 while it runs; the scheduled end below removes it.
        processes.running = {4242};
        auto predecessor = std::make_unique<SimSingleInstance>(registry);
        // The predecessor holds the name from the start, so a successor that claims before it ends
        // is handed over.
        ASSERT_EQ(predecessor->claim({}), SingleInstance::Claim::primary);
        if (c.predecessorEndsAt)
            scheduler.after(Duration(*c.predecessorEndsAt), [&] {
                predecessor.reset();
                processes.running.clear();
            });

        SimSingleInstance successor(registry);
        std::optional<SingleInstance::Claim> claim;
        std::optional<Instant> claimedAt;
        const Instant begin = scheduler.now();
        // The claim is awaited inside a detached coroutine that records the result and the virtual
        // time; the loop below moves time until the result is set.
        detach([&]() -> Task<> {
            const Task<SingleInstance::Claim> claiming =
                claimAfterPredecessor(scheduler, processes, successor, {QStringLiteral("lumenquill")}, c.successorOf);
            claim = co_await claiming;
            claimedAt = scheduler.now();
        });
        // At most 100 steps of 0.1 s, that is 10 virtual seconds, which is more than the 5 s
        // longest wait.
        for (int step = 0; step < 100 && !claim; ++step) scheduler.advance(Duration(0.1));
        ASSERT_TRUE(claim.has_value());
        EXPECT_EQ(*claim, c.claim);
        // The wait polls every 0.1 s.
        EXPECT_GE((*claimedAt - begin).count(), c.claimedAt - 1e-6);
        // Polling every 0.1 s sees an end at 1.2 s at 1.2 or 1.3 s, so the bounds are the expected
        // time and up to 0.15 s after it.
        EXPECT_LE((*claimedAt - begin).count(), c.claimedAt + 0.15);
    }
}

} // namespace
} // namespace lq
