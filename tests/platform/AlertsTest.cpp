// The simulated alerts: every alert is recorded with its texts, and answered from the script.

#include "base/Log.h"
#include "platform/sim/SimAlerts.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

// Two buttons, so index 1 is "Later"; built anew on each call so the recorded request can be
// compared by value with a fresh one.
AlertRequest microphoneDenied()
{
    return {AlertStyle::Informational, QStringLiteral("Microphone Permission Required"),
            QStringLiteral("Lumenquill needs microphone access to transcribe your voice.\n\n"
                           "Click \"Open System Settings\" to grant permission."),
            {QStringLiteral("Open System Settings"), QStringLiteral("Later")}};
}

// Warning style, unlike microphoneDenied, so the test can check that the style is recorded with
// the request.
AlertRequest installFailed()
{
    return {AlertStyle::Warning, QStringLiteral("Installation Failed"),
            QStringLiteral("Lumenquill couldn't copy itself to Applications. Please drag Lumenquill.app to your "
                           "Applications folder manually."),
            {QStringLiteral("Open Applications Folder"), QStringLiteral("OK")}};
}

TEST(SimAlerts, ScriptedAnswersAreUsedInOrderThenTheDefaultButton)
{
    // script only labels the step; the answers it names are queued on SimAlerts before the loop,
    // in the same order.
    struct Step {
        const char* script; // button title, or nullptr for none
        AlertRequest request;
        int expected;
    };
    SimAlerts alerts;
    // A title is matched against the request's buttons: "Later" on microphoneDenied gives 1.
    alerts.answerNext(QStringLiteral("Later"));
    // An index is taken as it stands: 0 here is "Open Applications Folder".
    alerts.answerNextWithIndex(0);
    const Step steps[] = {
        {"Later", microphoneDenied(), 1},
        {"index 0", installFailed(), 0},
        {nullptr, microphoneDenied(), 0}, // script used up: the first button, as Return would
    };
    // Each runModal takes the oldest queued answer; the third finds the queue empty and returns 0.
    for (const auto& step : steps) EXPECT_EQ(alerts.runModal(step.request), step.expected);

    const auto shown = alerts.shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].request, microphoneDenied());
    EXPECT_EQ(shown[0].answer, 1);
    EXPECT_EQ(shown[1].request.message, QStringLiteral("Installation Failed"));
    EXPECT_EQ(shown[1].request.style, AlertStyle::Warning);
    EXPECT_EQ(shown[2].answer, 0);
    // Both answers were consumed, none left over to answer a later alert.
    EXPECT_EQ(alerts.pendingAnswers(), 0u);
}

TEST(SimAlerts, AnAlertWithoutButtonsShowsOk)
{
    SimAlerts alerts;
    // With no buttons given the only button is "OK", so this title resolves to index 0.
    alerts.answerNext(QStringLiteral("OK"));
    const AlertRequest restricted{AlertStyle::Warning, QStringLiteral("Microphone Access Restricted"),
                                  QStringLiteral("Microphone access is blocked by a device policy. Contact your administrator."),
                                  {}};
    EXPECT_EQ(alerts.runModal(restricted), 0);
    EXPECT_EQ(effectiveAlertButtons(restricted), QStringList{QStringLiteral("OK")});
    EXPECT_EQ(alerts.last()->request.informativeText, restricted.informativeText);
}

TEST(SimAlerts, AScriptThatFitsNoButtonIsLoggedAndGetsTheFirstButton)
{
    SimAlerts alerts;
    // Created before the alerts run so it holds the messages their fallbacks write.
    LogCapture log;
    alerts.answerNext(QStringLiteral("Not Now"));
    alerts.answerNextWithIndex(5);
    // "Not Now" names no button and 5 lies past the two buttons: each falls back to 0 and is
    // logged.
    EXPECT_EQ(alerts.runModal(microphoneDenied()), 0);
    EXPECT_EQ(alerts.runModal(microphoneDenied()), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("\"Not Now\" is not a button of alert \"Microphone Permission Required\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("5 is out of range")));
}

} // namespace
} // namespace lq
