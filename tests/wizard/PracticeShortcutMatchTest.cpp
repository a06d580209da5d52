// Which key-downs the practice screen hands to the model: the current exercise's shortcut with
// exactly its modifiers (Caps Lock and the like ignored), never a repeat, nothing while celebrating.

#include "platform/VirtualKeys.h"
#include "wizard/PracticeShortcutMatch.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using Phase = PracticeWalkthroughModel::Phase;
using RunKind = PracticeWalkthroughModel::RunKind;

// EventFlags masks are what key events carry. Shortcut::k* flags are what shortcut entries use;
// the custom case below matches Shortcut::kOption against EventFlags::maskAlternate.
constexpr std::uint64_t kCommand = EventFlags::maskCommand;

KeyEvent keyDown(std::uint16_t keyCode, std::uint64_t flags, bool repeat = false)
{
    // Builds a key-down with no value in the optional field, which is not a repeat unless asked.
    return KeyEvent{EventType::keyDown, keyCode, flags, std::nullopt, repeat};
}

TEST(PracticeShortcutMatchTest, OnlyAFreshPressOfTheCurrentExercisesShortcutIsDelivered)
{
    const ShortcutMap defaults; // no entries: the built-in defaults
    ShortcutMap custom;
    // A custom Control+Option+E for explain replaces the built-in ⌘2 for that exercise.
    custom[ShortcutAction::explainSelection] = Shortcut{VirtualKey::e, Shortcut::kControl | Shortcut::kOption};

    struct Case {
        const char* what;
        Phase phase;
        KeyEvent event;
        const ShortcutMap* shortcuts;
        std::optional<PracticeExercise> delivered;
    };
    const auto explain = Phase::prompting(PracticeExercise::explain);
    // Caps Lock and numeric-pad flags are ignored, while an extra Shift or Option, or no Command,
    // rejects the press. A running exercise's own shortcut is delivered, but never as a repeat.
    // Celebrating delivers nothing, and a custom shortcut replaces the default rather than adding
    // to it.
    const std::vector<Case> cases = {
        {"Command+2", explain, keyDown(VirtualKey::digit2, kCommand), &defaults, PracticeExercise::explain},
        {"Command+2 with Caps Lock", explain, keyDown(VirtualKey::digit2, kCommand | EventFlags::maskAlphaShift), &defaults,
         PracticeExercise::explain},
        {"Command+2 on the numeric pad flag", explain, keyDown(VirtualKey::digit2, kCommand | EventFlags::maskNumericPad), &defaults,
         PracticeExercise::explain},
        {"Command+Shift+2", explain, keyDown(VirtualKey::digit2, kCommand | EventFlags::maskShift), &defaults, std::nullopt},
        {"Command+Option+2", explain, keyDown(VirtualKey::digit2, kCommand | EventFlags::maskAlternate), &defaults, std::nullopt},
        {"2 alone", explain, keyDown(VirtualKey::digit2, 0), &defaults, std::nullopt},
        {"another exercise's shortcut", explain, keyDown(VirtualKey::digit1, kCommand), &defaults, std::nullopt},
        {"a repeat of a held shortcut", Phase::running(PracticeExercise::ask, RunKind::real),
         keyDown(VirtualKey::digit1, kCommand, true), &defaults, std::nullopt},
        {"the running exercise's shortcut", Phase::running(PracticeExercise::ask, RunKind::simulated),
         keyDown(VirtualKey::digit1, kCommand), &defaults, PracticeExercise::ask},
        {"while celebrating", Phase::celebrating(), keyDown(VirtualKey::digit2, kCommand), &defaults, std::nullopt},
        {"a custom shortcut", explain, keyDown(VirtualKey::e, EventFlags::maskControl | EventFlags::maskAlternate), &custom,
         PracticeExercise::explain},
        {"the default while a custom one is set", explain, keyDown(VirtualKey::digit2, kCommand), &custom, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PracticeShortcutMatch::exerciseToDeliver(c.phase, c.event, *c.shortcuts), c.delivered) << c.what;
}

} // namespace
} // namespace lq
