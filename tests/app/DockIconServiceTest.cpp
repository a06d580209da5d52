// The Dock-icon policy: temporary shows by windows, the user's choice, and the count that never
// goes below zero.

#include "app/DockIconService.h"
#include "platform/sim/SimActivationPolicy.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

constexpr auto regular = ActivationPolicy::regular;
constexpr auto accessory = ActivationPolicy::accessory;

class DockIconServiceTest : public ::testing::Test {
protected:
    SimActivationPolicy policy{accessory};
    DockIconService dock{policy};
};

TEST_F(DockIconServiceTest, TheIconStaysWhileAnyWindowHoldsATemporaryShow)
{
    dock.beginTemporaryShow(); // settings window
    EXPECT_EQ(policy.activationPolicy(), regular);
    dock.beginTemporaryShow(); // install wizard
    dock.endTemporaryShow();   // settings window closes
    EXPECT_EQ(policy.activationPolicy(), regular);
    EXPECT_EQ(dock.temporaryShowCount(), 1);

    dock.endTemporaryShow(); // wizard closes
    EXPECT_EQ(policy.activationPolicy(), accessory);
    // The policy is set when the first show begins and when the last one ends, not in between.
    EXPECT_EQ(policy.history(), (std::vector<ActivationPolicy>{regular, accessory}));
}

TEST_F(DockIconServiceTest, TheUsersChoiceKeepsTheIconAfterTheLastWindowCloses)
{
    dock.setUserPrefersDock(true);
    EXPECT_EQ(policy.activationPolicy(), regular);
    dock.beginTemporaryShow();
    dock.endTemporaryShow();
    EXPECT_EQ(policy.activationPolicy(), regular);

    dock.setUserPrefersDock(false);
    EXPECT_EQ(policy.activationPolicy(), accessory);
}

TEST_F(DockIconServiceTest, TurningTheChoiceOffWhileAWindowIsOpenKeepsTheIcon)
{
    dock.setUserPrefersDock(true);
    dock.beginTemporaryShow();
    dock.setUserPrefersDock(false);
    EXPECT_EQ(policy.activationPolicy(), regular);
    dock.endTemporaryShow();
    EXPECT_EQ(policy.activationPolicy(), accessory);
}

TEST_F(DockIconServiceTest, EndingWithNoShowHeldStaysAtZeroAndAppliesThePolicy)
{
    policy.setActivationPolicy(regular); // e.g. left over from elsewhere
    policy.clearHistory();
    dock.endTemporaryShow();
    EXPECT_EQ(dock.temporaryShowCount(), 0);
    EXPECT_EQ(policy.history(), std::vector<ActivationPolicy>{accessory});

    // An unbalanced end does not eat the next show.
    dock.beginTemporaryShow();
    EXPECT_EQ(dock.temporaryShowCount(), 1);
    EXPECT_EQ(policy.activationPolicy(), regular);
}

} // namespace
} // namespace lq
