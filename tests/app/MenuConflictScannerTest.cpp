// Menu shortcut conflicts: key equivalents read from another application's menu bar, the paths
// of the items, the bounds that keep a deep, huge, slow or cyclic menu tree from running away,
// and the one-click alternative offered for a conflict.

#include "app/MenuConflictScanner.h"
#include "base/Log.h"
#include "base/ManualScheduler.h"
#include "platform/AccessibilityNames.h"
#include "platform/VirtualKeys.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPermissions.h"
#include "support/SimElements.h"
#include "support/ModifierMasks.h"

#include <gtest/gtest.h>

#include <map>

namespace lq {

// Defined with the shortcut store's tests, in the same test program.
void PrintTo(const Shortcut& s, std::ostream* os);

// These overloads let googletest print conflicts and items readably in failure messages. They live
// in namespace lq so that lookup finds them beside the types.
void PrintTo(const MenuShortcutConflict& c, std::ostream* os)
{
    PrintTo(c.shortcut, os);
    *os << " " << c.appName.toStdString() << " '" << c.menuPath.toStdString() << "'";
}
void PrintTo(const MenuItemShortcut& i, std::ostream* os)
{
    PrintTo(i.shortcut, os);
    *os << " '" << i.path.toStdString() << "'";
}

namespace {

using testing::kCmd, testing::kShift, testing::kOpt, testing::kCtrl;

using testing::menuBarItem;
using testing::menuItem;

class MenuConflictScannerSimTest : public ::testing::Test {
protected:
    // Adds an editor with a fixed menu bar; passing no name leaves the application unnamed. The
    // menu data mixes cases the walk has to handle: an untitled item with a child, a capital K, a
    // comma, and modifier values 1, 8 and a string.
    RunningApplication addEditor(std::optional<QString> name = QStringLiteral("Editor"))
    {
        SimApplicationSetup setup;
        setup.bundleIdentifier = QStringLiteral("com.example.editor");
        setup.name = name;
        setup.menuBar = {
            menuBarItem("Edit", {menuItem("Copy", "c", AXValue::number(0)),
                                 menuItem("", "x", AXValue::number(0), {menuItem("Hidden Child", "j", AXValue::number(0))}),
                                 menuItem("Find Next", "K", AXValue::number(0))}),
            menuBarItem("File", {menuItem("Save", "s", AXValue::number(0)), menuItem("Save As…", "S", AXValue::number(1)),
                                 menuItem("Preferences", ",", AXValue::number(0)),
                                 menuItem("Tab 2", "2", AXValue::number(0)), menuItem("Kill Line", "k", AXValue::number(0))}),
            menuBarItem("View",
                        {menuItem("Toggle", "a", AXValue::number(8)), menuItem("Mixed", "m", AXValue(QStringLiteral("3")))}),
        };
        return desktop.addApplication(setup).info();
    }

