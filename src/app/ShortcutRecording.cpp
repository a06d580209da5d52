#include "app/ShortcutRecording.h"

#include "app/KeyboardEventTap.h"

#include <algorithm>
#include <array>

namespace lq {
namespace {

constexpr std::uint16_t kEscape = 53;

// H, Q, W and Tab close, quit and switch.
constexpr std::array<std::uint32_t, 4> kRefusedWithCommand = {4, 12, 13, 48};
// C, V, X, Z and A are the editing keys (and C and V the program's own synthesised copy and paste).
constexpr std::array<std::uint32_t, 5> kEditingKeys = {8, 9, 7, 6, 0};
constexpr std::uint32_t kZ = 6;

} // namespace

RecorderKeyOutcome recorderKeyOutcome(std::uint16_t keyCode, std::uint64_t eventFlags)
{
    if (keyCode == kEscape) return RecorderKey::Cancel{};
    const std::uint32_t mask = carbonModifiers(eventFlags);
    if (!(mask & (Shortcut::kCommand | Shortcut::kControl))) return RecorderKey::Ignore{};
    return Shortcut{keyCode, mask};
}

bool isRefusedRecording(const Shortcut& shortcut, std::uint32_t editingModifier)
{
    if (shortcut.modifiers == Shortcut::kCommand && std::ranges::find(kRefusedWithCommand, shortcut.keyCode) != kRefusedWithCommand.end())
        return true;
    if (shortcut.modifiers == editingModifier && std::ranges::find(kEditingKeys, shortcut.keyCode) != kEditingKeys.end()) return true;
    return shortcut.modifiers == (editingModifier | Shortcut::kShift) && shortcut.keyCode == kZ; // redo
}

} // namespace lq
