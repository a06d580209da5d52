#pragma once
// What the shortcut recorder makes of a key press, apart from its view: which presses record a
// shortcut (their Carbon mask is the event tap's carbonModifiers), and which shortcuts are refused.
//
// A global shortcut swallows its key everywhere, so a recorded shortcut must hold Command or
// Control: Shift+K alone would eat every typed "K". The platform's editing shortcuts (its editing
// modifier, Command here and Control on Linux, alone with C, V, X, Z or A, and with Shift and Z)
// are refused like Command+Q: they are the program's own synthesised copy and paste, and the
// keys every application edits with. A refusal is said beside the field, naming the keys as the
// desktop writes them (Control+C on Linux, ⌘C on macOS).

#include "app/Shortcut.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace lq {

/// What a key-down does while the recorder waits for a shortcut.
namespace RecorderKey {
/// Escape: recording ends, nothing changes.
struct Cancel {
    friend bool operator==(Cancel, Cancel) = default;
};
/// Recording goes on (no Command or Control held).
struct Ignore {
    friend bool operator==(Ignore, Ignore) = default;
};
} // namespace RecorderKey
using RecorderKeyOutcome = std::variant<RecorderKey::Cancel, RecorderKey::Ignore, Shortcut>;

/// The outcome of a key-down (macOS key code and event flags) while recording.
RecorderKeyOutcome recorderKeyOutcome(std::uint16_t keyCode, std::uint64_t eventFlags);

/// Why a captured shortcut is refused.
enum class RecordingRefusal {
    closingKey, ///< Command alone with H, Q, W or Tab: hide, quit, close, switch
    editingKey, ///< the editing modifier alone with C, V, X, Z or A, or with Shift and Z
};

/// Why a captured shortcut is refused (the editing modifier is a Carbon mask); none: accepted.
std::optional<RecordingRefusal> recordingRefusal(const Shortcut& shortcut,
                                                 std::uint32_t editingModifier = Shortcut::kCommand);

/// What the recorder says of a refused shortcut, the keys written as the desktop writes them.
QString recordingRefusalMessage(const Shortcut& shortcut, RecordingRefusal refusal);

} // namespace lq
