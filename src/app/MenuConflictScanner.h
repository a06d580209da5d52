#pragma once
// Finds menu items of another application whose key equivalents equal this program's global
// shortcuts, by walking the application's menu bar through the accessibility interface.
//
// Every read is a message to the other process, so a scan runs on a worker thread, never on the
// main thread. The walk is bounded (depth, element count, time) and visits each element once:
// another application's tree may be deep, huge, slow or even cyclic. A scan that stops early
// returns what it found so far; those conflicts are real ones.

#include "app/MenuShortcutConflict.h"
#include "app/ShortcutConfiguration.h"
#include "base/Cancellation.h"
#include "base/Clock.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace lq {

struct MenuScanLimits {
    /// Levels below the menu bar (its items are level 1); seven nested submenus fit.
    int maxDepth = 16;
    /// Elements visited; large applications have several hundred to a couple of thousand.
    int maxElements = 4000;
    /// Time one scan may spend, counted on the scanner's clock.
    Duration timeBudget{5.0};
};

/// A menu item's key equivalent and its path in the menu bar.
struct MenuItemShortcut {
    Shortcut shortcut;
    QString path;

    friend bool operator==(const MenuItemShortcut&, const MenuItemShortcut&) = default;
};

class MenuConflictScanner {
public:
    static inline const QString kPathSeparator = QStringLiteral(" → ");

    /// `accessibility` and `clock` must outlive the scanner and every scan started from it.
    MenuConflictScanner(Accessibility& accessibility, const Clock& clock, MenuScanLimits limits = {});

    /// For each shortcut of `shortcuts` (in the map's order), the first menu item in walk order
    /// that uses it; at most one conflict per shortcut value. Synchronous; keeps no state.
    /// `cancel` stops the walk early (a newer scan superseded this one).
    std::vector<MenuShortcutConflict> scanMenuConflicts(const RunningApplication& application,
                                                        const ShortcutMap& shortcuts,
                                                        const CancellationToken& cancel = {}) const;

    /// Every titled menu element with a usable key equivalent, depth first, within the limits.
    std::vector<MenuItemShortcut> menuItemShortcuts(const RunningApplication& application,
                                                    const CancellationToken& cancel = {}) const;

    /// The item's "AXMenuItemCmdChar" and "AXMenuItemCmdModifiers" as a shortcut; none when the
    /// character is missing or has no key code.
    std::optional<Shortcut> shortcutOfMenuItem(const AXElement& element) const;

    /// The US ANSI key code of one letter or digit (either case); none for anything else.
    static std::optional<std::uint32_t> keyCodeForCommandCharacter(const QString& character);
    /// Command, then the attribute's bits: 1 Shift, 2 Option, 4 Control, 8 no Command. A missing
    /// or non-integer attribute gives Command alone.
    static std::uint32_t modifiersOfMenuItem(std::optional<std::int64_t> attributeValue);

private:
    QString titleOf(const AXElement& element) const;
    std::vector<AXElement> childrenOf(const AXElement& element) const;

    Accessibility& accessibility_;
    const Clock& clock_;
    MenuScanLimits limits_;
};

} // namespace lq
