// Updates on Linux are the package manager's: starting shows nothing, a check asked for by the
// user says so.

#include "platform/linux/freedesktop/LinuxUpdater.h"
#include "platform/sim/SimAlerts.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

TEST(LinuxUpdater, ACheckSaysUpdatesComeFromThePackageManager)
{
    SimAlerts alerts;
    LinuxUpdater updater(alerts);
    updater.start();
    EXPECT_TRUE(alerts.shown().empty());
    updater.checkForUpdates();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.last()->request.style, AlertStyle::Informational);
    EXPECT_EQ(alerts.last()->request.message, QStringLiteral("Updates come from your package manager"));
    EXPECT_EQ(effectiveAlertButtons(alerts.last()->request), QStringList{QStringLiteral("OK")});
}

} // namespace
} // namespace lq
