/*
 * Decides whether a key-down triggers the practice screen's current exercise. The phase supplies
 * the exercise, presses that are not key-downs or that the keyboard repeats are dropped, and the
 * rest are compared with that exercise's shortcut in effect.
 */
#include "wizard/PracticeShortcutMatch.h"

#include "app/KeyboardEventTap.h"

namespace lq {

bool PracticeShortcutMatch::matches(const KeyEvent& keyDown, ShortcutAction action, const ShortcutMap& shortcuts)
{
    const Shortcut expected = shortcutInEffect(shortcuts, action);
    // The event's flags are put through carbonModifiers before the comparison, because the stored
    // shortcut's modifiers are compared in that form.
    return keyDown.keyCode == expected.keyCode && carbonModifiers(keyDown.flags) == expected.modifiers;
}

std::optional<PracticeExercise> PracticeShortcutMatch::exerciseToDeliver(const PracticeWalkthroughModel::Phase& phase,
                                                                         const KeyEvent& keyDown,
                                                                         const ShortcutMap& shortcuts)
{
    const auto exercise = phase.currentExercise();
    if (!exercise || !keyDown.isKeyDown() || keyDown.isAutoRepeat) return std::nullopt;
    if (!matches(keyDown, PracticeWalkthroughModel::action(*exercise), shortcuts)) return std::nullopt;
    return exercise;
}

} // namespace lq