    // Members are built in declaration order, so the scheduler exists before the desktop built on
    // it, and the desktop exists before the scanner that reads its accessibility and the
    // scheduler's clock.
    ManualScheduler scheduler;
    SimDesktop desktop{scheduler};
    MenuConflictScanner scanner{desktop.accessibility(), scheduler.clock()};
};

// The capital K of Find Next gives plain Command+K, so case adds no Shift. Save As's value 1 adds
// Shift and Toggle's value 8 drops Command. Preferences, on a comma, has no entry. The untitled
// level between each menu bar item and its items shows as an empty path segment.
TEST_F(MenuConflictScannerSimTest, ItemsCarryTheirShortcutAndPathInWalkOrder)
{
    const auto app = addEditor();
    const std::vector<MenuItemShortcut> expected = {
        {{VirtualKey::c, kCmd}, "Edit →  → Copy"},
        {{VirtualKey::j, kCmd}, "Edit →  →  → Hidden Child"}, // its untitled parent is not an item, but is walked
        {{VirtualKey::k, kCmd}, "Edit →  → Find Next"},
        {{VirtualKey::s, kCmd}, "File →  → Save"},
        {{VirtualKey::s, kCmd | kShift}, "File →  → Save As…"},
        {{VirtualKey::digit2, kCmd}, "File →  → Tab 2"},
        {{VirtualKey::k, kCmd}, "File →  → Kill Line"},
        {{VirtualKey::a, 0}, "View →  → Toggle"},
        {{VirtualKey::m, kCmd}, "View →  → Mixed"}, // a modifier value that is not a number means Command alone
    };
    EXPECT_EQ(scanner.menuItemShortcuts(app), expected);
}

// Command+K sits on both Find Next and Kill Line, and only Find Next, reached first in the walk,
// is named. Command+1 and Escape are on no menu item, so they add nothing. The expected list puts
// Command+2 ahead of Command+K, although Find Next is walked before Tab 2.
TEST_F(MenuConflictScannerSimTest, ConflictsNameTheFirstItemPerShortcut)
{
    const auto app = addEditor();
    const ShortcutMap shortcuts = {{ShortcutAction::explainSelection, {VirtualKey::digit2, kCmd}},
                                   {ShortcutAction::transcribeOnly, {VirtualKey::k, kCmd}},
                                   {ShortcutAction::askAnything, {VirtualKey::digit1, kCmd}},
                                   {ShortcutAction::cancelTranscription, {VirtualKey::escape, 0}}};
    const std::vector<MenuShortcutConflict> expected = {{{VirtualKey::digit2, kCmd}, "Editor", "File →  → Tab 2"},
                                                        {{VirtualKey::k, kCmd}, "Editor", "Edit →  → Find Next"}};
    EXPECT_EQ(scanner.scanMenuConflicts(app, shortcuts), expected);

    // Two actions sharing a shortcut: one conflict for it.
    ShortcutMap shared = shortcuts;
    // askAnything now takes Command+K as well, and Command+1 leaves the map, which never
    // conflicted anyway; the result must not change.
    shared[ShortcutAction::askAnything] = {VirtualKey::k, kCmd};
    EXPECT_EQ(scanner.scanMenuConflicts(app, shared), expected);

    const auto unnamed = addEditor(std::nullopt);
    const auto conflicts = scanner.scanMenuConflicts(unnamed, shortcuts);
    ASSERT_FALSE(conflicts.empty());
    EXPECT_EQ(conflicts.front().appName, "Unknown");
}

TEST_F(MenuConflictScannerSimTest, AnApplicationWithoutMenuBarOrTrustGivesNothing)
{
    // An application set up with no menu bar yields no items, as does the editor once
    // accessibility trust is withdrawn.
    const auto bare = desktop.addApplication(SimApplicationSetup{0, QStringLiteral("com.example.bare")}).info();
    EXPECT_TRUE(scanner.menuItemShortcuts(bare).empty());

    const auto app = addEditor();
    desktop.permissions().setGranted(SimPermission::accessibility, false);
    EXPECT_TRUE(scanner.menuItemShortcuts(app).empty());
}

TEST(MenuItemKeyEquivalentTest, CharactersAndModifierBits)
{
    // Letters and digits map to key codes without regard to case. Punctuation, empty or
    // multi-character strings, accented letters, other symbols and key names like F1 give no code.
    EXPECT_EQ(MenuConflictScanner::keyCodeForCommandCharacter("s"), 1u);
    EXPECT_EQ(MenuConflictScanner::keyCodeForCommandCharacter("S"), 1u);
    EXPECT_EQ(MenuConflictScanner::keyCodeForCommandCharacter("0"), 29u);
    EXPECT_EQ(MenuConflictScanner::keyCodeForCommandCharacter("m"), 46u);
    for (const char* other : {",", "", "ss", "é", "\u2190", "F1"})
        EXPECT_EQ(MenuConflictScanner::keyCodeForCommandCharacter(QString::fromUtf8(other)), std::nullopt) << other;

    // Modifier values are read as bits. 0 or no value means Command alone, 3 adds Shift and
    // Option, 4 adds Control, and 8 removes Command, so 12 gives Control alone. 16 leaves plain
    // Command.
    const std::pair<std::optional<std::int64_t>, std::uint32_t> masks[] = {
        {0, kCmd}, {3, kCmd | kShift | kOpt}, {4, kCtrl | kCmd}, {8, 0}, {12, kCtrl}, {16, kCmd}, {std::nullopt, kCmd}};
    for (const auto& [bits, mask] : masks)
        EXPECT_EQ(MenuConflictScanner::modifiersOfMenuItem(bits), mask) << (bits ? *bits : -1);
}

// --- Bounds ----------------------------------------------------------------------------------------------

/// A clock that moves only when told.
class SteppedClock final : public Clock {
public:
    // Time moves only when seconds changes, here through TreeAccessibility charging each read. The
    // wall clock is the same count, taken as seconds since the epoch in UTC.
    Instant now() const override { return Instant{seconds}; }
    QDateTime wallNow() const override { return QDateTime::fromSecsSinceEpoch(std::int64_t(seconds), Qt::UTC); }
    double seconds = 1000;
};

/// A menu tree given as nodes that list their children by id, so it may be cyclic. Node 1 is the
/// menu bar. Every read costs `costPerRead` on the clock.
class TreeAccessibility final : public Accessibility {
public:
    struct Node {
        QString title;
        std::optional<QString> cmdChar;
        std::vector<std::uint64_t> children;
    };

