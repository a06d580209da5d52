// The AT-SPI layer's table of element handles stays bounded for a long-running process: the
// least recently used beyond its capacity and every object of an ended application are released.

#include "platform/linux/atspi/AtspiElementTable.h"

#include <gtest/gtest.h>

#include <set>

#include <unistd.h>

namespace lq {
namespace {

using Object = AtspiElementTable::Object;

Object obj(const std::string& bus, int n) { return {bus, "/org/a11y/atspi/accessible/" + std::to_string(n)}; }

TEST(AtspiElementTable, BeyondItsCapacityTheLeastRecentlyUsedIsReleased)
{
    AtspiElementTable table(4, [](std::int32_t) { return true; });
    std::vector<std::uint64_t> ids;
    for (int n = 0; n < 4; ++n) ids.push_back(table.idOf(obj(":1.5", n)));
    table.rememberInterfaces(obj(":1.5", 1), 3u);
    EXPECT_EQ(table.idOf(obj(":1.5", 0)), ids[0]) << "the same object, the same number";
    ASSERT_TRUE(table.objectOf(ids[2]).has_value()); // 2 and 0 used last: 1 and 3 are the oldest
    table.idOf(obj(":1.5", 4));
    table.idOf(obj(":1.5", 5));

    EXPECT_EQ(table.size(), 4u);
    struct Case {
        int n;
        bool kept;
    };
    for (const Case c : {Case{0, true}, Case{1, false}, Case{2, true}, Case{3, false}}) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(table.objectOf(ids[std::size_t(c.n)]).has_value(), c.kept);
    }
    EXPECT_FALSE(table.interfacesOf(obj(":1.5", 1)).has_value()) << "released with its object";
    // Met again, a released object is a new element: the old handle stays gone.
    EXPECT_NE(table.idOf(obj(":1.5", 1)), ids[1]);
    EXPECT_FALSE(table.objectOf(ids[1]).has_value());
}

TEST(AtspiElementTable, ObjectsOfEndedApplicationsAreReleasedAsNewObjectsCome)
{
    std::set<std::int32_t> running{10, 20};
    AtspiElementTable table(64, [&](std::int32_t pid) { return running.contains(pid); });
    std::vector<std::string> ended;
    table.onApplicationEnded = [&](const std::string& bus) { ended.push_back(bus); };
    table.rememberPid(":1.10", 10);
    table.rememberPid(":1.20", 20);
    const std::uint64_t gone = table.idOf(obj(":1.10", 0));
    table.rememberInterfaces(obj(":1.10", 1), 1u);
    const std::uint64_t kept = table.idOf(obj(":1.20", 0));

    running.erase(10);
    // The capacity is far off: only the application's end releases its objects, within a few
    // new objects of any application.
    for (int n = 1; n <= 4; ++n) table.idOf(obj(":1.20", n));
    EXPECT_FALSE(table.objectOf(gone).has_value());
    EXPECT_FALSE(table.interfacesOf(obj(":1.10", 1)).has_value());
    EXPECT_FALSE(table.pidOf(":1.10").has_value());
    EXPECT_TRUE(table.objectOf(kept).has_value());
    EXPECT_EQ(table.size(), 5u);
    EXPECT_EQ(ended, std::vector<std::string>{":1.10"});
}

TEST(AtspiElementTable, ThisProcessRunsAndAnImpossiblePidDoesNot)
{
    EXPECT_TRUE(AtspiElementTable::processIsRunning(std::int32_t(::getpid())));
    EXPECT_FALSE(AtspiElementTable::processIsRunning(0));
    EXPECT_FALSE(AtspiElementTable::processIsRunning(-1));
}

} // namespace
} // namespace lq
