// The status-bar menu as data: which entries appear for which state, in which order, with which
// key equivalents, and the item's tooltip.

#include "app/StatusMenuModel.h"
#include "platform/DesktopConventions.h"
#include "platform/VirtualKeys.h"
#include "support/ModifierMasks.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace lq {
namespace {

using testing::kCmd, testing::kCtrl, testing::kOpt, testing::kShift;

// Sets the three shortcuts and asks for attention items. The other inputs keep the values
// StatusMenuInputs starts with, and in the first case below those values produce no attention
// items.
StatusMenuInputs defaults()
{
    StatusMenuInputs in;
    in.askShortcut = {VirtualKey::digit1, kCmd};
    in.explainShortcut = {VirtualKey::digit2, kCmd};
    in.transcribeShortcut = {VirtualKey::digit3, kCmd};
    in.withAttentionItems = true;
    return in;
}

/// Titles with separators as "-".
QStringList titles(const std::vector<StatusMenuEntry>& menu)
{
    // Separators become "-", so an expected menu can be written as one list of strings.
    QStringList out;
    for (const StatusMenuEntry& e : menu) out << (e.isSeparator ? QStringLiteral("-") : e.title);
    return out;
}

// Every menu built here starts with kHead and ends with kTail, so each case needs to state only
// the middle part.
const QStringList kHead = {"Ask Anything", "Explain Selection", "Transcribe Voice", "-", "Close All Panels", "-"};
const QStringList kTail = {"Settings…", "Quit Lumenquill"};

TEST(StatusMenuModelTest, AttentionItemsFollowTheStateInTheirOrder)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough here because the case lambdas capture nothing and so
        // convert to one.
        void (*change)(StatusMenuInputs&);
        QStringList middle;
    };
    // An empty middle must not leave a second separator before Settings. Without attention items,
    // even a missing permission or a missing install adds nothing. A present item appears in this
    // order: paused shortcuts, the permission fixes, move or restart, resume setup, reset
    // permissions, then the session notice, then one separator.
    const Case cases[] = {
        {"everything granted: no doubled separator", [](StatusMenuInputs&) {}, {}},
        {"attention items not asked for", [](StatusMenuInputs& in) {
             in.withAttentionItems = false;
             in.inputMonitoringGranted = false;
             in.runningFromApplications = false;
         }, {}},
        {"Input Monitoring missing", [](StatusMenuInputs& in) {
             in.inputMonitoringGranted = false;
             in.tapStatus = ShortcutStatus::inputMonitoringRequired;
             in.installWizardCompleted = false;
         }, {"Shortcuts Paused — Fix…", "Input Monitoring Required — Fix…", "Setup Incomplete — Resume…",
             "Reset Permissions…", "-"}},
        {"wizard completed: no resume item", [](StatusMenuInputs& in) { in.accessibilityGranted = false; },
         {"Accessibility Required — Fix…", "Reset Permissions…", "-"}},
        {"not installed, tap failed", [](StatusMenuInputs& in) {
             in.runningFromApplications = false;
             in.tapStatus = ShortcutStatus::tapFailed;
         }, {"Shortcuts Paused — Fix…", "Move to Applications — Fix…", "Restart Lumenquill…", "-"}},
        {"no keyring: the session's notice", [](StatusMenuInputs& in) {
             in.sessionNotice = "Sign-in can't be kept: no keyring is available";
         }, {"Sign-in can't be kept: no keyring is available", "-"}},
        {"session notice below the fix items", [](StatusMenuInputs& in) {
             in.runningFromApplications = false;
             in.sessionNotice = "Sign-in can't be kept: no keyring is available";
         }, {"Move to Applications — Fix…", "Sign-in can't be kept: no keyring is available", "-"}},
        {"session notice waits for the attention items", [](StatusMenuInputs& in) {
             in.withAttentionItems = false;
             in.sessionNotice = "Sign-in can't be kept: no keyring is available";
         }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusMenuInputs in = defaults();
        c.change(in);
        // QStringList's + joins the three parts in order, so a misplaced entry fails the
        // comparison as well as a missing one.
        EXPECT_EQ(titles(buildStatusMenu(in)), kHead + c.middle + kTail);
    }
}

TEST(StatusMenuModelTest, OnLinuxNoResetAndTheInstallItemNamesNoApplicationsFolder)
{
    // The Linux conventions hold while onLinux is in scope, and they change both titles and
    // tooltip text.
    const ScopedDesktopConventions onLinux(DesktopConventions::linuxDesktop());
    StatusMenuInputs in = defaults();
    in.inputMonitoringGranted = false;
    in.runningFromApplications = false;
    in.permissionResetOffered = false;
    // The install item is titled "Not Installed — Install…", and with permissionResetOffered false
    // there is no Reset Permissions entry.
    EXPECT_EQ(titles(buildStatusMenu(in)),
              (kHead + QStringList{"Input Monitoring Required — Fix…", "Not Installed — Install…", "-"} + kTail));
    EXPECT_EQ(statusItemTooltip({18, kCmd}, {19, kCmd}, {20, kCmd}),
              "Lumenquill — Super+1 Ask · Super+2 Explain · Super+3 Transcribe");
}

