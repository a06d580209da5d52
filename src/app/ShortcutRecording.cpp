#include "app/ShortcutRecording.h"

#include "app/KeyboardEventTap.h"
#include "platform/VirtualKeys.h"

#include <algorithm>
#include <array>

namespace lq {
namespace {


// H, Q, W and Tab close, quit and switch; C, V, X, Z and A are the editing keys (and C and V the
// program's own synthesised copy and paste).
constexpr std::array<std::uint32_t, 9> kRefusedWithCommand = {4, 12, 13, 48, 8, 9, 7, 6, 0};

} // namespace

RecorderKeyOutcome recorderKeyOutcome(std::uint16_t keyCode, std::uint64_t eventFlags)
{
    if (keyCode == VirtualKey::escape) return RecorderKey::Cancel{};
    const std::uint32_t mask = carbonModifiers(eventFlags);
    if (!(mask & (Shortcut::kCommand | Shortcut::kControl))) return RecorderKey::Ignore{};
    return Shortcut{keyCode, mask};
}

bool isRefusedRecording(const Shortcut& shortcut)
{
    return shortcut.modifiers == Shortcut::kCommand
        && std::ranges::find(kRefusedWithCommand, shortcut.keyCode) != kRefusedWithCommand.end();
}

} // namespace lq
