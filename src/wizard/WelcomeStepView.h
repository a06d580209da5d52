#pragma once
// The wizard's first screen: the product's title over the drifting colour band, the three
// shortcuts, the permission rows and the browser row, and a footer that follows the permission
// walkthrough: "Grant access", then "Open System Settings" (on Linux the desktop's own grant) while
// a required permission is awaited,
// then "Continue" (the window's default button). The screen owns its walkthrough model for as long
// as it is shown and polls it between its appearance and its disappearance; a screen shown again
// gets a new model.
//
// Main thread only.

#include "onboarding/PermissionWalkthroughModel.h"
#include "ui/View.h"
#include "wizard/InlinePermissionsView.h"

#include <QString>

#include <functional>
#include <memory>

namespace lq {

class ShortcutConfiguration;
class UserDefaults;

/// What the welcome screen is made with; everything outlives the wizard.
struct WelcomeServices {
    ShortcutConfiguration& shortcuts;
    /// The walkthrough removes its flag from these defaults when the user continues.
    UserDefaults& defaults;
    /// A new walkthrough model for each shown screen (the system's status and routes).
    std::function<std::shared_ptr<PermissionWalkthroughModel>()> makeWalkthrough;
    InlinePermissionsServices permissions;
};

struct WelcomeStepView {
    enum class FooterState { grantAccess, openSettings, continueForward };

    std::function<void()> onContinue;
    WelcomeServices* services = nullptr;

    static FooterState footerState(const PermissionWalkthroughModel::Phase& phase);
    /// The footer's button and line while `step` is awaited: "Open System Settings" on macOS; on
    /// Linux what the button does there ("Turn On Accessibility", "Open Sound Settings", ...).
    static QString settingsButtonTitle(PermissionStep step);
    static QString settingsFooterLine(PermissionStep step);

    ui::View body(ui::ViewContext& ctx) const;
};

} // namespace lq