    explicit TreeAccessibility(SteppedClock& clock) : clock_(clock) {}

    bool isProcessTrusted() const override { return true; }
    bool isProcessTrustedWithOptions(bool) override { return true; }
    AXElement systemWideElement() override { return AXElement::make(0, AXElement::kSystemWideNode); }
    AXElement applicationElement(std::int32_t pid) override
    {
        return AXElement::make(pid, AXElement::kApplicationNode);
    }
    // Every call counts a read and charges costPerRead before answering, even when it finds
    // nothing, so the time budget tracks attempts and not only hits. The application element
    // answers only with its menu bar, node 1. An unknown id is an invalid element, and an empty
    // title reads as no value.
    AXResult attribute(const AXElement& element, QStringView name) override
    {
        ++reads;
        clock_.seconds += costPerRead;
        if (element.node() == AXElement::kApplicationNode)
            return name == AXAttribute::menuBar ? AXResult(AXElement::make(element.ownerPid(), 1)) : AXError::noValue;
        const auto found = nodes.find(element.node());
        if (found == nodes.end()) return AXError::invalidUIElement;
        const Node& node = found->second;
        if (name == AXAttribute::title && !node.title.isEmpty()) return AXValue(node.title);
        if (name == AXAttribute::menuItemCmdChar && node.cmdChar) return AXValue(*node.cmdChar);
        if (name == AXAttribute::children) {
            std::vector<AXElement> children;
            // Children carry the asking element's pid, so an id reached twice yields equal
            // elements, as the cycle case relies on.
            for (auto id : node.children) children.push_back(AXElement::make(element.ownerPid(), id));
            return AXValue(children);
        }
        return AXError::noValue;
    }
    AXResult parameterizedAttribute(const AXElement&, QStringView, const AXValue&) override
    {
        return AXError::parameterizedAttributeUnsupported;
    }
    AXError setAttribute(const AXElement&, QStringView, const AXValue&) override { return AXError::failure; }
    AXError setMessagingTimeout(const AXElement&, double) override { return AXError::success; }
    std::optional<std::int32_t> processIdentifier(const AXElement& element) override { return element.ownerPid(); }

