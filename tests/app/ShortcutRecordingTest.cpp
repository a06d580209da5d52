// The recorder's rules apart from its view: which presses and shortcuts it takes.
#include "app/ShortcutRecording.h"
#include "platform/KeyboardEvents.h"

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
        {"Escape cancels, with or without modifiers", 53, maskCommand, RecorderKey::Cancel{}},
        {"a bare key", 40, 0, RecorderKey::Ignore{}},
        {"Shift alone", 40, maskShift, RecorderKey::Ignore{}},
        {"Option and Shift", 40, maskAlternate | maskShift, RecorderKey::Ignore{}},
        {"Caps Lock is no modifier", 40, maskAlphaShift, RecorderKey::Ignore{}},
        {"Caps Lock on with Command+5", 23, maskCommand | maskAlphaShift, Shortcut{23, kCmd}},
        {"Control+Option+K", 40, maskControl | maskAlternate, Shortcut{40, kCtrl | kOpt}},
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
    EXPECT_FALSE(isRefusedRecording({40, kCmd}));
}

} // namespace
} // namespace lq
