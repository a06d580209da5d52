// The recorder's rules apart from its view: which presses and shortcuts it takes.
#include "app/ShortcutRecording.h"
#include "platform/KeyboardEvents.h"
#include "platform/VirtualKeys.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using namespace EventFlags;
constexpr std::uint32_t kCmd = Shortcut::kCommand, kShift = Shortcut::kShift, kOpt = Shortcut::kOption,
                        kCtrl = Shortcut::kControl;

TEST(ShortcutRecordingTest, KeyDownOutcomes)
{
    struct Case {
        const char* name;
        std::uint16_t keyCode;
        std::uint64_t flags;
        RecorderKeyOutcome outcome;
    };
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
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recorderKeyOutcome(c.keyCode, c.flags), c.outcome);
    }
}

TEST(ShortcutRecordingTest, CommandAloneWithClosingQuittingAndEditingKeysIsRefused)
{
    for (std::uint32_t key : {4u, 12u, 13u, 48u, 8u, 9u, 7u, 6u, 0u}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(isRefusedRecording({key, kCmd}));
        EXPECT_FALSE(isRefusedRecording({key, kCmd | kShift}));
        EXPECT_FALSE(isRefusedRecording({key, kCtrl}));
    }
    EXPECT_FALSE(isRefusedRecording({VirtualKey::k, kCmd}));
}

} // namespace
} // namespace lq
