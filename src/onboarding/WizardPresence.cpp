/*
 * Tells the wizard that a shortcut fired by posting its notification with the action's raw value.
 */
#include "onboarding/WizardPresence.h"

#include "platform/NotificationCenter.h"

namespace lq {

void postWizardShortcutFired(NotificationCenter& center, ShortcutAction action)
{
    center.post(wizardNotification::shortcutFired, {{QStringLiteral("action"), rawValue(action)}});
}

} // namespace lq
