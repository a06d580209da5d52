// The notice slot: which notice shows, where, for how long, and what its buttons record, on
// simulated panels in virtual time.
#include "app/ShortcutConfiguration.h"
#include "appviews/ShortcutNoticeCenter.h"
#include "base/ManualScheduler.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/VirtualKeys.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimFloatingPanels.h"
#include "platform/sim/SimScreens.h"
#include "ui/Element.h"
#include "ui/ViewHost.h"
#include "support/ModifierMasks.h"
#include "support/ElementQueries.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using testing::kCmd, testing::kShift, testing::kCtrl;
// Passed with every conflict; a dismissed conflict is recorded as a key built from its shortcut
// and this identifier.
const QString kBundle = QStringLiteral("com.example.editor");



class ShortcutNoticeCenterTest : public ::testing::Test {
protected:
    ShortcutNoticeCenterTest()
    {
        // One screen, 1440 × 900, whose second rectangle is 875 high; panel positions below are
        // computed against that 875.
        desktop.screens().setScreens({Screen{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875)}});
        desktop.screens().setMainScreenIndex(0);
    }

    SimFloatingPanel* shown() const
    {
        const auto visible = panels.visiblePanels();
        // The last visible panel is the one on top; null when nothing shows.
        return visible.empty() ? nullptr : visible.back();
    }
    bool press(const QString& identifier)
    {
        SimFloatingPanel* panel = shown();
        // Returns false without clicking when no panel shows or it has no such element, so callers
        // can assert on the result.
        if (!panel || !panel->content().frameOf(identifier)) return false;
        panel->content().click(panel->content().centerOf(identifier));
        // Runs work the click scheduled, such as closing and releasing the panel, before the test
        // checks the outcome.
        scheduler.runUntilIdle();
        return true;
    }
    bool offers(const QString& label) const
    {
        // Looks at accessibility labels first, then at drawn texts; it dereferences shown(), so it
        // is called only while a panel is visible.
        for (const auto& item : shown()->content().accessibilityItems())
            if (item.label == label) return true;
        return shownTexts(*shown()->content().rootElement()).contains(label);
    }
    void rebind(ShortcutAction action, Shortcut shortcut)
    {
        // Copies the whole map, changes one action and writes the map back, so the configuration
        // receives a single change.
        ShortcutMap map = configuration.shortcuts();
        map[action] = shortcut;
        configuration.shortcuts.set(map);
    }

    // Members are built in declaration order: the scheduler before the desktop that takes it, the
    // defaults before the configuration, and the center last, since it is built from the panels,
    // screens, scheduler and configuration above.
    ManualScheduler scheduler;
    SimDesktop desktop{scheduler};
    SimFloatingPanels panels;
    MemoryUserDefaults defaults;
    ShortcutConfiguration configuration{defaults};
    // Counts runs of the change-shortcut callback.
    int changes = 0;
    ShortcutNoticeCenter center{{panels, desktop.screens(), scheduler, configuration, {}}};
    // Two conflicts from the same application with the same modifiers, so dismissing them records
    // two keys differing only in key.
    const std::vector<MenuShortcutConflict> twoConflicts{{{VirtualKey::k, kCmd | kShift}, "Editor", "Edit → Kill Line"},
                                                         {{VirtualKey::semicolon, kCmd | kShift}, "Editor", "Edit → Comment"}};
};