    std::map<std::uint64_t, Node> nodes;
    double costPerRead = 0;
    int reads = 0;

private:
    SteppedClock& clock_;
};

// The application has pid 42 and the name Odd that the log lines quote; each case lays out the
// tree before building its own scanner with the limits it needs.
class MenuWalkBoundsTest : public ::testing::Test {
protected:
    /// A chain: the menu bar, then node 2 at level 1, node 3 at level 2, ...; every node is an
    /// item on Command+K.
    void makeChain(int length)
    {
        // Node ids run one ahead of levels. With length 2, node 1 gets child 2 (L1) and node 2
        // gets child 3 (L2). The first pass creates node 1 through map indexing, untitled and with
        // no character.
        for (int level = 1; level <= length; ++level) {
            const std::uint64_t id = std::uint64_t(level) + 1;
            tree.nodes[id - 1].children = {id};
            tree.nodes[id] = {QStringLiteral("L%1").arg(level), QStringLiteral("k"), {}};
        }
    }
    /// One top-level menu holding `count` items, each on Command+K.
    void makeWide(int count)
    {
        // Node 2 has a title but no character, so it is walked as a menu and not listed. Its
        // children are ids from 100 upward, clear of the menu bar and menu ids.
        tree.nodes[1].children = {2};
        tree.nodes[2] = {QStringLiteral("Big"), std::nullopt, {}};
        for (int i = 0; i < count; ++i) {
            tree.nodes[2].children.push_back(std::uint64_t(100 + i));
            tree.nodes[std::uint64_t(100 + i)] = {QStringLiteral("Item %1").arg(i), QStringLiteral("k"), {}};
        }
    }

