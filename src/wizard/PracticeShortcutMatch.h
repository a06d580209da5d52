#pragma once
// What the practice screen's key monitors make of a key-down: whether it is the current
// exercise's shortcut, which is then handed to the model. Only the current exercise's shortcut is
// detected here; the others reach the model through the shortcut notification.
//
// Key-downs the keyboard repeats while a key is held are not presses: a held ask shortcut would
// otherwise start a recording and at once finish it.

#include "app/ShortcutConfiguration.h"
#include "platform/KeyboardEvents.h"
#include "wizard/PracticeWalkthroughModel.h"

#include <optional>

namespace lq {

struct PracticeShortcutMatch {
    /// The key code equals the action's shortcut and so do Command, Shift, Option and Control
    /// (Caps Lock, Fn, the numeric pad and help are ignored); the action's default shortcut when
    /// `shortcuts` has no entry for it.
    static bool matches(const KeyEvent& keyDown, ShortcutAction action, const ShortcutMap& shortcuts);

    /// The exercise whose shortcut this key-down is, while it is prompted or running; none while
    /// celebrating, for a repeat and for any other key.
    static std::optional<PracticeExercise> exerciseToDeliver(const PracticeWalkthroughModel::Phase& phase,
                                                             const KeyEvent& keyDown, const ShortcutMap& shortcuts);
};

} // namespace lq
