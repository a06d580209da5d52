#include "panel/ActivityLampRelay.h"

#include <gtest/gtest.h>

#include <vector>

using namespace lq;

namespace {

TEST(ActivityLampRelay, ReportsOnlyTurnsBetweenEmptyAndBusy)
{
    ActivityLampRelay relay;
    std::vector<bool> calls;
    relay.onChange = [&](bool busy) { calls.push_back(busy); };
    const ControllerId a = ControllerId::make(), b = ControllerId::make();

    relay.setBusy(a, false); // idle without ever being busy
    EXPECT_TRUE(calls.empty());
    relay.setBusy(a, true);
    relay.setBusy(a, true); // the same panel twice
    relay.setBusy(b, true);
    EXPECT_EQ(calls, std::vector<bool>{true});
    relay.setBusy(a, false); // one of two goes idle
    EXPECT_EQ(calls, std::vector<bool>{true});
    relay.setBusy(b, false);
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
    relay.setBusy(b, false);
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));

    // Without a listener the set still follows the reports.
    relay.onChange = nullptr;
    relay.setBusy(b, true);
    EXPECT_TRUE(relay.isAnyBusy());
}

TEST(ActivityLampRelay, IdsOfDeadControllersAreNeverReused)
{
    ActivityLampRelay relay;
    std::vector<bool> calls;
    relay.onChange = [&](bool busy) { calls.push_back(busy); };
    // A controller that dies while busy leaves its id in the set; a later controller, even one
    // built at the same address, gets another id and cannot clear or be mistaken for it.
    std::optional<ControllerId> dead;
    {
        struct Controller {
            ControllerId id = ControllerId::make();
        };
        auto first = std::make_unique<Controller>();
        dead = first->id;
        relay.setBusy(first->id, true);
    }
    struct Controller {
        ControllerId id = ControllerId::make();
    };
    auto next = std::make_unique<Controller>();
    EXPECT_NE(next->id, *dead);
    relay.setBusy(next->id, false);
    EXPECT_TRUE(relay.isAnyBusy());
    relay.setBusy(next->id, true);
    relay.setBusy(next->id, false);
    EXPECT_EQ(calls, std::vector<bool>{true});
}

} // namespace
