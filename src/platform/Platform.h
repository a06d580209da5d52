#pragma once
// The platform as the application sees it: one instance of each facility. src/main builds it
// (simulated desktop or real Linux implementation, per facility); tests build their own.
// Every pointer refers to an object owned elsewhere that outlives the bundle's users.

#include "platform/Accessibility.h"
#include "platform/ActivationPolicy.h"
#include "platform/Alerts.h"
#include "platform/Files.h"
#include "platform/GlobalKeyMonitors.h"
#include "platform/KeyboardEvents.h"
#include "platform/Keychain.h"
#include "platform/LoginItem.h"
#include "platform/MotionPreferences.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/Permissions.h"
#include "platform/Processes.h"
#include "platform/ScreenCapture.h"
#include "platform/Screens.h"
#include "platform/ScriptHost.h"
#include "platform/TextRecognizer.h"
#include "platform/Updater.h"
#include "platform/UserDefaults.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"

namespace lq {

class Scheduler;

struct Platform {
    Scheduler* scheduler = nullptr;

    // The desktop the user works in.
    Workspace* workspace = nullptr;
    Accessibility* accessibility = nullptr;
    Pasteboard* pasteboard = nullptr;
    KeyboardEvents* keyboardEvents = nullptr;
    Screens* screens = nullptr;
    WindowList* windowList = nullptr;
    ScreenCapture* screenCapture = nullptr;
    ScriptHost* scriptHost = nullptr;
    Permissions* permissions = nullptr;
    ActivationPolicyControl* activationPolicy = nullptr;
    TextRecognizer* textRecognizer = nullptr;
    /// Reduce Motion and Low Power Mode.
    MotionPreferences* motionPreferences = nullptr;
    /// Observers of the key-downs other applications receive.
    GlobalKeyMonitors* globalKeyMonitors = nullptr;

    // The application's own services.
    UserDefaults* userDefaults = nullptr;
    Keychain* keychain = nullptr;
    Alerts* alerts = nullptr;
    NotificationCenter* notificationCenter = nullptr;
    Processes* processes = nullptr;
    Files* files = nullptr;
    LoginItem* loginItem = nullptr;
    Updater* updater = nullptr;
};

} // namespace lq