    SteppedClock clock;
    TreeAccessibility tree{clock};
    RunningApplication app{42, QStringLiteral("com.example.odd"), QStringLiteral("Odd")};
};

// Node 3 lists node 4 twice, and node 5 lists node 1, node 2, node 3 and itself. Each node still
// yields at most one item and the walk ends. Copy and Loop both sit under the untitled node 3,
// hence the empty segment.
TEST_F(MenuWalkBoundsTest, CyclesAndRepeatedElementsAreVisitedOnce)
{
    tree.nodes[1].children = {2};
    tree.nodes[2] = {"Edit", std::nullopt, {3}};
    tree.nodes[3] = {"", std::nullopt, {4, 5, 4}};
    tree.nodes[4] = {"Copy", "c", {}};
    tree.nodes[5] = {"Loop", "k", {1, 2, 3, 5}};
    MenuConflictScanner scanner(tree, clock);

    const std::vector<MenuItemShortcut> expected = {{{VirtualKey::c, kCmd}, "Edit →  → Copy"}, {{VirtualKey::k, kCmd}, "Edit →  → Loop"}};
    EXPECT_EQ(scanner.menuItemShortcuts(app), expected);
}

TEST_F(MenuWalkBoundsTest, DepthIsBounded)
{
    // The chain is far deeper than the depth limit of 16. Exactly 16 items come back, the deepest
    // at L16, and the small read count shows the walk never descends past that level.
    makeChain(100000);
    MenuConflictScanner scanner(tree, clock, MenuScanLimits{16, 4000, Duration(5)});
    const auto items = scanner.menuItemShortcuts(app);
    ASSERT_EQ(items.size(), 16u);
    EXPECT_TRUE(items.back().path.endsWith("L15 → L16"));
    EXPECT_LT(tree.reads, 100);
}

TEST_F(MenuWalkBoundsTest, ElementCountIsBounded)
{
    makeWide(10000);
    LogCapture log;
    // The time budget is set out of reach, so only the element limit of 500 can stop this walk.
    MenuConflictScanner scanner(tree, clock, MenuScanLimits{16, 500, Duration(1e9)});
    const auto items = scanner.menuItemShortcuts(app);
    EXPECT_EQ(items.size(), 499u); // the top-level menu counts as one element
    EXPECT_EQ(items.front().path, "Big → Item 0");
    EXPECT_LT(tree.reads, 500 * 5);
    EXPECT_TRUE(log.contains("Menu scan of Odd stopped early (element limit) after 500 elements"));
}

TEST_F(MenuWalkBoundsTest, TimeIsBoundedAndAnEarlyStopKeepsWhatWasFound)
{
    makeWide(2000);
    // Each read costs 0.01 s against a 1 s budget, so about 100 reads fit. All 2000 items are on
    // Command+K, yet the early stop still returns the conflict found on the first item.
    tree.costPerRead = 0.01;
    LogCapture log;
    MenuConflictScanner scanner(tree, clock, MenuScanLimits{16, 4000, Duration(1.0)});
    const ShortcutMap shortcuts = {{ShortcutAction::explainSelection, {VirtualKey::k, kCmd}}};
    const auto conflicts = scanner.scanMenuConflicts(app, shortcuts);

    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts.front().menuPath, "Big → Item 0");
    EXPECT_LE(tree.reads, 110); // 1 s of reads at 0.01 s each, plus the element under way
    EXPECT_TRUE(log.contains("stopped early (time budget)"));
}

TEST_F(MenuWalkBoundsTest, ACancelledScanStopsAtTheNextElement)
{
    makeWide(100);
    MenuConflictScanner scanner(tree, clock);
    CancellationSource source;
    // The token is cancelled before the scan starts, so at most two reads happen and nothing is
    // returned.
    source.cancel();
    EXPECT_TRUE(scanner.menuItemShortcuts(app, source.token()).empty());
    EXPECT_LE(tree.reads, 2);
}

// --- The alternative -----------------------------------------------------------------------------------

TEST(SuggestAlternativeShortcutTest, Cases)
{
    // Builds a conflict on the given key and modifiers, with a fixed application name and path.
    const auto conflict = [](std::uint32_t keyCode, std::uint32_t modifiers) {
        return MenuShortcutConflict{{keyCode, modifiers}, "App", "Menu → Item"};
    };
    struct Case {
        const char* name;
        std::vector<MenuShortcutConflict> conflicts;
        std::optional<ShortcutSuggestion> expected;
    };
    // A conflict gets a suggestion only if it holds Command, lacks Control and is not a fixed
    // default. The suggestion keeps the key and puts the mask 0x1100 in place of the old
    // modifiers. A default such as Command+2 is passed over for the next conflict; with none left,
    // nothing is suggested.
    const Case cases[] = {
        {"Shift is dropped", {conflict(VirtualKey::k, kCmd | kShift)}, ShortcutSuggestion{conflict(VirtualKey::k, kCmd | kShift), {VirtualKey::k, 0x1100}}},
        {"Option and Shift are dropped",
         {conflict(VirtualKey::j, kCmd | kOpt | kShift)},
         ShortcutSuggestion{conflict(VirtualKey::j, kCmd | kOpt | kShift), {VirtualKey::j, 0x1100}}},
        {"Control already present", {conflict(VirtualKey::k, kCtrl | kCmd)}, std::nullopt},
        {"a default shortcut only", {conflict(VirtualKey::digit2, kCmd)}, std::nullopt},
        {"a default shortcut is skipped", {conflict(VirtualKey::digit2, kCmd), conflict(VirtualKey::s, kCmd)},
         ShortcutSuggestion{conflict(VirtualKey::s, kCmd), {VirtualKey::s, 0x1100}}},
        {"Escape alone", {conflict(VirtualKey::escape, 0)}, std::nullopt},
        {"no Command", {conflict(VirtualKey::k, kOpt)}, std::nullopt},
        {"Command+Shift+2 is not a default", {conflict(VirtualKey::digit2, kCmd | kShift)},
         ShortcutSuggestion{conflict(VirtualKey::digit2, kCmd | kShift), {VirtualKey::digit2, 0x1100}}},
        {"empty", {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(suggestAlternativeShortcut(c.conflicts), c.expected) << c.name;
}

TEST(FixedDefaultShortcutTest, OnlyTheShippedDefaults)
{
    // Only exact matches count: Command+1, Command+3 and Escape alone. Adding a modifier, or
    // moving the digit to 4, makes a shortcut no longer a default; Command+2 is passed over as a
    // default in the suggestion cases above.
    EXPECT_TRUE(isFixedDefaultShortcut({VirtualKey::digit1, kCmd}));
    EXPECT_TRUE(isFixedDefaultShortcut({VirtualKey::digit3, kCmd}));
    EXPECT_TRUE(isFixedDefaultShortcut({VirtualKey::escape, 0}));
    EXPECT_FALSE(isFixedDefaultShortcut({VirtualKey::digit1, kCmd | kShift}));
    EXPECT_FALSE(isFixedDefaultShortcut({VirtualKey::escape, kCmd}));
    EXPECT_FALSE(isFixedDefaultShortcut({VirtualKey::digit4, kCmd}));
}

} // namespace
} // namespace lq
