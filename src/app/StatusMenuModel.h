#pragma once
// The status-bar menu as data: entries and separators, built by a pure function of what the
// menu depends on, so that every platform's menu shows the same items and tests need no menu.

#include "app/Shortcut.h"
#include "app/ShortcutStatus.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace lq {

/// What a menu entry does when chosen.
enum class StatusMenuCommand {
    none,
    ask,
    explain,
    transcribe,
    closeAllPanels,
    preferences,
    quit,
    shortcutStatus,
    requestAccessibility,
    requestInputMonitoring,
    resumeSetup,
    resetPermissions,
    moveToApplications,
    restart,
};

/// A key equivalent menus understand: a lower-case character for letters and digits, otherwise
/// the key's name as key sequences spell it ("Space", "F5", "Return"); `modifiers` is a Carbon mask.
struct MenuKeyEquivalent {
    QString key;
    std::uint32_t modifiers = Shortcut::kCommand;
    friend bool operator==(const MenuKeyEquivalent&, const MenuKeyEquivalent&) = default;
};

struct StatusMenuEntry {
    bool isSeparator = false;
    QString title{};
    /// A template system symbol; empty for none.
    QString symbol{};
    QString symbolDescription{};
    std::optional<MenuKeyEquivalent> keyEquivalent{};
    StatusMenuCommand command = StatusMenuCommand::none;
    bool enabled = true;

    static StatusMenuEntry separator() { return StatusMenuEntry{.isSeparator = true}; }
    friend bool operator==(const StatusMenuEntry&, const StatusMenuEntry&) = default;
};

struct StatusMenuInputs {
    Shortcut askShortcut;
    Shortcut explainShortcut;
    Shortcut transcribeShortcut;
    bool withAttentionItems = false;
    ShortcutStatus tapStatus = ShortcutStatus::active;
    bool accessibilityGranted = true;
    bool inputMonitoringGranted = true;
    bool installWizardCompleted = true;
    bool runningFromApplications = true;
    /// Whether the desktop keeps a permission record that "Reset Permissions…" can reset.
    bool permissionResetOffered = true;
    /// "Close All Panels" is enabled only while an answer panel is open.
    bool hasAnswerPanels = false;
    /// A notice about the device session (no keyring to keep the sign-in), shown as a disabled
    /// entry among the attention items.
    std::optional<QString> sessionNotice;
};

/// The key equivalent of a shortcut; none for a key without a name.
std::optional<MenuKeyEquivalent> menuKeyEquivalent(const Shortcut& shortcut);

std::vector<StatusMenuEntry> buildStatusMenu(const StatusMenuInputs& inputs);

/// "Lumenquill — ⌘1 Ask · ⌘2 Explain · ⌘3 Transcribe".
QString statusItemTooltip(const Shortcut& ask, const Shortcut& explain, const Shortcut& transcribe);

} // namespace lq
