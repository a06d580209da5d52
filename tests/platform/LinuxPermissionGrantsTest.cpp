// The Linux permission probes where the desktop is missing: every answer is false and comes
// without waiting; a probe that never answers is cut off at its bound.

#include "platform/linux/freedesktop/LinuxPermissionGrants.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lq {
namespace {

TEST(LinuxPermissionGrantsTest, NoDisplayAndNoBusMeanNothingIsGranted)
{
    struct Case {
        const char* name;
        LinuxPermissionGrants::Environment env;
    };
    LinuxPermissionGrants::Environment none;
    none.display.clear();
    none.waylandDisplay.clear();
    none.sessionType.clear();
    none.hasSessionBus = false;
    LinuxPermissionGrants::Environment unreachable = none;
    unreachable.display = QStringLiteral(":987"); // no server listens there
    LinuxPermissionGrants::Environment wayland = unreachable;
    wayland.waylandDisplay = QStringLiteral("wayland-0");

    for (const Case& c : {Case{"no display", none}, Case{"unreachable display", unreachable}, Case{"wayland", wayland}}) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(LinuxPermissionGrants::accessibilityEnabled(c.env));
        EXPECT_FALSE(LinuxPermissionGrants::inputMonitoringAvailable(c.env));
        EXPECT_FALSE(LinuxPermissionGrants::screenReadable(c.env));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3 * LinuxPermissionGrants::probeTimeout);
    }
}

TEST(LinuxPermissionGrantsTest, AProbeThatHangsCountsAsNotGranted)
{
    // The probe waits for a release that only comes after the bound has given up on it.
    auto gate = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto released = std::make_shared<std::atomic<bool>>(false);
    const bool answer = LinuxPermissionGrants::bounded(
        [gate, released] {
            std::unique_lock lock(gate->first);
            gate->second.wait(lock, [&] { return released->load(); });
            return true;
        },
        std::chrono::milliseconds(20));
    EXPECT_FALSE(answer);
    {
        std::lock_guard lock(gate->first);
        released->store(true);
    }
    gate->second.notify_all();

    EXPECT_TRUE(LinuxPermissionGrants::bounded([] { return true; }));
}

} // namespace
} // namespace lq
