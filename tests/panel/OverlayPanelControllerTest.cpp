// One answer panel in virtual time on the simulated window server: the exact order of the model
// writes of every operation, telemetry, keyboard focus, automatic dismissal, the dismissal fade,
// the key monitor, keeping a growing card on screen, moves, pinning, clicks in the card and in
// the transparent margin, and a panel shown while no screen is attached.

#include "PanelFixture.h"
#include "platform/VirtualKeys.h"

#include "platform/KeyboardEvents.h"
#include "ui/ViewHost.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using paneltest::FieldRecorder, paneltest::PanelFixture, paneltest::fields, paneltest::resetFields;

// Tests OverlayPanelController on the fixture's simulated panels, scheduler, lamp, pasteboard,
// placement store and screens, all in virtual time. A FieldRecorder lists the model fields each
// public operation writes, in order. Tests look at the lamp, timers, window frames and key
// handling through the fixture. Visible effects only appear after the scheduler runs. Tests
// therefore advance it or call runUntilIdle before checking frames, notifications or timed
// dismissal. make() builds a fresh controller for each case, so no state carries over between
// rows.
class OverlayPanelControllerTest : public ::testing::Test, public PanelFixture {
protected:
    std::shared_ptr<OverlayPanelController> make() { return OverlayPanelController::create(services); }
};

