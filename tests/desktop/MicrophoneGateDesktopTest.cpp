// The microphone gate on the desktop session, which runs no audio server: the real Linux
// permissions find no input, and the gate says no microphone was found, never that a permission
// was refused; its button goes to the desktop's sound settings (or says there are none).

#include "DesktopSupport.h"

#include "app/PermissionManager.h"
#include "base/ManualScheduler.h"
#include "platform/linux/freedesktop/LinuxPermissions.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimWorkspace.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace lq {
namespace {

TEST(MicrophoneGateDesktopTest, NoInputReadsAsNoMicrophoneFound)
{
    ASSERT_TRUE(QMediaDevices::audioInputs().isEmpty()) << "the desktop session has no audio server";
    ManualScheduler scheduler;
    SimDesktop desktop(scheduler);
    SimAlerts alerts;
    int soundSettingsOpened = 0;
    LinuxGrantActions actions = LinuxGrantActions::session();
    actions.openSoundSettings = [&] { ++soundSettingsOpened; return true; };
    LinuxPermissions permissions(LinuxPermissions::defaultAudioInputProbe(), actions);
    PermissionManager manager(PermissionServices{
        .accessibility = desktop.accessibility(),
        .keyboardEvents = desktop.keyboardEvents(),
        .screenCapture = desktop.screenCapture(),
        .permissions = permissions,
        .workspace = desktop.workspace(),
        .alerts = alerts,
        .pasteboard = desktop.pasteboard(),
        .scheduler = scheduler,
        .probeInputMonitoring = {},
        .isInstalled = [] { return true; },
        .moveToApplications = {},
        .throughCaptureArbiter = {}});

    alerts.answerNext(QStringLiteral("Open Sound Settings"));
    std::optional<bool> granted;
    manager.showMicrophonePermissionAlert([&](bool answer) { granted = answer; });
    EXPECT_EQ(granted, false);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.last()->request.message, PermissionManager::kNoMicrophoneTitle);
    EXPECT_FALSE(alerts.last()->request.informativeText.contains(QStringLiteral("System Settings")));
    EXPECT_EQ(soundSettingsOpened, 1);
    EXPECT_TRUE(desktop.workspace().openedURLs().isEmpty());
}

} // namespace
} // namespace lq
