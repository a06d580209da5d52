#include "app/ShortcutAction.h"

namespace lq {

namespace {
constexpr std::uint32_t kKey1 = 18;
constexpr std::uint32_t kKey2 = 19;
constexpr std::uint32_t kKey3 = 20;
constexpr std::uint32_t kKeyEscape = 53;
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
    case ShortcutAction::explainSelection: return {kKey2, Shortcut::kCommand};
    case ShortcutAction::transcribeOnly: return {kKey3, Shortcut::kCommand};
    case ShortcutAction::askAnything: return {kKey1, Shortcut::kCommand};
    case ShortcutAction::cancelTranscription: return {kKeyEscape, 0};
    }
    return {};
}

std::optional<Shortcut> formerDefaultShortcut(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::explainSelection: return Shortcut{kKey1, kControlCommand};
    case ShortcutAction::transcribeOnly: return Shortcut{kKey2, kControlCommand};
    case ShortcutAction::askAnything: return Shortcut{kKey3, kControlCommand};
    case ShortcutAction::cancelTranscription: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace lq