TEST_F(OverlayPanelControllerTest, EachOperationWritesTheModelInItsOrderAndUpdatesTheLamp)
{
    auto c = make();
    ExplanationViewModel& m = c->viewModel();
    FieldRecorder seen(m);
    // resetFields() lists the writes that clear the previous answer, and is expected on
    // showLoading and showRecording. placed lists the writes that position the card and happen
    // only when the panel is placed.
    const QStringList reset = resetFields();
    const QStringList placed = fields({"isPinned", "growthDirection", "maxCardHeight"});

    c->showLoading(QStringLiteral("Explaining..."), ViewMode::explain);
    // showLoading resets, then writes the mode, state and message, and then places the card. It
    // also turns the lamp on and starts the request clock now.
    EXPECT_EQ(seen.take(), reset + fields({"mode", "state", "loadingMessage"}) + placed);
    EXPECT_TRUE(lamp.isAnyBusy());
    EXPECT_EQ(c->requestStartedAt(), scheduler.now());

    // Each step runs one operation and compares both the exact order of writes and the lamp
    // afterward. Steps run in sequence, so each depends on the one before.
    const struct {
        const char* name;
        std::function<void()> run;
        QStringList expected;
        bool busyAfter;
    } steps[] = {
        {"updateContent streaming", [&] { c->updateContent(QStringLiteral("One"), true); },
         fields({"state", "isStreaming", "chunkTick"}), true},
        {"updateContent final", [&] { c->updateContent(QStringLiteral("One two"), false); },
         fields({"state", "isStreaming"}), false},
        {"updateDetail streaming", [&] { c->updateDetail(QStringLiteral("More"), true); },
         fields({"detailedText", "isStreaming", "chunkTick"}), false},
        {"updateDetail final", [&] { c->updateDetail(QStringLiteral("More."), false); },
         fields({"detailedText", "isStreaming"}), false},
        {"beginFollowup", [&] { c->beginFollowup(); },
         fields({"isLoadingFollowup", "followupResponse", "followupError"}), true},
        {"first follow-up chunk scrolls", [&] { c->updateFollowup(QStringLiteral("A"), true); },
         fields({"followupResponse", "isStreaming", "chunkTick", "scrollTrigger"}), true},
        {"later chunks do not", [&] { c->updateFollowup(QStringLiteral("A b"), true); },
         fields({"followupResponse", "isStreaming", "chunkTick"}), true},
        {"finishFollowup", [&] { c->finishFollowup(); },
         fields({"isLoadingFollowup", "isStreaming", "followupInput"}), false},
        {"beginFollowup again", [&] { c->beginFollowup(); },
         fields({"isLoadingFollowup", "followupResponse", "followupError"}), true},
        {"showFollowupError", [&] { c->showFollowupError(QStringLiteral("Failed")); },
         fields({"isLoadingFollowup", "isStreaming", "followupError"}), false},
        {"no scroll after a failed follow-up", [&] { c->updateFollowup(QStringLiteral("late"), false); },
         fields({"followupResponse", "isStreaming"}), false},
        {"showError on a visible panel places nothing", [&] {
             // The panel is already visible from showLoading, so no placement fields follow the
             // error's writes.
             c->showError(QStringLiteral("Oops"), false, ViewMode::ask, ErrorKind::plain);
         },
         fields({"mode", "errorKind", "isStreaming", "isRecording", "state"}), false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.run();
        EXPECT_EQ(seen.take(), s.expected);
        EXPECT_EQ(lamp.isAnyBusy(), s.busyAfter);
    }

    c->onRetry = [] {};
    c->retry();
    // retry() with a handler resets the error kind and shows loading again, turning the lamp back
    // on.
    EXPECT_EQ(seen.take(), fields({"errorKind", "loadingMessage", "state"}));
    EXPECT_TRUE(lamp.isAnyBusy());

    c->showRecording(QStringLiteral("Listening"), ViewMode::transcribe);
    EXPECT_EQ(seen.take(), reset + fields({"mode", "state", "loadingMessage", "isRecording"}));
    // A recording clears the request clock. The telemetry test relies on this to add no line after
    // a transcript.
    EXPECT_FALSE(c->requestStartedAt().has_value());
    c->showProcessing(QStringLiteral("Transcribing..."));
    // Processing clears each recording meter (elapsed time, maximum, level, bands) before dropping
    // isRecording, but keeps the mode.
    EXPECT_EQ(seen.take(), fields({"state", "loadingMessage", "recordingElapsed", "recordingMaxDuration", "audioLevel",
                                   "audioBands", "isRecording"}));
    EXPECT_EQ(m.mode(), ViewMode::transcribe) << "processing keeps the recording's mode";
    c->showTranscript(QStringLiteral("Said."));
    EXPECT_EQ(seen.take(), fields({"mode", "isRecording", "isStreaming", "state"}));
    EXPECT_FALSE(lamp.isAnyBusy());
    c->finishContent();
    // finishContent ends streaming and then writes the telemetry.
    EXPECT_EQ(seen.take(), fields({"isStreaming", "telemetry"}));
}

TEST_F(OverlayPanelControllerTest, TelemetryCountsUnicodeWordsOncePerAnswer)
{
    // Telemetry reads "T+<seconds to one decimal> · <n> words". Words are split on any Unicode
    // whitespace, and empty pieces are not counted.
    const struct {
        const char* name;
        QString text;
        Duration after;
        QString expected;
    } cases[] = {
        {"two spaces and a line break, 0.96 s", QStringLiteral("one  two\nthree"), Duration(0.96),
         QStringLiteral("T+1.0s \u00b7 3 words")},
        {"rounded to one decimal", QStringLiteral("a"), Duration(2.34), QStringLiteral("T+2.3s \u00b7 1 words")},
        {"em space, no-break space, tabs and edges", QStringLiteral(" a\u2003b\u00a0c\td "), Duration(1),
         QStringLiteral("T+1.0s \u00b7 4 words")},
        {"only whitespace", QStringLiteral(" \n "), Duration(0.5), QStringLiteral("T+0.5s \u00b7 0 words")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = make();
        c->showLoading(std::nullopt, ViewMode::explain);
        // The clock runs from showLoading. For example, 0.96 s rounds to "T+1.0s" and 2.34 s to
        // "T+2.3s".
        scheduler.advance(k.after);
        c->updateContent(k.text, true);
        c->finishContent();
        EXPECT_EQ(c->viewModel().telemetry(), k.expected);
        // A second finishContent three seconds later must not rewrite the line. The first finished
        // answer fixes it.
        scheduler.advance(Duration(3));
        c->finishContent();
        EXPECT_EQ(c->viewModel().telemetry(), k.expected) << "the first line stays";
    }

    auto recording = make();
    recording->showRecording(std::nullopt, ViewMode::transcribe);
    recording->updateContent(QStringLiteral("words here"), false);
    recording->finishContent();
    EXPECT_FALSE(recording->viewModel().telemetry().has_value()) << "a recording starts no clock";
}

TEST_F(OverlayPanelControllerTest, AFinishedAnswerTakesKeyboardFocusOnlyWhenAllowed)
{
    // A finished answer takes keyboard focus only outside transcribe mode, without
    // suppressKeyGrab, and when onRequestKeyFocus is missing or returns true.
    const struct {
        const char* name;
        ViewMode mode;
        bool suppress;
        std::optional<bool> allowed; // none: no callback
        bool expectKey;
    } cases[] = {
        {"explain, no callback", ViewMode::explain, false, std::nullopt, true},
        {"ask, allowed", ViewMode::ask, false, true, true},
        {"explain, refused", ViewMode::explain, false, false, false},
        {"explain, suppressed", ViewMode::explain, true, true, false},
        {"transcribe never", ViewMode::transcribe, false, true, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = make();
        c->suppressKeyGrab = k.suppress;
        if (k.allowed) c->onRequestKeyFocus = [v = *k.allowed] { return v; };
        int finalized = 0;
        c->onContentFinalized = [&] { ++finalized; };
        c->showLoading(std::nullopt, k.mode);
        c->updateContent(QStringLiteral("Answer"), true);
        c->finishContent();
        EXPECT_EQ(c->panel()->isKey(), k.expectKey);
        // onContentFinalized runs exactly once per finished answer, whether or not focus was
        // taken.
        EXPECT_EQ(finalized, 1);
        // Ordering the panel out drops its key status before the next row uses another controller.
        c->panel()->orderOut();
    }
}

TEST_F(OverlayPanelControllerTest, OnlyAPlainErrorDismissesItselfAndANewRequestCancelsThat)
{
    int dismissed = 0;
    auto c = make();
    c->onDismiss = [&] { ++dismissed; };

    // Without onRetry a network error cannot be retried. It is shown as plain and dismissed after
    // 5 s like any plain error.
    c->showError(QStringLiteral("No network"), true, std::nullopt, ErrorKind::network);
    EXPECT_EQ(c->viewModel().errorKind(), ErrorKind::plain) << "no retry: shown plain";
    // The auto-dismiss fires between 4.99 s and 5.01 s after the error.
    scheduler.advance(Duration(4.99));
    EXPECT_EQ(dismissed, 0);
    scheduler.advance(Duration(0.02));
    EXPECT_EQ(dismissed, 1);

    c->onRetry = [] {};
    c->showError(QStringLiteral("No network"), true, std::nullopt, ErrorKind::network);
    EXPECT_EQ(c->viewModel().errorKind(), ErrorKind::network);
    scheduler.advance(Duration(10));
    EXPECT_EQ(dismissed, 1) << "a network error waits for Retry";

    // A second error restarts the wait; one without auto-dismiss ends it.
    c->showError(QStringLiteral("First"), true, std::nullopt, ErrorKind::plain);
    // The second error at 3 s restarts the 5 s wait. At 7 s nothing has fired, and at 8.01 s the
    // dismissal from the second error has fired.
    scheduler.advance(Duration(3));
    c->showError(QStringLiteral("Second"), true, std::nullopt, ErrorKind::plain);
    scheduler.advance(Duration(4));
    EXPECT_EQ(dismissed, 1);
    scheduler.advance(Duration(1.01));
    EXPECT_EQ(dismissed, 2);
    c->showError(QStringLiteral("Third"), true, std::nullopt, ErrorKind::plain);
    // An error shown without auto-dismiss cancels the timer left by the previous one.
    c->showError(QStringLiteral("Fourth"), false, std::nullopt, ErrorKind::plain);
    scheduler.advance(Duration(10));
    EXPECT_EQ(dismissed, 2);

    // A pending dismissal of an earlier error never closes the answer that follows it.
    for (auto reuse : {+[](OverlayPanelController& p) { p.showLoading(std::nullopt, ViewMode::explain); },
                       +[](OverlayPanelController& p) { p.showRecording(std::nullopt, ViewMode::ask); }}) {
        c->showError(QStringLiteral("Brief"), true, std::nullopt, ErrorKind::plain);
        scheduler.advance(Duration(2));
        reuse(*c);
        EXPECT_FALSE(c->hasPendingAutoDismiss());
        scheduler.advance(Duration(6));
        EXPECT_EQ(dismissed, 2);
    }

    // Retry without a handler leaves even the timer alone.
    c->onRetry = nullptr;
    c->showError(QStringLiteral("Again"), true, std::nullopt, ErrorKind::plain);
    // Without onRetry, retry() is ignored. The error, and its timer, stay as they were.
    c->retry();
    EXPECT_TRUE(c->hasPendingAutoDismiss());
    EXPECT_TRUE(c->viewModel().state().isError());
    scheduler.advance(Duration(5.01));
    EXPECT_EQ(dismissed, 3);

    // The timer holds the controller weakly.
    c->showError(QStringLiteral("Gone"), true, std::nullopt, ErrorKind::plain);
    // Dropping the last owner while the timer is pending must not dismiss anything. The timer
    // holds only a weak reference.
    c.reset();
    scheduler.advance(Duration(6));
    EXPECT_EQ(dismissed, 3);
}

TEST_F(OverlayPanelControllerTest, DismissFadesForAFifthOfASecondUnlessMotionIsReduced)
{
    auto c = make();
    c->showLoading(QStringLiteral("Working"), ViewMode::explain);
    SimFloatingPanel& panel = simPanel(*c);
    // Dismissal turns the lamp off at once but keeps the card's content until the 0.2 s fade is
    // done.
    c->dismiss();
    EXPECT_FALSE(lamp.isAnyBusy());
    scheduler.advance(Duration(0.08));
    EXPECT_TRUE(panel.isVisible());
    // Halfway through, at 0.08 of 0.2 s, an ease-in curve has lost less than half its alpha.
    EXPECT_GT(panel.alpha(), 0.5) << "ease-in: slow at first";
    EXPECT_LT(panel.alpha(), 1.0);
    EXPECT_TRUE(c->viewModel().state().isLoading()) << "the card is intact while it fades";
    scheduler.advance(Duration(0.09));
    EXPECT_FALSE(panel.isVisible());
    // Once hidden, the panel's alpha is set back to 1, so the next showing starts opaque. The
    // model is reset to idle only then.
    EXPECT_DOUBLE_EQ(panel.alpha(), 1.0);
    EXPECT_TRUE(c->viewModel().state().isIdle());

    motion.setReduceMotion(true);
    c->showLoading(QStringLiteral("Working"), ViewMode::explain);
    // With reduced motion the panel hides and resets immediately, without a fade.
    c->dismiss();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(c->viewModel().state().isIdle());
}

TEST_F(OverlayPanelControllerTest, AFadingPanelIsOrderedOutEvenWhenItsOwnerLetsGo)
{
    auto c = make();
    c->showLoading(std::nullopt, ViewMode::explain);
    std::weak_ptr<OverlayPanelController> weak = c;
    SimFloatingPanel* panel = &simPanel(*c);
    c->dismiss();
    // The fade holds a strong reference until it ends, so the window still goes away if its owner
    // drops the controller mid-fade.
    c.reset(); // the manager drops the session at once
    ASSERT_FALSE(weak.expired()) << "the fade keeps its controller";
    scheduler.advance(Duration(0.1));
    EXPECT_TRUE(panel->isVisible());
    scheduler.advance(Duration(0.1));
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(panels.visiblePanels().empty()) << "no window is left on top at alpha 0";

    // Without a fade, dropping a shown controller still takes its window away.
    auto shown = make();
    shown->showLoading(std::nullopt, ViewMode::explain);
    ASSERT_EQ(panels.visiblePanels().size(), 1u);
    // A controller dropped while its panel is shown takes its window off screen.
    shown.reset();
    EXPECT_TRUE(panels.visiblePanels().empty());
}

TEST_F(OverlayPanelControllerTest, CommandCAndCommandLAreHandledOnlyAlone)
{
    using namespace EventFlags;
    // 0x108 is added to one row only as extra bits that must not stop the shortcut.
    const std::uint64_t deviceBits = 0x108; // device-dependent bits ride along
    const struct {
        const char* name;
        std::uint16_t key;
        std::uint64_t flags;
        ViewMode mode;
        bool answer; // content shown (else loading)
        bool isKey;
        bool swallowed;
        bool copies;
        bool focusesInput;
    } cases[] = {
        {"Command+C copies the answer", VirtualKey::c, maskCommand | deviceBits, ViewMode::explain, true, true, true, true, false},
        {"with Caps Lock", VirtualKey::c, maskCommand | maskAlphaShift, ViewMode::explain, true, true, false, false, false},
        {"with Shift", VirtualKey::c, maskCommand | maskShift, ViewMode::explain, true, true, false, false, false},
        {"while loading", VirtualKey::c, maskCommand, ViewMode::explain, false, true, false, false, false},
        {"panel not key", VirtualKey::c, maskCommand, ViewMode::explain, true, false, false, false, false},
        {"Command+L focuses the field", VirtualKey::l, maskCommand, ViewMode::ask, true, true, true, false, true},
        {"Command+L with Caps Lock", VirtualKey::l, maskCommand | maskAlphaShift, ViewMode::explain, true, true, false, false, false},
        {"Command+L with Shift", VirtualKey::l, maskCommand | maskShift, ViewMode::explain, true, true, false, false, false},
        {"Command+L in a transcript", VirtualKey::l, maskCommand, ViewMode::transcribe, true, true, false, false, false},
        {"Command+L while loading", VirtualKey::l, maskCommand, ViewMode::explain, false, true, false, false, false},
        {"Control+C", VirtualKey::c, maskControl, ViewMode::explain, true, true, false, false, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        desktop.pasteboard().clearContents();
        auto c = make();
        c->showLoading(std::nullopt, k.mode);
        if (k.answer) c->updateContent(QStringLiteral("The answer"), false);
        if (k.isKey) c->panel()->makeKey();
        const QString trigger = c->viewModel().focusInputTrigger();
        const KeyEvent event{EventType::keyDown, k.key, k.flags};
        // dispatchLocalKey returns the event when it is not handled. An empty result means the
        // panel swallowed it.
        const std::optional<KeyEvent> left = panels.dispatchLocalKey(event);
        scheduler.runUntilIdle();
        EXPECT_EQ(!left.has_value(), k.swallowed);
        EXPECT_EQ(desktop.pasteboard().string() == QStringLiteral("The answer"), k.copies);
        // Command+L works by changing focusInputTrigger. It is passed through in transcribe mode
        // and while loading.
        EXPECT_EQ(c->viewModel().focusInputTrigger() != trigger, k.focusesInput);
        c->panel()->orderOut();
    }
}

TEST_F(OverlayPanelControllerTest, AGrowingCardIsLiftedBackOntoTheScreenUnlessThatCoversTheSelection)
{
    // Visible frame (0, 0, 1440, 875), the card kept 8 points inside it. A card hanging from y = 300
    // grows down past the bottom.
    const struct {
        const char* name;
        double height;
        std::optional<QRectF> selection;
        PanelGrowthDirection direction;
        bool pinned;
        double expectedLift;
    } cases[] = {
        {"1 point into the margin stays", 293, std::nullopt, PanelGrowthDirection::down, false, 0},
        {"30 points below is lifted to the margin", 330, std::nullopt, PanelGrowthDirection::down, false, 38},
        {"lifted card would cover the selection", 330, QRectF(100, 305, 200, 20), PanelGrowthDirection::down, false, 0},
        {"selection far enough above", 330, QRectF(100, 348, 200, 20), PanelGrowthDirection::down, false, 38},
        {"growing up never", 330, std::nullopt, PanelGrowthDirection::up, false, 0},
        {"pinned never", 330, std::nullopt, PanelGrowthDirection::down, true, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = make();
        c->anchorContext = AnchorContext{k.selection, std::nullopt, {}, {}};
        c->showLoading(std::nullopt, ViewMode::explain);
        // The card's direction and pin are written after showLoading, so they replace whatever
        // placement chose.
        c->viewModel().growthDirection = k.direction;
        c->viewModel().isPinned = k.pinned;
        const QRectF frame(100, 300 + 40 - 664, 560, 664); // card top at 300
        c->panel()->setFrame(frame);
        c->cardActions().visibleHeightChanged(k.height);
        // The lift moves the whole window up and never sideways.
        EXPECT_DOUBLE_EQ(c->wholeWindowFrame().top() - frame.top(), k.expectedLift);
        EXPECT_DOUBLE_EQ(c->wholeWindowFrame().left(), frame.left());
        // Not lifted for the selection's sake: the card keeps to the room above the bottom margin.
        if (k.selection && k.expectedLift == 0) { EXPECT_DOUBLE_EQ(c->viewModel().maxCardHeight(), 292); }
        c->panel()->orderOut();
    }

    // Lift is capped so the card's top stays on screen, in its margin: a card taller than the room
    // moves down.
    auto tall = make();
    tall->showLoading(std::nullopt, ViewMode::explain);
    tall->panel()->setFrame(QRectF(100, 880 + 40 - 664, 560, 664)); // top 5 above the visible frame
    // A 900-point card is taller than the room. Its top is capped at 875 - 8 = 867 and it extends
    // below the screen instead.
    tall->cardActions().visibleHeightChanged(900);
    EXPECT_DOUBLE_EQ(tall->visibleCardFrame()->bottom(), 867);

    // A user drag stops it for the rest of the showing.
    scheduler.advance(Duration(1));
    auto dragged = make();
    dragged->showLoading(std::nullopt, ViewMode::explain);
    scheduler.advance(Duration(1));
    // Moving the window 1 s after the show counts as a user drag. After that the card is no longer
    // lifted while this panel is showing.
    dragged->panel()->setFrame(QRectF(100, 300 + 40 - 664, 560, 664)); // the user moved it
    scheduler.runUntilIdle();
    ASSERT_TRUE(dragged->userMovedSinceShow());
    const QRectF before = dragged->panel()->frame();
    dragged->cardActions().visibleHeightChanged(330);
    EXPECT_EQ(dragged->panel()->frame(), before);
}

TEST_F(OverlayPanelControllerTest, MovesSoonAfterOurOwnCountAsOursAndADraggedPinUpdatesItsOrigin)
{
    auto c = make();
    c->showLoading(std::nullopt, ViewMode::transcribe);
    // The second show places the panel again. A drag 0.2 s after that still counts as the
    // controller's own move, while one 0.3 s after counts as the user's.
    for (const auto& [delay, user] : {std::pair{0.2, false}, std::pair{0.3, true}}) {
        SCOPED_TRACE(delay);
        c->showLoading(std::nullopt, ViewMode::transcribe); // visible: only to the front
        c->panel()->orderOut();
        c->showLoading(std::nullopt, ViewMode::transcribe); // placed again: our own move
        scheduler.runUntilIdle();
        EXPECT_FALSE(c->userMovedSinceShow());
        scheduler.advance(Duration(delay));
        panels.drag(c->visibleCardFrame()->center(), c->visibleCardFrame()->center() + QPointF(10, 0));
        scheduler.runUntilIdle();
        EXPECT_EQ(c->userMovedSinceShow(), user);
    }

    // Pinning a visible panel stores the card's top-left corner for the mode.
    c->cardActions().togglePin();
    const QPointF pinned = *c->cardTopLeft();
    EXPECT_EQ(placements.placement(ViewMode::transcribe), pinned);
    scheduler.advance(Duration(1));
    // A drag of a pinned card 1 s later moves the stored position by the same offset.
    panels.drag(c->visibleCardFrame()->center(), c->visibleCardFrame()->center() + QPointF(-30, 20));
    scheduler.runUntilIdle();
    EXPECT_EQ(placements.placement(ViewMode::transcribe), pinned + QPointF(-30, 20));
}

TEST_F(OverlayPanelControllerTest, PinningAHiddenPanelStoresNothingAndUnpinningClearsTheMode)
{
    // A placement saved by another panel for the same mode shows that pinning here does not
    // overwrite it.
    placements.save(ViewMode::explain, 5, 6); // stored by another panel
    auto c = make();
    c->cardActions().togglePin();
    EXPECT_TRUE(c->viewModel().isPinned());
    EXPECT_EQ(placements.placement(ViewMode::explain), QPointF(5, 6));
    c->cardActions().togglePin();
    EXPECT_FALSE(c->viewModel().isPinned());
    // Unpinning removes the mode's placement even though this panel stored none.
    EXPECT_FALSE(placements.placement(ViewMode::explain).has_value());
}

TEST_F(OverlayPanelControllerTest, OnlyTheVisibleCardTakesTheMouse)
{
    auto c = make();
    // A hidden panel has no card frame, so every point is ordinary.
    EXPECT_EQ(c->hitTest({300, 300}), OverlayPanelController::HitTarget::ordinary) << "hidden";
    EXPECT_FALSE(c->visibleCardFrame().has_value());
    EXPECT_FALSE(c->cardTopLeft().has_value());

    c->anchorContext = AnchorContext{QRectF(200, 500, 300, 20), std::nullopt, {210, 510}, {}};
    c->showLoading(std::nullopt, ViewMode::explain);
    // Below the selection, growing down: the 76-point card hangs 40 below the window's top.
    const QRectF window = c->panel()->frame();
    const QRectF card = *c->visibleCardFrame();
    // The window is placed below the selection, growing down. The 76-point card stands on the
    // window's lower edge plus 40, and its top-left corner is (left, bottom) in these y-up
    // coordinates.
    EXPECT_EQ(card, QRectF(window.left() + 40, window.bottom() - 40 - 76, 480, 76));
    EXPECT_EQ(*c->cardTopLeft(), QPointF(card.left(), card.bottom()));

    const QPointF inCard = card.center();
    const QPointF inMargin(card.center().x(), card.top() - 200); // the transparent rest below the card
    EXPECT_EQ(c->hitTest(inCard), OverlayPanelController::HitTarget::card);
    // Inside the window but outside the card, the margin catcher takes the point.
    EXPECT_EQ(c->hitTest(inMargin), OverlayPanelController::HitTarget::marginCatcher);

    EXPECT_EQ(panels.click(inCard).panel, &simPanel(*c));
    // Clicks in the margin pass through to the window behind, and drags there do not move the
    // panel.
    EXPECT_EQ(panels.click(inMargin).panel, nullptr) << "reaches the window behind";
    const auto drag = panels.drag(inMargin, inMargin + QPointF(50, 50));
    EXPECT_EQ(drag.panel, nullptr);
    EXPECT_EQ(c->panel()->frame(), window) << "the margin never drags";
    panels.drag(inCard, inCard + QPointF(50, 50));
    EXPECT_EQ(c->panel()->frame(), window.translated(50, 50)) << "the card's background does";

    // The card grows: the region that takes the mouse follows it. The card measured itself, so
    // its view is not evaluated again for the report.
    scheduler.runUntilIdle();
    const int evaluations = c->panel()->content().evaluationCount();
    c->cardActions().visibleHeightChanged(300);
    scheduler.runUntilIdle();
    // visibleHeightChanged moves the region that takes the mouse without evaluating the card's
    // view again.
    EXPECT_EQ(c->panel()->content().evaluationCount(), evaluations);
    EXPECT_EQ(panels.click(QPointF(card.center().x(), c->visibleCardFrame()->top() + 5)).panel, &simPanel(*c));

    // A card growing up stands 64 above the window's bottom edge.
    c->viewModel().growthDirection = PanelGrowthDirection::up;
    // Switching to upward growth moves the card frame to 64 above the window's lower edge.
    EXPECT_DOUBLE_EQ(c->visibleCardFrame()->top(), c->wholeWindowFrame().top() + 64);
}

TEST_F(OverlayPanelControllerTest, WithoutAScreenThePanelWaitsHiddenUntilOneAppears)
{
    const std::vector<Screen> attached = desktop.screens().screens();
    desktop.screens().setScreens({});
    auto c = make();
    c->showLoading(QStringLiteral("Working"), ViewMode::transcribe);
    // With no screen the panel stays hidden but still turns the lamp on and holds loading.
    EXPECT_FALSE(c->panel()->isVisible());
    EXPECT_TRUE(lamp.isAnyBusy());
    EXPECT_TRUE(c->viewModel().state().isLoading());

    desktop.screens().setScreens(attached);
    panels.screensChanged();
    // The screen notification is handled one scheduler turn later, so the panel only appears after
    // runUntilIdle.
    EXPECT_FALSE(c->panel()->isVisible()) << "notified one turn later";
    scheduler.runUntilIdle();
    EXPECT_TRUE(c->panel()->isVisible());

    // A dismissed panel no longer waits.
    c->dismiss();
    scheduler.advance(Duration(0.2));
    desktop.screens().setScreens({});
    c->showLoading(std::nullopt, ViewMode::transcribe);
    // A panel dismissed while waiting for a screen is not shown when one returns.
    c->dismiss();
    desktop.screens().setScreens(attached);
    panels.screensChanged();
    scheduler.runUntilIdle();
    EXPECT_FALSE(c->panel()->isVisible());
}

} // namespace
} // namespace lq