TEST_F(ShortcutNoticeCenterTest, KeepDominantRecordsEveryShownConflictAndCloses)
{
    // An action must hold the conflicting shortcut for the notice to offer a suggestion for it.
    rebind(ShortcutAction::explainSelection, {VirtualKey::k, kCmd | kShift});
    center.showConflictPanel(twoConflicts, kBundle, [this] { ++changes; });
    SimFloatingPanel* panel = shown();
    ASSERT_NE(panel, nullptr);
    // x = 1440 − 420 = 1020 and y = 875 − 330 = 545, so the 440 × 350 panel overhangs the 875-high
    // area by 20 on the right and at the bottom; with the notice column 40 in from the panel's
    // sides, its right edge lands 20 short of the screen's.
    EXPECT_EQ(panel->frame(), QRectF(1440 - 420, 875 - 330, 440, 350));
    EXPECT_EQ(panel->timesOrderedFront, 1);
    EXPECT_FALSE(panels.anyMadeKey) << "shown without focus or activation";

    ASSERT_TRUE(press("keepDominant"));
    // Keep Dominant records every shown conflict, in the order shown.
    EXPECT_EQ(configuration.dismissedConflicts(),
              (QStringList{ShortcutConfiguration::conflictKey({VirtualKey::k, kCmd | kShift}, kBundle),
                           ShortcutConfiguration::conflictKey({VirtualKey::semicolon, kCmd | kShift}, kBundle)}));
    EXPECT_EQ(shown(), nullptr);
    EXPECT_EQ(center.noticePanel(), nullptr);
    EXPECT_TRUE(center.shownConflicts().empty());
    // Relies on press() having run the scheduler, since the panel is released only on a later
    // turn.
    EXPECT_EQ(panels.panels().size(), 0u) << "the closed panel is released on the next turn";
}

TEST_F(ShortcutNoticeCenterTest, LifetimesAndWhatClosingRecords)
{
    struct Case {
        const char* name;
        std::vector<MenuShortcutConflict> conflicts;
        bool alternativeTaken;
        Duration lifetime;
        const char* offered; // the suggestion button's label, or empty
    };
    const Case cases[] = {
        {"Command+Shift+K offers Control+Command+K", {{{VirtualKey::k, kCmd | kShift}, "Editor", "Edit → Kill"}}, false, Duration(15),
         "Use ⌃⌘K"},
        {"Control+Command only: nothing to offer", {{{VirtualKey::k, kCtrl | kCmd}, "Editor", "Edit → Kill"}}, false, Duration(10), ""},
        {"the alternative is taken: nothing offered",
         {{{VirtualKey::k, kCmd | kShift}, "Editor", "Edit → Kill"}},
         true, Duration(10), ""},
    };
    // Cases run one after another on the same center; each must have closed by its own timer
    // before the next opens.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rebind is never undone, so it must stay in the last case that uses it.
        if (c.alternativeTaken) rebind(ShortcutAction::askAnything, {VirtualKey::k, kCtrl | kCmd});
        center.showConflictPanel(c.conflicts, kBundle, {});
        ASSERT_NE(shown(), nullptr);
        // An empty label means no suggestion button is expected.
        EXPECT_EQ(shown()->content().frameOf("useSuggestion").has_value(), *c.offered != '\0');
        if (*c.offered) {
            EXPECT_TRUE(offers(QString::fromUtf8(c.offered)));
        }
        // 0.01 short of its lifetime the notice still shows; the final 0.01 closes it, so 15 s
        // with a suggestion and 10 s without is exact.
        scheduler.advance(c.lifetime - Duration(0.01));
        EXPECT_NE(shown(), nullptr);
        scheduler.advance(Duration(0.01));
        EXPECT_EQ(shown(), nullptr);
    }
    // Closing by the timer records nothing; the close button neither.
    center.showConflictPanel(twoConflicts, kBundle, {});
    // Dismiss closes the panel but, unlike Keep Dominant, records nothing.
    ASSERT_TRUE(press("dismiss"));
    EXPECT_EQ(shown(), nullptr);
    EXPECT_TRUE(configuration.dismissedConflicts().isEmpty());
}

TEST_F(ShortcutNoticeCenterTest, SuggestionRebindsPersistsAndCloses)
{
    // The action holding ⌘⇧K is the one the suggestion moves.
    rebind(ShortcutAction::transcribeOnly, {VirtualKey::k, kCmd | kShift});
    center.showConflictPanel({{{VirtualKey::k, kCmd | kShift}, "Editor", "Edit → Kill"}}, kBundle, {});
    ASSERT_TRUE(press("useSuggestion"));
    // Both the live map and loadShortcut now give ⌃⌘K for that action.
    EXPECT_EQ(configuration.shortcuts().at(ShortcutAction::transcribeOnly), (Shortcut{VirtualKey::k, kCtrl | kCmd}));
    EXPECT_EQ(configuration.loadShortcut(ShortcutAction::transcribeOnly), (Shortcut{VirtualKey::k, kCtrl | kCmd}));
    EXPECT_EQ(shown(), nullptr);
}