// The indices rely on kHead's six entries: 0 is Ask Anything, 4 is Close All Panels, 6 is the
// first attention item and 7 is Reset Permissions after it.
TEST(StatusMenuModelTest, EntriesCarryTheirCommandsSymbolsAndEnabling)
{
    StatusMenuInputs in = defaults();
    in.accessibilityGranted = false;
    std::vector<StatusMenuEntry> menu = buildStatusMenu(in);
    EXPECT_FALSE(menu[4].enabled) << "Close All Panels without panels";
    EXPECT_EQ(menu[4].command, StatusMenuCommand::closeAllPanels);
    EXPECT_EQ(menu[0].symbol, "questionmark.bubble");
    EXPECT_EQ(menu[0].symbolDescription, "Ask Anything");
    EXPECT_EQ(menu[6].symbol, "exclamationmark.triangle");
    EXPECT_EQ(menu[6].symbolDescription, "Attention required");
    EXPECT_EQ(menu[6].command, StatusMenuCommand::requestAccessibility);
    EXPECT_TRUE(menu[7].symbol.isEmpty()) << "Reset Permissions has no image";
    EXPECT_FALSE(menu[6].keyEquivalent.has_value());
    // Settings is second to last, with Command+comma; Quit is last, with Command+q.
    EXPECT_EQ(menu[menu.size() - 2].keyEquivalent, (MenuKeyEquivalent{",", kCmd}));
    EXPECT_EQ(menu.back().keyEquivalent, (MenuKeyEquivalent{"q", kCmd}));

    in.hasAnswerPanels = true;
    // hasAnswerPanels alone switches Close All Panels on.
    EXPECT_TRUE(buildStatusMenu(in)[4].enabled);

    // The keyring notice only informs: disabled, no command, the attention symbol.
    in.sessionNotice = "Sign-in can't be kept: no keyring is available";
    menu = buildStatusMenu(in);
    // Index 8 is the notice, placed after Accessibility at 6 and Reset Permissions at 7.
    const StatusMenuEntry& notice = menu[8];
    EXPECT_EQ(notice.title, "Sign-in can't be kept: no keyring is available");
    EXPECT_FALSE(notice.enabled);
    EXPECT_EQ(notice.command, StatusMenuCommand::none);
    EXPECT_EQ(notice.symbol, "exclamationmark.triangle");
}

TEST(StatusMenuModelTest, KeyEquivalentsAreWhatMenusUnderstand)
{
    struct Case {
        Shortcut shortcut;
        std::optional<MenuKeyEquivalent> expected;
    };
    // Digits and letters map to lowercase characters, and Space, F5 and Return to their names.
    // Modifiers pass through unchanged, and a key without a name gives no equivalent.
    const Case cases[] = {
        {{VirtualKey::digit1, kCmd}, MenuKeyEquivalent{"1", kCmd}},
        {{VirtualKey::space, kCmd}, MenuKeyEquivalent{"Space", kCmd}},
        {{VirtualKey::f5, kCmd}, MenuKeyEquivalent{"F5", kCmd}},
        {{VirtualKey::returnKey, kCmd | kShift}, MenuKeyEquivalent{"Return", kCmd | kShift}},
        {{VirtualKey::minus, kCmd}, std::nullopt}, // a key without a name
        {{VirtualKey::k, kCtrl | kOpt}, MenuKeyEquivalent{"k", kCtrl | kOpt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortcut.keyCode);
        EXPECT_EQ(menuKeyEquivalent(c.shortcut), c.expected);
    }

    // A nameless Explain shortcut loses only its own equivalent; Ask and Transcribe keep theirs.
    StatusMenuInputs in = defaults();
    in.explainShortcut = {VirtualKey::minus, kCmd};
    const std::vector<StatusMenuEntry> menu = buildStatusMenu(in);
    EXPECT_EQ(menu[0].keyEquivalent, (MenuKeyEquivalent{"1", kCmd}));
    EXPECT_FALSE(menu[1].keyEquivalent.has_value());
    EXPECT_EQ(menu[2].keyEquivalent, (MenuKeyEquivalent{"3", kCmd}));
}

TEST(StatusMenuModelTest, TooltipListsTheThreeShortcuts)
{
    const StatusMenuInputs in = defaults();
    // Under the default conventions the tooltip writes Command as ⌘, where Linux writes "Super+".
    EXPECT_EQ(statusItemTooltip(in.askShortcut, in.explainShortcut, in.transcribeShortcut),
              "Lumenquill — ⌘1 Ask · ⌘2 Explain · ⌘3 Transcribe");
}

} // namespace
} // namespace lq
