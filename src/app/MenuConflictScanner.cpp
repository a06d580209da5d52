/*
 * Finds which registered shortcuts an application's own menus already use, by walking its menu bar
 * through the accessibility API. menuItemShortcuts does an iterative depth-first walk with a
 * visited set, bounded by depth, element count, time budget and cancellation. Each titled item
 * with a command character becomes a Shortcut plus its title path. scanMenuConflicts then matches
 * the registered shortcuts against that list, reporting each shortcut at most once.
 */
#include "app/MenuConflictScanner.h"

#include "base/ComponentLog.h"
#include "base/Log.h"
#include "platform/AccessibilityNames.h"
#include "platform/VirtualKeys.h"

#include <QHash>

#include <algorithm>
#include <unordered_set>

namespace lq {

namespace {

// Log lines carry the "ShortcutManager" tag.
constexpr auto scanLog = &componentLog<"ShortcutManager">;

const QHash<QString, std::uint32_t>& commandCharacterKeyCodes()
{
    // Holds 36 entries, the lowercase letters a to z and the digits 0 to 9. Any other command
    // character, such as punctuation or a symbol, has no key code here.
    static const QHash<QString, std::uint32_t> table = {
        {"a", VirtualKey::a}, {"s", VirtualKey::s}, {"d", VirtualKey::d}, {"f", VirtualKey::f}, {"h", VirtualKey::h},
        {"g", VirtualKey::g}, {"z", VirtualKey::z}, {"x", VirtualKey::x}, {"c", VirtualKey::c}, {"v", VirtualKey::v},
        {"b", VirtualKey::b}, {"q", VirtualKey::q}, {"w", VirtualKey::w}, {"e", VirtualKey::e}, {"r", VirtualKey::r},
        {"y", VirtualKey::y}, {"t", VirtualKey::t}, {"1", VirtualKey::digit1}, {"2", VirtualKey::digit2},
        {"3", VirtualKey::digit3}, {"4", VirtualKey::digit4}, {"6", VirtualKey::digit6}, {"5", VirtualKey::digit5},
        {"9", VirtualKey::digit9}, {"7", VirtualKey::digit7}, {"8", VirtualKey::digit8}, {"0", VirtualKey::digit0},
        {"o", VirtualKey::o}, {"u", VirtualKey::u}, {"i", VirtualKey::i}, {"p", VirtualKey::p}, {"l", VirtualKey::l},
        {"j", VirtualKey::j}, {"k", VirtualKey::k}, {"n", VirtualKey::n}, {"m", VirtualKey::m},
    };
    return table;
}

/// One level of the depth-first walk: the children still to visit and their parent's path.
struct WalkFrame {
    // The element's children, the cursor into them, the parent's title path and the depth those
    // children sit at, with 1 for the menu bar's own items.
    std::vector<AXElement> children;
    std::size_t next = 0;
    QString path;
    int depth = 1;
};

} // namespace

MenuConflictScanner::MenuConflictScanner(Accessibility& accessibility, const Clock& clock, MenuScanLimits limits)
    : accessibility_(accessibility), clock_(clock), limits_(limits)
{
}

// One walk of the menus serves every registered shortcut. If two actions share Command+S and a
// "File" item uses it, the result holds a single conflict with the first matching item's path.
std::vector<MenuShortcutConflict> MenuConflictScanner::scanMenuConflicts(const RunningApplication& application,
                                                                         const ShortcutMap& shortcuts,
                                                                         const CancellationToken& cancel) const
{
    const std::vector<MenuItemShortcut> items = menuItemShortcuts(application, cancel);
    const QString appName = application.localizedName.value_or(QStringLiteral("Unknown"));
    std::vector<MenuShortcutConflict> conflicts;
    for (const auto& [action, shortcut] : shortcuts) {
        // Two actions sharing a shortcut make one conflict, not two.
        const bool reported = std::any_of(conflicts.begin(), conflicts.end(),
                                          [&](const MenuShortcutConflict& c) { return c.shortcut == shortcut; });
        if (reported) continue;
        for (const MenuItemShortcut& item : items) {
            if (item.shortcut != shortcut) continue;
            // Only the first menu item with this shortcut is reported.
            conflicts.push_back(MenuShortcutConflict{shortcut, appName, item.path});
            break;
        }
    }
    return conflicts;
}

std::vector<MenuItemShortcut> MenuConflictScanner::menuItemShortcuts(const RunningApplication& application,
                                                                     const CancellationToken& cancel) const
{
    std::vector<MenuItemShortcut> items;
    const AXElement appElement = accessibility_.applicationElement(application.processIdentifier);
    const std::optional<AXElement> menuBar = accessibility_.attribute(appElement, AXAttribute::menuBar).element();
    // An application that exposes no menu bar yields no items and so no conflicts.
    if (!menuBar) return items;

    const Instant start = clock_.now();
    // The menu bar is seeded as visited so that a child listing it again is skipped.
    std::unordered_set<AXElement> visited{*menuBar};
    std::vector<WalkFrame> stack;
    stack.push_back(WalkFrame{childrenOf(*menuBar), 0, QString(), 1});
    int visitedCount = 0;
    const char* stoppedBy = nullptr;

    while (!stack.empty()) {
        WalkFrame& frame = stack.back();
        if (frame.next == frame.children.size()) {
            stack.pop_back();
            continue;
        }
        const AXElement child = frame.children[frame.next++];
        if (!visited.insert(child).second) continue; // a cycle or an element listed twice

        // Limits are checked before the element is counted. The element that trips a limit is not
        // visited, and the items found so far are still returned.
        if (cancel.isCancelled()) stoppedBy = "superseded";
        else if (visitedCount >= limits_.maxElements) stoppedBy = "element limit";
        else if (clock_.now() - start > limits_.timeBudget) stoppedBy = "time budget";
        if (stoppedBy) break;
        ++visitedCount;

        const QString title = titleOf(child);
        // Paths join titles with kPathSeparator. For example, "File" then "Save" gives "File" +
        // kPathSeparator + "Save", while a top-level item's path is its bare title.
        const QString path = frame.path.isEmpty() ? title : frame.path + kPathSeparator + title;
        const int depth = frame.depth; // `frame` is invalid once a child level is pushed
        // Untitled elements are never checked for a shortcut, but their children are still walked.
        if (!title.isEmpty()) {
            if (const std::optional<Shortcut> shortcut = shortcutOfMenuItem(child))
                items.push_back(MenuItemShortcut{*shortcut, path});
        }
        // Elements at maxDepth are read but their children are not fetched.
        if (depth >= limits_.maxDepth) continue;
        if (std::vector<AXElement> children = childrenOf(child); !children.empty())
            stack.push_back(WalkFrame{std::move(children), 0, path, depth + 1});
    }

    // Logs only an early stop, giving its reason and the number of elements visited.
    if (stoppedBy)
        scanLog().debug(QStringLiteral("Menu scan of %1 stopped early (%2) after %3 elements")
                            .arg(application.localizedName.value_or(QStringLiteral("Unknown")),
                                 QLatin1String(stoppedBy))
                            .arg(visitedCount));
    return items;
}

std::optional<Shortcut> MenuConflictScanner::shortcutOfMenuItem(const AXElement& element) const
{
    const std::optional<QString> character = accessibility_.attribute(element, AXAttribute::menuItemCmdChar).string();
    // An item with no command character, or an empty one, has no shortcut.
    if (!character || character->isEmpty()) return std::nullopt;
    const std::uint32_t modifiers =
        modifiersOfMenuItem(accessibility_.attribute(element, AXAttribute::menuItemCmdModifiers).integer());
    const std::optional<std::uint32_t> keyCode = keyCodeForCommandCharacter(*character);
    // A character outside the table, for example an arrow glyph, gives no shortcut even though the
    // item has one.
    if (!keyCode) return std::nullopt;
    return Shortcut{*keyCode, modifiers};
}

std::optional<std::uint32_t> MenuConflictScanner::keyCodeForCommandCharacter(const QString& character)
{
    const auto& table = commandCharacterKeyCodes();
    const auto found = table.constFind(character.toLower());
    if (found == table.constEnd()) return std::nullopt;
    return *found;
}

std::uint32_t MenuConflictScanner::modifiersOfMenuItem(std::optional<std::int64_t> attributeValue)
{
    // Command is assumed unless bit 8 clears it. For example, a value of 3 gives
    // Command+Shift+Option, 9 gives Shift alone, and a missing value gives Command alone.
    std::uint32_t mask = Shortcut::kCommand;
    if (!attributeValue) return mask;
    const std::int64_t bits = *attributeValue;
    if (bits & 1) mask |= Shortcut::kShift;
    if (bits & 2) mask |= Shortcut::kOption;
    if (bits & 4) mask |= Shortcut::kControl;
    if (bits & 8) mask &= ~Shortcut::kCommand;
    return mask;
}

QString MenuConflictScanner::titleOf(const AXElement& element) const
{
    // A missing title reads as empty.
    return accessibility_.attribute(element, AXAttribute::title).string().value_or(QString());
}

std::vector<AXElement> MenuConflictScanner::childrenOf(const AXElement& element) const
{
    // A missing or non-list children attribute reads as no children, which ends the walk below
    // that element.
    return accessibility_.attribute(element, AXAttribute::children).elements().value_or(std::vector<AXElement>{});
}

} // namespace lq
