/*
 * Maps each shortcut action to its stored raw string and back, and gives the action's current
 * default and the Control+Command default of earlier versions. shortcutInEffect uses the
 * handed-over lookup when one is set and the default otherwise.
 */
#include "app/ShortcutAction.h"

#include "platform/VirtualKeys.h"

namespace lq {

namespace {
// Both bits of the former defaults' modifier mask.
constexpr std::uint32_t kControlCommand = Shortcut::kControl | Shortcut::kCommand;
} // namespace

QString rawValue(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::explainSelection: return QStringLiteral("explainSelection");
    case ShortcutAction::transcribeOnly: return QStringLiteral("transcribeOnly");
    case ShortcutAction::askAnything: return QStringLiteral("askAnything");
    case ShortcutAction::cancelTranscription: return QStringLiteral("cancelTranscription");
    }
    // Reached only for a value outside the enum, which gives an empty string.
    return {};
}

std::optional<ShortcutAction> shortcutActionFromRaw(const QString& raw)
{
    for (auto action : kAllShortcutActions)
        if (rawValue(action) == raw) return action;
    return std::nullopt;
}

Shortcut defaultShortcut(ShortcutAction action)
{
    switch (action) {
    // The digits differ from the former defaults: explain moved from Control+Command+1 to
    // Command+2.
    case ShortcutAction::explainSelection: return {VirtualKey::digit2, Shortcut::kCommand};
    case ShortcutAction::transcribeOnly: return {VirtualKey::digit3, Shortcut::kCommand};
    case ShortcutAction::askAnything: return {VirtualKey::digit1, Shortcut::kCommand};
    case ShortcutAction::cancelTranscription: return {VirtualKey::escape, 0};
    }
    // Reached only for a value outside the enum, which gives a zero key code with no modifiers.
    return {};
}

Shortcut shortcutInEffect(const ShortcutsInEffect& shortcuts, ShortcutAction action)
{
    return shortcuts ? shortcuts(action) : defaultShortcut(action);
}

std::optional<Shortcut> formerDefaultShortcut(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::explainSelection: return Shortcut{VirtualKey::digit1, kControlCommand};
    case ShortcutAction::transcribeOnly: return Shortcut{VirtualKey::digit2, kControlCommand};
    case ShortcutAction::askAnything: return Shortcut{VirtualKey::digit3, kControlCommand};
    case ShortcutAction::cancelTranscription: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace lq
