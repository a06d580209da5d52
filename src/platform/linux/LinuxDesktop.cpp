#include "platform/linux/LinuxDesktop.h"

#include <utility>

namespace lq {

LinuxDesktop::LinuxDesktop(Scheduler& scheduler, LinuxLoginItem::Configuration loginItem)
    : scheduler_(scheduler),
      accessibility_(AtspiElementTable::kDefaultCapacity, [] { return LinuxPermissionGrants::accessibilityEnabled(); }),
      screenCapture_([this](std::int32_t pid) { return workspace_.applicationIdentifier(pid); }),
      loginItem_(std::move(loginItem)),
      scriptHost_(scheduler, DevToolsScriptHost::workspaceFinder(workspace_, windowList_))
{
    // The screen context of a first press reads the target and a window or two beside it.
    textRecognizer_.warmUp(3);
}

Platform LinuxDesktop::platform()
{
    Platform platform;
    platform.scheduler = &scheduler_;
    platform.workspace = &workspace_;
    platform.accessibility = &accessibility_;
    platform.pasteboard = &pasteboard_;
    platform.keyboardEvents = &keyboardEvents_;
    platform.globalKeyMonitors = &globalKeyMonitors_;
    platform.screens = &screens_;
    platform.windowList = &windowList_;
    platform.screenCapture = &screenCapture_;
    platform.textRecognizer = &textRecognizer_;
    platform.userDefaults = &userDefaults_;
    platform.keychain = &keychain_;
    platform.notificationCenter = &notificationCenter_;
    platform.processes = &processes_;
    platform.files = &files_;
    platform.loginItem = &loginItem_;
    platform.motionPreferences = &motionPreferences_;
    platform.alerts = &alerts_;
    platform.activationPolicy = &activationPolicy_;
    platform.updater = &updater_;
    platform.permissions = &permissions_;
    platform.scriptHost = &scriptHost_;
    return platform;
}

} // namespace lq