TEST_F(ShortcutNoticeCenterTest, SuggestionForAShortcutNoActionHoldsOrAnotherActionTookOnlyCloses)
{
    const ShortcutSuggestion suggestion{{{VirtualKey::k, kCmd | kShift}, "Editor", "Edit → Kill"}, {VirtualKey::k, kCtrl | kCmd}};
    const ShortcutMap before = configuration.shortcuts();
    // No action in the map as built holds the conflicting shortcut, so applying the suggestion
    // changes nothing but still closes the notice.
    center.showConflictPanel(twoConflicts, kBundle, {});
    center.applySuggestion(suggestion);
    EXPECT_EQ(configuration.shortcuts(), before);
    EXPECT_EQ(shown(), nullptr);

    rebind(ShortcutAction::transcribeOnly, {VirtualKey::k, kCmd | kShift});
    // Another action already holds the suggested keys, so the suggestion is refused and
    // transcribeOnly keeps ⌘⇧K.
    rebind(ShortcutAction::askAnything, {VirtualKey::k, kCtrl | kCmd});
    const ShortcutMap taken = configuration.shortcuts();
    center.applySuggestion(suggestion);
    EXPECT_EQ(configuration.shortcuts(), taken) << "two actions never share the keys";
}

TEST_F(ShortcutNoticeCenterTest, OneNoticeAtATime)
{
    // An empty conflict list opens no panel.
    center.showConflictPanel({}, kBundle, {});
    EXPECT_EQ(panels.created, 0) << "an empty list shows nothing";

    center.showDominanceToast("Explainer", {VirtualKey::k, kCtrl | kCmd});
    ASSERT_NE(shown(), nullptr);
    // The toast panel is 440 × 262 at x = 1440 − 420 = 1020, y = 875 − 242 = 633.
    EXPECT_EQ(shown()->frame(), QRectF(1440 - 420, 875 - 242, 440, 262));
    // What a desktop without a compositor shows: the notice's own 360-point column, centred.
    const std::optional<PanelOutline> outline = shown()->visibleOutline();
    ASSERT_TRUE(outline.has_value());
    EXPECT_EQ(outline->rect.width(), 360);
    // (440 − 360) / 2 = 40: the outline follows the centred column, not the panel.
    EXPECT_EQ(outline->rect.left(), 40);
    EXPECT_GT(outline->rect.height(), 76);
    EXPECT_LT(outline->rect.height(), 262);
    center.showConflictPanel(twoConflicts, kBundle, {});
    // While the toast shows, a conflict notice opens no second panel.
    EXPECT_EQ(panels.created, 1) << "a conflict notice while the toast is up is dropped";

    // The toast closes itself after 4 s of virtual time.
    scheduler.advance(Duration(4));
    EXPECT_EQ(shown(), nullptr);

    center.showConflictPanel(twoConflicts, kBundle, {});
    // A toast replaces an open conflict notice instead of being dropped, and the conflicts it
    // replaced count as not shown.
    center.showDominanceToast("Explainer", {VirtualKey::k, kCtrl | kCmd});
    EXPECT_EQ(panels.visiblePanels().size(), 1u);
    EXPECT_TRUE(center.shownConflicts().empty());
    EXPECT_TRUE(configuration.dismissedConflicts().isEmpty()) << "replaced without recording";
    EXPECT_TRUE(offers("Explainer"));
}

TEST_F(ShortcutNoticeCenterTest, ChangeShortcutClosesThenRunsTheCallersAction)
{
    // The callback checks that the panel is already gone when it runs, so closing comes before the
    // caller's action.
    center.showConflictPanel(twoConflicts, kBundle, [this] {
        EXPECT_EQ(center.noticePanel(), nullptr);
        ++changes;
    });
    ASSERT_TRUE(press("changeShortcut"));
    EXPECT_EQ(changes, 1);
}

TEST_F(ShortcutNoticeCenterTest, WithoutAMainScreenTheOriginIsZero)
{
    // With no screens there is no visible area to place against, so the panel keeps its size at
    // the origin.
    desktop.screens().setScreens({});
    center.showDominanceToast("Explainer", {VirtualKey::k, kCtrl | kCmd});
    EXPECT_EQ(shown()->frame(), QRectF(0, 0, 440, 262));
}

} // namespace
} // namespace lq
