/*
 * Turns a key-down during shortcut recording into cancel, ignore or a captured shortcut, then
 * decides whether that shortcut is refused and how the refusal is worded. The key lists below are
 * only consulted by recordingRefusal, which compares whole modifier masks exactly, so
 * Command+Shift+Q passes even though Command+Q is refused.
 */
#include "app/ShortcutRecording.h"

#include "app/KeyboardEventTap.h"
#include "app/ShortcutConfiguration.h"
#include "platform/VirtualKeys.h"

#include <algorithm>
#include <array>

namespace lq {
namespace {

// H, Q, W and Tab close, quit and switch.
constexpr std::array<std::uint32_t, 4> kRefusedWithCommand = {VirtualKey::h, VirtualKey::q, VirtualKey::w,
                                                              VirtualKey::tab};
// C, V, X, Z and A are the editing keys (and C and V the program's own synthesised copy and paste).
constexpr std::array<std::uint32_t, 5> kEditingKeys = {VirtualKey::c, VirtualKey::v, VirtualKey::x, VirtualKey::z,
                                                       VirtualKey::a};

} // namespace

RecorderKeyOutcome recorderKeyOutcome(std::uint16_t keyCode, std::uint64_t eventFlags)
{
    // Escape is checked before any modifier, so Command+Escape also cancels instead of being
    // recorded.
    if (keyCode == VirtualKey::escape) return RecorderKey::Cancel{};
    const std::uint32_t mask = carbonModifiers(eventFlags);
    // Without Command or Control the recorder keeps waiting: Shift+K yields Ignore,
    // Control+Shift+K yields a Shortcut.
    if (!(mask & (Shortcut::kCommand | Shortcut::kControl))) return RecorderKey::Ignore{};
    return Shortcut{keyCode, mask};
}

std::optional<RecordingRefusal> recordingRefusal(const Shortcut& shortcut, std::uint32_t editingModifier)
{
    const auto among = [&](const auto& keys) { return std::ranges::find(keys, shortcut.keyCode) != keys.end(); };
    if (shortcut.modifiers == Shortcut::kCommand && among(kRefusedWithCommand)) return RecordingRefusal::closingKey;
    if (shortcut.modifiers == editingModifier && among(kEditingKeys)) return RecordingRefusal::editingKey;
    // Redo is the only refused combination with Shift; with the default editing modifier
    // Command+Shift+Z is refused while Command+Shift+C passes.
    if (shortcut.modifiers == (editingModifier | Shortcut::kShift) && shortcut.keyCode == VirtualKey::z) // redo
        return RecordingRefusal::editingKey;
    return std::nullopt;
}

QString recordingRefusalMessage(const Shortcut& shortcut, RecordingRefusal refusal)
{
    const QString keys = ShortcutConfiguration::displayString(shortcut);
    switch (refusal) {
    case RecordingRefusal::closingKey: return QStringLiteral("%1 is reserved by the system").arg(keys);
    case RecordingRefusal::editingKey: return QStringLiteral("%1 is an editing shortcut of every application").arg(keys);
    }
    // Reached only for a value outside both enumerators; the message is then just the keys.
    return keys;
}

} // namespace lq
