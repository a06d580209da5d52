// The answer card as a panel hosts it: layout in both growth directions, the height room, which
// bar shows, the answer column's rows, entrance, crossfade, scrolling, the end-of-stream flush
// and shine, and copying.

#include "CardScene.h"

#include "design/DSMotion.h"
#include "ui/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace lq;
using lq::testing::CardScene;
using ui::Animation;

namespace {

// Tests the answer card inside a simulated host that is 560 by 664 points. The tests cover the
// card's geometry, its bars and rows, its animations, scrolling and input. Pure rules such as
// scrollMaxHeight, bottomBar and streamingRows are checked as tables against a bare
// ExplanationViewModel. Layout and motion are checked through CardScene: a test sets model fields,
// calls show(), then moves virtual time with advance() or settle(). It then reads frames by
// identifier and filters the host's animation log with changesOf(). Tests that look at one change
// clear that log first, so entrance events do not leak into the count. longAnswer builds enough
// wrapping paragraphs to pass the height cap; with 20 paragraphs the card always scrolls.
QString longAnswer(int paragraphs)
{
    QStringList parts;
    for (int i = 0; i < paragraphs; ++i)
        parts << QStringLiteral("Paragraph %1 explains one more part of the selection in a sentence long enough to wrap.")
                     .arg(i + 1);
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace

TEST(ExplanationViewRules, ScrollRoomAndHeightCaps)
{
    // Each row fixes the expected scroll room and the total answer area for one state and height
    // cap. The numbers imply a bar reserve of 48, a floor of 76 and a ceiling of 560.
    struct Case {
        ExplanationState state;
        double maxCardHeight, contentHeight, scrollMax, answerArea;
    } cases[] = {
        {ExplanationState::content("a"), 560, 300, 300, 348},
        {ExplanationState::content("a"), 560, 600, 512, 560}, // its last 48 points lie under the bar
        {ExplanationState::content("a"), 50, 600, 28, 76},    // below the minimum: 76
        {ExplanationState::content("a"), 900, 900, 512, 560}, // above the maximum: 560
        {ExplanationState::loading(), 560, 600, 560, 560},    // no bar, no reserve
        {ExplanationState::error("x"), 300, 100, 100, 100},
    };
    // Worked example: with a cap of 560 and content of 600, the area is 560. Only content states
    // reserve room for the bar, so 560 - 48 gives a scroll room of 512. With a cap of 50 the floor
    // of 76 wins, leaving 76 - 48 = 28.
    for (const Case& c : cases) {
        // Two traces are pushed because the cap and the content height together identify a row;
        // rows 1 and 2 share a cap.
        SCOPED_TRACE(c.maxCardHeight);
        SCOPED_TRACE(c.contentHeight);
        ExplanationViewModel m;
        m.state = c.state;
        m.maxCardHeight = c.maxCardHeight;
        EXPECT_EQ(ExplanationView::scrollMaxHeight(m, c.contentHeight), c.scrollMax);
        EXPECT_EQ(ExplanationView::scrollMaxHeight(m, c.contentHeight) +
                      (ExplanationView::hasBottomBar(m) ? ExplanationView::barReserve : 0),
                  c.answerArea);
    }
}

TEST(ExplanationViewRules, BarByStateModeAndRecording)
{
    // The bar is chosen from the state, the mode and the recording flag. shownId also names the
    // one view identifier that must exist after show().
    struct Case {
        ExplanationState state;
        ViewMode mode;
        bool recording;
        CardBar bar;
        const char* shownId; // nullptr: no bar in the tree
    } cases[] = {
        {ExplanationState::idle(), ViewMode::explain, false, CardBar::none, nullptr},
        {ExplanationState::loading(), ViewMode::explain, false, CardBar::none, nullptr},
        {ExplanationState::loading(), ViewMode::transcribe, true, CardBar::recording, "recordingBar"},
        {ExplanationState::loading(), ViewMode::ask, true, CardBar::recording, "recordingBar"},
        {ExplanationState::error("failed"), ViewMode::explain, true, CardBar::none, nullptr},
        {ExplanationState::content("text"), ViewMode::transcribe, false, CardBar::transcript, "transcribeResultBar"},
        {ExplanationState::content("text"), ViewMode::explain, false, CardBar::input, "inputBar"},
        {ExplanationState::content("text"), ViewMode::ask, false, CardBar::input, "inputBar"},
    };
    // Every row checks all three bar identifiers, so a row also fails if a bar that should be
    // absent is in the tree.
    const char* bars[] = {"recordingBar", "transcribeResultBar", "inputBar"};
    for (const Case& c : cases) {
        // The trace is stateCaseIndex * 10 + mode, which stays unique as long as there are fewer
        // than ten modes.
        SCOPED_TRACE(int(ExplanationView::stateCaseIndex(c.state)) * 10 + int(c.mode));
        CardScene s;
        s.model.state = c.state;
        s.model.mode = c.mode;
        s.model.isRecording = c.recording;
        EXPECT_EQ(ExplanationView::bottomBar(s.model), c.bar);
        // hasBottomBar follows only isContent. The recording bar under a loading card therefore
        // adds no reserve to the scroll room, even though it is shown.
        EXPECT_EQ(ExplanationView::hasBottomBar(s.model), c.state.isContent());
        s.show();
        for (const char* id : bars) EXPECT_EQ(s.has(id), c.shownId && QByteArray(id) == c.shownId) << id;
    }
}

TEST(ExplanationViewRules, OnlyTheLoadingTextStreams)
{
    // At most one of the three StreamingRows flags is set. Detail loading and follow-up loading
    // take the streaming flag away from the main text, and nothing streams while isStreaming is
    // false.
    struct Case {
        bool streaming, loadingDetail, loadingFollowup;
        ExplanationView::StreamingRows rows;
    } cases[] = {
        {true, false, false, {true, false, false}},
        {true, true, false, {false, true, false}},
        {true, false, true, {false, false, true}},
        {false, false, true, {false, false, false}},
    };
    for (const Case& c : cases) {
        ExplanationViewModel m;
        m.isStreaming = c.streaming;
        m.isLoadingDetail = c.loadingDetail;
        m.isLoadingFollowup = c.loadingFollowup;
        EXPECT_EQ(ExplanationView::streamingRows(m), c.rows);
    }
}

TEST(ExplanationViewLayout, CardEdgesAndAnchorFollowTheGrowthDirection)
{
    // The card is anchored at the corner that stays fixed while it grows. It hangs from the top
    // when growing down and stands on the bottom when growing up.
    struct Case {
        PanelGrowthDirection direction;
        ui::UnitPoint anchor;
    } cases[] = {{PanelGrowthDirection::down, ui::UnitPoint::topLeading()},
                 {PanelGrowthDirection::up, ui::UnitPoint::bottomLeading()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.direction));
        CardScene s;
        s.model.growthDirection = c.direction;
        s.model.state = ExplanationState::content(QStringLiteral("A short answer."));
        s.show();
        s.advance(2);
        // The host keeps its full 560 by 664 size in both directions. The card sits 40 points in
        // from the left with a width of 480, leaving 40 on each side.
        EXPECT_EQ(s.host->size(), QSizeF(560, 664));
        const QRectF card = s.frame("card");
        EXPECT_EQ(card.left(), 40);
        EXPECT_EQ(card.width(), 480);
        // Growing down puts the card's top at 40. Growing up puts its bottom at 664 - 64 = 600, so
        // the margin under an upward card is 64 rather than 40.
        if (c.direction == PanelGrowthDirection::down) { EXPECT_EQ(card.top(), 40); }
        else { EXPECT_EQ(card.bottom(), 664 - 64); }
        EXPECT_EQ(ExplanationView::scaleAnchor(c.direction), c.anchor);
        // The height on screen is what the controller hears about.
        EXPECT_EQ(s.reportedHeights.back(), card.height());
    }
}

TEST(ExplanationViewLayout, LongAnswerScrollsInsideTheCap)
{
    // Twenty paragraphs are taller than the 560 cap, so the scroll view takes the whole cap and
    // its content scrolls inside it.
    CardScene s;
    s.model.state = ExplanationState::content(longAnswer(20));
    s.show();
    s.advance(2);
    EXPECT_EQ(s.frame("answerScroll").height(), 560);
    EXPECT_EQ(s.frame("card").height(), 560);
    EXPECT_EQ(s.reportedHeights.front(), 76); // on appearance, before any measurement applies
    EXPECT_EQ(s.reportedHeights.back(), 560);
    // The bar floats over the scroll's bottom edge.
    EXPECT_NEAR(s.frame("inputBar").bottom(), s.frame("answerScroll").bottom() - 12, 0.5);
}

TEST(ExplanationViewLayout, LoadingLineOrSpacerWithTheRecordingBarUnderIt)
{
    // A loading card shows either its message line or a fixed spacer. The recording bar, when
    // present, sits directly under whichever of the two is shown.
    struct Case {
        std::optional<QString> message;
        bool recording;
        const char* line;
    } cases[] = {
        {QStringLiteral("Reading your screen…"), false, "loadingMessage"},
        {QStringLiteral(""), false, "loadingSpacer"},
        {std::nullopt, true, "loadingSpacer"},
        {QStringLiteral("Transcribing 1/3…"), true, "loadingMessage"},
    };
    for (const Case& c : cases) {
        CardScene s;
        s.model.state = ExplanationState::loading();
        s.model.loadingMessage = c.message;
        s.model.isRecording = c.recording;
        s.show();
        ASSERT_TRUE(s.has(c.line));
        // The spacer is 20 points high. It keeps the recording bar away from the card's top edge
        // when there is no text.
        if (QByteArray(c.line) == "loadingSpacer") { EXPECT_EQ(s.frame(c.line).height(), 20); }
        EXPECT_EQ(s.has("recordingBar"), c.recording);
        if (c.recording) { EXPECT_NEAR(s.frame("recordingBar").top(), s.frame(c.line).bottom(), 0.5); }
    }
}

// Rows in the answer column appear only for non-empty texts. Gaps between rows are 12 points.
TEST(ExplanationViewLayout, AnswerColumnRows)
{
    // Follow-up error without a follow-up answer: directly under the answer, no divider or label.
    CardScene s;
    s.model.state = ExplanationState::content(QStringLiteral("The answer."));
    s.model.telemetry = QStringLiteral("T+1.2s · 2 words");
    s.model.followupError = QStringLiteral("The follow-up failed.");
    s.show();
    EXPECT_FALSE(s.has("followupDivider"));
    EXPECT_FALSE(s.has("followupLabel"));
    // Telemetry follows the answer by 12 points and lines up with the column's right edge.
    EXPECT_NEAR(s.frame("telemetry").top(), s.frame("answerText").bottom() + 12, 0.5);
    EXPECT_EQ(s.frame("telemetry").right(), s.frame("answerColumn").right()); // right-aligned
    EXPECT_NEAR(s.frame("followupError").top(), s.frame("telemetry").bottom() + 12, 0.5);

    // With a follow-up answer: divider, label, answer, then the error row under everything.
    s.model.followupResponse = QStringLiteral("The follow-up answer.");
    s.model.detailedText = QStringLiteral("More detail.");
    s.host->update();
    // This is the full order top to bottom. Each row's bottom must be at or above the next row's
    // top, allowing half a point of rounding.
    const char* order[] = {"answerText", "telemetry", "detailText", "followupDivider", "followupLabel", "followupText",
                           "followupError"};
    for (std::size_t i = 1; i < std::size(order); ++i)
        EXPECT_LT(s.frame(order[i - 1]).bottom(), s.frame(order[i]).top() + 0.5) << order[i];

    // Empty texts count as absent.
    s.model.followupResponse = QString();
    s.model.followupError = QString();
    s.model.detailedText = QString();
    s.host->update();
    for (const char* id : {"followupLabel", "followupError", "detailText"}) EXPECT_FALSE(s.has(id)) << id;
}

TEST(ExplanationViewMotion, EntranceFromTheFixedCorner)
{
    // Reduced motion swaps the spring for a 0.15 s ease-out fade and drops the scale. Opacity
    // always runs from 0 to 1.
    struct Case {
        bool reduceMotion;
        std::optional<Animation> curve;
        bool scales;
    } cases[] = {{false, DSMotion::spring, true}, {true, Animation::easeOut(0.15), false}};
    for (const Case& c : cases) {
        CardScene s(c.reduceMotion);
        s.model.state = ExplanationState::loading();
        s.show();
        const auto opacity = s.changesOf("card", "opacity");
        ASSERT_EQ(opacity.size(), 1u);
        EXPECT_EQ(opacity[0].from, 0);
        EXPECT_EQ(opacity[0].to, 1);
        EXPECT_EQ(opacity[0].animation, c.curve);
        const auto scale = s.changesOf("card", "scale");
        ASSERT_EQ(scale.size(), c.scales ? 1u : 0u);
        if (c.scales) {
            // The full-motion entrance starts at 97% scale, shrinking toward the anchor corner
            // chosen by scaleAnchor.
            EXPECT_EQ(scale[0].from, 0.97);
            EXPECT_EQ(scale[0].animation, c.curve);
        }
    }
}

TEST(ExplanationViewMotion, StateAreaCrossfadesOnTheCaseOnly)
{
    // Only a change of state case (loading to content) fades the old state area out and the new
    // one in. Each case gets its own transition event, so there are two.
    for (bool reduceMotion : {false, true}) {
        CardScene s(reduceMotion);
        s.model.state = ExplanationState::loading();
        s.show();
        s.advance(1);
        // Clearing the log after the entrance leaves only the events of the state change that
        // follows.
        s.host->clearAnimationLog();
        s.model.state = ExplanationState::content(QStringLiteral("First words"));
        s.settle();
        const auto crossing = s.changesOf("stateArea", "transition");
        ASSERT_EQ(crossing.size(), reduceMotion ? 0u : 2u); // outgoing and incoming
        for (const auto& e : crossing) { EXPECT_EQ(e.animation, std::optional(DSMotion::fade)); }
        s.advance(1);
        s.host->clearAnimationLog();
        // New text in the same content case must not cross-fade. Otherwise every streamed chunk
        // would flash the answer.
        s.model.state = ExplanationState::content(QStringLiteral("First words and more"));
        s.settle();
        EXPECT_TRUE(s.changesOf("stateArea", "transition").empty());
    }
}

TEST(ExplanationViewMotion, EndOfStreamFlushesAndShinesOnlyContent)
{
    // While text streams the card only grows. Any shrink waits until isStreaming becomes false,
    // and then it is applied in one change.
    struct Case {
        ExplanationState state;
        bool reduceMotion;
        bool shines;
    } cases[] = {
        {ExplanationState::content(longAnswer(3)), false, true},
        {ExplanationState::content(longAnswer(3)), true, false},
        {ExplanationState::error(QStringLiteral("The connection was lost.")), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state.text.toStdString());
        SCOPED_TRACE(c.reduceMotion);
        CardScene s(c.reduceMotion);
        s.model.isStreaming = true;
        // Eight paragraphs make the card grow first, so each row's final state is smaller. This
        // holds for the error row too.
        s.model.state = ExplanationState::content(longAnswer(8));
        s.show();
        s.advance(2);
        const double grown = s.frame("card").height();
        s.model.state = c.state; // smaller than what the card grew to
        s.settle();
        // A short advance past settle() lets any pending height change apply, so an equal height
        // really means nothing shrank.
        s.advance(0.01);
        EXPECT_EQ(s.frame("card").height(), grown) << "no shrinking while streaming";
        s.host->clearAnimationLog();
        s.model.isStreaming = false;
        s.settle();
        const auto height = s.changesOf("card", "height");
        ASSERT_EQ(height.size(), 1u) << "flushed at once, without the coalescing delay";
        EXPECT_LT(height[0].to, grown);
        // The flush uses a soft spring, or no animation with reduced motion. This holds for error
        // states too.
        EXPECT_EQ(height[0].animation, c.reduceMotion ? std::nullopt : std::optional(DSMotion::springSoft));
        const auto shine = s.changesOf("answerColumn", "effect");
        ASSERT_EQ(shine.size(), c.shines ? 1u : 0u);
        // The shine sweeps the answer column once for 0.8 s. It runs only for content and only
        // with full motion.
        if (c.shines) { EXPECT_EQ(shine[0].animation, std::optional(Animation::easeInOut(0.8))); }
    }
}

TEST(ExplanationViewMotion, ScrollTriggerBringsTheLatestIntoView)
{
    for (bool withFollowup : {false, true}) {
        CardScene s;
        s.model.state = ExplanationState::content(longAnswer(20));
        if (withFollowup) s.model.followupResponse = longAnswer(20);
        s.show();
        s.advance(2);
        s.host->clearAnimationLog();
        // scrollTrigger is a one-shot signal from the model. Firing it must produce exactly one
        // scroll-offset animation on the card's scroll view.
        s.model.scrollTrigger.fire();
        s.settle();
        std::vector<ui::AnimationEvent> scroll; // the scroll view is the card's only one
        for (const auto& e : s.host->animationLog())
            if (e.property == QStringLiteral("scrollOffset")) scroll.push_back(e);
        ASSERT_EQ(scroll.size(), 1u);
        EXPECT_EQ(scroll[0].animation, std::optional(DSMotion::springSoft));
        s.advance(2);
        const QRectF visible = s.frame("answerScroll");
        // A follow-up is scrolled so that its label reaches the visible top. Without a follow-up,
        // the end of the answer is scrolled so that it clears the floating input bar.
        if (withFollowup) { EXPECT_NEAR(s.frame("followupLabel").top(), visible.top(), 0.5); }
        else { EXPECT_NEAR(s.frame("bottomAnchor").bottom(), s.frame("inputBar").top(), 0.5); }
    }
}

// The jump comes with the follow-up's first chunk, when too little of it exists to bring its label
// to the top: the view keeps moving towards the label as the answer grows, until the user scrolls.
TEST(ExplanationViewMotion, AFollowupThatStartsShortIsFollowedUntilItsLabelReachesTheTop)
{
    // The label has too little text below it to reach the top at first. The view keeps moving
    // toward it as the follow-up grows, unless the user scrolls in between.
    for (bool userScrolls : {false, true}) {
        CardScene s;
        s.model.state = ExplanationState::content(longAnswer(20));
        s.show();
        s.advance(2);
        s.model.followupResponse = QStringLiteral("First words.");
        s.model.scrollTrigger.fire();
        s.advance(2);
        const QRectF visible = s.frame("answerScroll");
        ASSERT_GT(s.frame("followupLabel").top(), visible.top() + 100) << "the label cannot reach the top yet";
        if (userScrolls) {
            // A scroll of -40 at the scroll view's centre stands for the user's wheel. Handling it
            // must end the automatic follow.
            ASSERT_TRUE(s.host->scroll(visible.center(), -40));
            s.advance(0.1);
        }
        const double before = s.frame("followupLabel").top();
        // The follow-up grows one paragraph every 0.1 s, like streamed chunks.
        for (int paragraphs = 1; paragraphs <= 20; ++paragraphs) {
            s.model.followupResponse = longAnswer(paragraphs);
            s.advance(0.1);
        }
        s.advance(2);
        if (userScrolls) { EXPECT_NEAR(s.frame("followupLabel").top(), before, 0.5) << "the user's scroll holds"; }
        else { EXPECT_NEAR(s.frame("followupLabel").top(), visible.top(), 0.5); }
    }
}

TEST(ExplanationViewInput, FollowupBarWritesTheModelAndAsks)
{
    CardScene s;
    s.model.state = ExplanationState::content(QStringLiteral("An answer."));
    s.show();
    EXPECT_TRUE(s.host->isFocused(QStringLiteral("followupField")));
    // The typed text is stored untouched, including its spaces. Only the question sent on Return
    // is trimmed.
    s.host->type(QStringLiteral("  why? "));
    EXPECT_EQ(s.model.followupInput(), QStringLiteral("  why? "));
    s.host->key(ui::KeyEvent::press(Qt::Key_Return));
    EXPECT_EQ(s.asked, (std::vector<QString>{QStringLiteral("why?")}));
}

TEST(ExplanationViewInput, TranscriptBarPastesTheTextOfItsState)
{
    CardScene s;
    s.model.mode = ViewMode::transcribe;
    s.model.state = ExplanationState::content(QStringLiteral("Dictated words."));
    s.show();
    s.advance(2); // the entrance has run
    // Paste hands over the state's text as it stands. Copy writes the same text to the pasteboard
    // and changes the button's accessibility label to "Copied".
    s.host->click(s.host->centerOf(QStringLiteral("pasteTranscript")));
    EXPECT_EQ(s.pasted, (std::vector<QString>{QStringLiteral("Dictated words.")}));
    s.host->click(s.host->centerOf(QStringLiteral("copyTranscript")));
    s.settle();
    EXPECT_EQ(s.desktop.pasteboard().string(), QStringLiteral("Dictated words."));
    EXPECT_EQ(s.host->accessibilityItem(QStringLiteral("copyTranscript"))->label, QStringLiteral("Copied"));
}

TEST(ExplanationViewInput, ErrorViewGetsTheCardsCallbacks)
{
    CardScene s;
    s.model.state = ExplanationState::error(QStringLiteral("No connection."));
    s.model.errorKind = ErrorKind::network;
    s.show();
    s.advance(2);
    // The error view's retry and dismiss buttons count once each on the scene's callbacks for
    // retry and dismissal.
    s.host->click(s.host->centerOf(QStringLiteral("retryGlass")));
    s.host->click(s.host->centerOf(QStringLiteral("errorDismiss")));
    EXPECT_EQ(s.retries, 1);
    EXPECT_EQ(s.dismissals, 1);
}
