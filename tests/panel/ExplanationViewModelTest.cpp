/*
 * Checks ExplanationViewModel, whose fields are observable. Every assignment notifies subscribers
 * with a CardField tag, even when the value is unchanged, and values such as rimState and
 * copyableText are computed from the current fields. recordAssignments subscribes only around a
 * body and returns the tags in order. Tests use it to pin down the order in which reset assigns
 * fields, and which fields it leaves alone. Other cases cover the initial values, rim-state
 * precedence, copyable text, subscription lifetime and stored mode names.
 */
#include "base/ManualScheduler.h"
#include "panel/ExplanationViewModel.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace lq;

namespace {

class ExplanationViewModelTest : public ::testing::Test {
protected:
    // Declared before the model, so it is constructed first.
    ManualScheduler scheduler; // makes this thread the main thread
    ExplanationViewModel model;

    std::vector<CardField> recordAssignments(const std::function<void()>& body)
    {
        std::vector<CardField> seen;
        // The subscription lives only until this function returns; it is destroyed before `seen`,
        // which it captures by reference.
        auto sub = model.observe([&](CardField f) { seen.push_back(f); });
        body();
        return seen;
    }
};

TEST_F(ExplanationViewModelTest, NewModelStartsWithTheInitialValues)
{
    EXPECT_EQ(model.state(), ExplanationState::idle());
    EXPECT_EQ(model.mode(), ViewMode::explain);
    EXPECT_EQ(model.errorKind(), ErrorKind::plain);
    EXPECT_EQ(model.contextDisplay(), ContextDisplayType::none());
    EXPECT_EQ(model.maxCardHeight(), 560);
    EXPECT_EQ(model.growthDirection(), PanelGrowthDirection::down);
    EXPECT_EQ(model.rimState(), RimState::idle);
    EXPECT_EQ(model.copyableText(), std::nullopt);
    // Both triggers must be uppercase UUID strings in the 8-4-4-4-12 hex layout.
    const QRegularExpression upperUuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(upperUuid.match(model.scrollTrigger()).hasMatch()) << model.scrollTrigger().toStdString();
    EXPECT_TRUE(upperUuid.match(model.focusInputTrigger()).hasMatch());
    EXPECT_NE(model.scrollTrigger(), model.focusInputTrigger());
}

TEST_F(ExplanationViewModelTest, EveryAssignmentNotifiesOnceInOrderEvenWhenEqual)
{
    auto seen = recordAssignments([&] {
        model.isStreaming = false; // equal to the current value: still one notification
        model.state = ExplanationState::loading();
        model.isStreaming = false;
        const QString before = model.scrollTrigger();
        // fire() replaces the trigger with a new value and notifies under scrollTrigger.
        model.scrollTrigger.fire();
        EXPECT_NE(model.scrollTrigger(), before);
        model.chunkTick = 1;
    });
    EXPECT_EQ(seen, (std::vector{CardField::isStreaming, CardField::state, CardField::isStreaming,
                                 CardField::scrollTrigger, CardField::chunkTick}));

    // Observers see the new value, so a busy flag derived in an observer is current.
    std::vector<RimState> rims;
    // The observer reads rimState inside the notification, which shows the new value is already in
    // place.
    auto sub = model.observe([&](CardField) { rims.push_back(model.rimState()); });
    model.isRecording = true;
    model.state = ExplanationState::error(QStringLiteral("No connection"));
    // The state is still loading from earlier in this test, so recording gives the recording rim;
    // the error then overrides it.
    EXPECT_EQ(rims, (std::vector{RimState::recording, RimState::error}));
}

TEST_F(ExplanationViewModelTest, RimStateFollowsTheFirstMatchingRule)
{
    const auto content = ExplanationState::content(QStringLiteral("An answer"));
    const auto error = ExplanationState::error(QStringLiteral("Failed"));
    struct Case {
        const char* name;
        ExplanationState state;
        bool isRecording, isLoadingFollowup, isLoadingDetail, isStreaming;
        RimState expected;
    } cases[] = {
        {"fresh", ExplanationState::idle(), false, false, false, false, RimState::idle},
        {"error wins over streaming", error, false, false, false, true, RimState::error},
        {"error wins over recording", error, true, true, true, true, RimState::error},
        {"loading while recording", ExplanationState::loading(), true, false, false, false, RimState::recording},
        {"loading", ExplanationState::loading(), false, false, false, false, RimState::thinking},
        {"loading wins over streaming", ExplanationState::loading(), false, false, false, true, RimState::thinking},
        {"recording needs loading", content, true, false, false, false, RimState::done},
        {"follow-up before its first chunk", content, false, true, false, false, RimState::thinking},
        {"detail before its first chunk", content, false, false, true, false, RimState::thinking},
        {"follow-up streaming", content, false, true, false, true, RimState::streaming},
        {"answer streaming", content, false, false, false, true, RimState::streaming},
        {"follow-up ended", content, false, false, false, false, RimState::done},
        {"detail loading on an idle card", ExplanationState::idle(), false, false, true, false, RimState::thinking},
        {"streaming flag on an idle card", ExplanationState::idle(), false, false, false, true, RimState::streaming},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case assigns all five fields, so nothing carries over from the previous case.
        model.state = c.state;
        model.isRecording = c.isRecording;
        model.isLoadingFollowup = c.isLoadingFollowup;
        model.isLoadingDetail = c.isLoadingDetail;
        model.isStreaming = c.isStreaming;
        EXPECT_EQ(model.rimState(), c.expected);
    }
}

TEST_F(ExplanationViewModelTest, CopyableTextJoinsOnlyNonEmptyParts)
{
    const QString answer = QStringLiteral("**Answer**");
    struct Case {
        const char* name;
        ExplanationState state;
        std::optional<QString> detail, followup;
        std::optional<QString> expected;
    } cases[] = {
        {"answer alone", ExplanationState::content(answer), std::nullopt, std::nullopt, answer},
        {"empty detail and follow-up", ExplanationState::content(answer), QString(), QString(), answer},
        {"with detail", ExplanationState::content(answer), QStringLiteral("More"), QString(),
         QStringLiteral("**Answer**\n\nMore")},
        {"with follow-up only", ExplanationState::content(answer), std::nullopt, QStringLiteral("Reply"),
         QStringLiteral("**Answer**\n\nReply")},
        {"with both", ExplanationState::content(answer), QStringLiteral("More"), QStringLiteral("Reply"),
         QStringLiteral("**Answer**\n\nMore\n\nReply")},
        {"loading", ExplanationState::loading(), QStringLiteral("More"), QStringLiteral("Reply"), std::nullopt},
        {"error", ExplanationState::error(QStringLiteral("x")), QStringLiteral("More"), QStringLiteral("Reply"),
         std::nullopt},
        {"idle", ExplanationState::idle(), QStringLiteral("More"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.state = c.state;
        model.detailedText = c.detail;
        model.followupResponse = c.followup;
        EXPECT_EQ(model.copyableText(), c.expected);
    }
}

TEST_F(ExplanationViewModelTest, ResetAssignsInOrderAndKeepsTriggersAndPlacement)
{
    // Every field is moved off its default first, so reset's effect is visible.
    model.state = ExplanationState::content(QStringLiteral("a"));
    model.mode = ViewMode::ask;
    model.isPinned = true;
    model.errorKind = ErrorKind::network;
    model.audioBands = {0.5f, 0.25f};
    model.contextDisplay = ContextDisplayType::page(QStringLiteral("Title"));
    model.maxCardHeight = 300;
    model.growthDirection = PanelGrowthDirection::up;
    model.chunkTick = 7;
    model.telemetry = QStringLiteral("T+1.0s · 3 words");
    const QString scroll = model.scrollTrigger();
    const QString focus = model.focusInputTrigger();

    auto seen = recordAssignments([&] { model.reset(); });

    using F = CardField;
    // One notification per reset field, in this fixed order; the triggers, maxCardHeight and
    // growthDirection are absent, so reset leaves them untouched.
    EXPECT_EQ(seen, (std::vector{F::state, F::detailedText, F::isLoadingDetail, F::loadingMessage, F::mode,
                                 F::audioLevel, F::audioBands, F::followupInput, F::followupResponse,
                                 F::followupError, F::isLoadingFollowup, F::isPinned, F::contextDisplay,
                                 F::contextURL, F::recordingElapsed, F::recordingMaxDuration, F::isStreaming,
                                 F::isRecording, F::errorKind, F::chunkTick, F::telemetry}));
    EXPECT_EQ(model.rimState(), RimState::idle);
    EXPECT_EQ(model.mode(), ViewMode::explain);
    EXPECT_FALSE(model.isPinned());
    EXPECT_EQ(model.errorKind(), ErrorKind::plain);
    EXPECT_TRUE(model.audioBands().empty());
    EXPECT_EQ(model.chunkTick(), 0);
    EXPECT_EQ(model.scrollTrigger(), scroll);
    EXPECT_EQ(model.focusInputTrigger(), focus);
    EXPECT_EQ(model.maxCardHeight(), 300);
    EXPECT_EQ(model.growthDirection(), PanelGrowthDirection::up);
}

TEST_F(ExplanationViewModelTest, EndedSubscriptionHearsNothing)
{
    int calls = 0;
    {
        auto sub = model.observe([&](CardField) { ++calls; });
        model.isPinned = true;
    }
    model.isPinned = false;
    EXPECT_EQ(calls, 1);
}

TEST(ViewModeNames, AreTheStoredNames)
{
    // Each mode's stored name is its lowercase enumerator name.
    for (auto [mode, name] : {std::pair{ViewMode::explain, "explain"}, std::pair{ViewMode::transcribe, "transcribe"},
                              std::pair{ViewMode::ask, "ask"}})
        EXPECT_EQ(storedName(mode), QString::fromLatin1(name));
}

} // namespace
