// The recorder's rules apart from its view: which presses and shortcuts it takes.
#include "app/ShortcutRecording.h"
#include "platform/KeyboardEvents.h"
#include "platform/VirtualKeys.h"
#include "support/ModifierMasks.h"

#include <gtest/gtest.h>

#include <vector>

namespace lq {
namespace {

using namespace EventFlags;
using testing::kCmd, testing::kShift, testing::kOpt, testing::kCtrl;

// Each row is one key-down given to recorderKeyOutcome with a key code and raw event flags. Escape
// cancels even with Command held. A press with no modifier, or with only Shift, only Option and
// Shift, or only Caps Lock, is ignored. Caps Lock is dropped from what is recorded, so Command+5
// with Caps Lock on records as Command alone.
TEST(ShortcutRecordingTest, KeyDownOutcomes)
{
    struct Case {
        const char* name;
        std::uint16_t keyCode;
        std::uint64_t flags;
        RecorderKeyOutcome outcome;
    };
    // Control+Option+K shows that Option counts once another modifier joins it; it is only Option
    // with Shift, or nothing but Shift, that is ignored.
    const Case cases[] = {
        {"Escape cancels, with or without modifiers", VirtualKey::escape, maskCommand, RecorderKey::Cancel{}},
        {"a bare key", 40, 0, RecorderKey::Ignore{}},
        {"Shift alone", VirtualKey::k, maskShift, RecorderKey::Ignore{}},
        {"Option and Shift", VirtualKey::k, maskAlternate | maskShift, RecorderKey::Ignore{}},
        {"Caps Lock is no modifier", VirtualKey::k, maskAlphaShift, RecorderKey::Ignore{}},
        {"Caps Lock on with Command+5", VirtualKey::digit5, maskCommand | maskAlphaShift, Shortcut{VirtualKey::digit5, kCmd}},
        {"Control+Option+K", VirtualKey::k, maskControl | maskAlternate, Shortcut{VirtualKey::k, kCtrl | kOpt}},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE puts the row's name into any failure message, since every row runs through
        // the same EXPECT_EQ.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recorderKeyOutcome(c.keyCode, c.flags), c.outcome);
    }
}

// The platform's editing shortcuts are refused with its own editing modifier (Control on Linux,
// Command on the simulated desktop) and accepted with any other; Command+H/Q/W/Tab everywhere.
TEST(ShortcutRecordingTest, RefusesThePlatformsEditingShortcutsAndCommandWithClosingKeys)
{
    using enum keys::VirtualKey;
    // editing is the platform's own editing modifier, so one table covers both Linux rows (kCtrl)
    // and simulated-desktop rows (kCmd).
    struct Case {
        const char* name;
        std::uint32_t editing; // the platform's editing modifier
        Shortcut shortcut;
        bool refused;
    };
    std::vector<Case> cases;
    // Each editing key adds six rows. Only the platform's editing modifier on its own is refused;
    // the other modifier, or an added Option, is accepted.
    for (std::uint32_t key : {c, v, x, z, a}) {
        cases.push_back({"Linux: Control with an editing key", kCtrl, {key, kCtrl}, true});
        cases.push_back({"Linux: Super with an editing key", kCtrl, {key, kCmd}, false});
        cases.push_back({"Linux: Control+Option with an editing key", kCtrl, {key, kCtrl | kOpt}, false});
        cases.push_back({"sim: Command with an editing key", kCmd, {key, kCmd}, true});
        cases.push_back({"sim: Control with an editing key", kCmd, {key, kCtrl}, false});
        // On the simulated desktop Command+Shift is refused only with Z and accepted with C, V, X
        // and A.
        cases.push_back({"sim: Command+Shift with an editing key but Z", kCmd, {key, kCmd | kShift}, key == z});
    }
    // On Linux, Shift+Control is refused with Z but accepted with C, which mirrors the
    // Command+Shift rows above.
    cases.push_back({"Linux: Shift+Control+Z (redo)", kCtrl, {z, kCtrl | kShift}, true});
    cases.push_back({"Linux: Shift+Control+C", kCtrl, {c, kCtrl | kShift}, false});
    // Each closing key is checked under both editing modifiers, because the Command rule holds on
    // every platform: Command alone is refused, and adding Shift makes it acceptable.
    for (std::uint32_t key : {h, q, w, tab}) {
        for (std::uint32_t editing : {kCtrl, kCmd}) {
            cases.push_back({"Command alone with a closing key", editing, {key, kCmd}, true});
            cases.push_back({"Command+Shift with a closing key", editing, {key, kCmd | kShift}, false});
        }
    }
    // Control+K on Linux and Command+K on the simulated desktop are accepted, so the refusal
    // depends on the key as well as the modifier.
    cases.push_back({"Linux: Control+K", kCtrl, {k, kCtrl}, false});
    cases.push_back({"sim: Command+K", kCmd, {k, kCmd}, false});
    for (const Case& item : cases) {
        // Several rows share a name across the loops, so the key code is added to the trace to
        // tell them apart.
        SCOPED_TRACE(::testing::Message() << item.name << ", key " << item.shortcut.keyCode);
        // Only whether a refusal is returned is checked, not its content.
        EXPECT_EQ(recordingRefusal(item.shortcut, item.editing).has_value(), item.refused);
    }
}

} // namespace
} // namespace lq
