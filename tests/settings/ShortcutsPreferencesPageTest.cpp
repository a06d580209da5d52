// The Shortcuts page in its window: recorders in row order, a recorded shortcut stored and live
// on the simulated tap at once, reset, the refusal of another row's shortcut, and the conflicts.

#include "SettingsTestSupport.h"
#include "platform/VirtualKeys.h"

#include "app/KeyboardEventTap.h"
#include "app/ShortcutManager.h"
#include "settings/ShortcutsPreferencesPage.h"
#include "support/RecordingShortcutNotices.h"
#include "support/ModifierMasks.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using testing::SettingsFixture;
using testing::kCmd;

class ShortcutsPreferencesPageTest : public ::testing::Test, public SettingsFixture {
protected:
    ui::ViewHost& openShortcuts()
    {
        open();
        select(PreferencesSection::shortcuts);
        return host();
    }
    std::vector<ui::AccessibilityItem> itemsNamed(const QString& identifier) const
    {
        std::vector<ui::AccessibilityItem> out;
        for (const ui::AccessibilityItem& i : host().accessibilityItems())
            if (i.identifier == identifier) out.push_back(i);
        return out;
    }
    QStringList recorderLabels() const
    {
        QStringList out;
        for (const ui::AccessibilityItem& i : itemsNamed("recorderField")) out << i.label;
        return out;
    }
    /// Records `key` with `modifiers` in the row at `row` (0 Ask, 1 Explain, 2 Transcribe).
    void record(int row, int key, Qt::KeyboardModifiers modifiers)
    {
        host().click(itemsNamed("recorderField")[std::size_t(row)].frame.center());
        settle();
        host().key(ui::KeyEvent::press(key, modifiers));
        settle();
    }
    std::optional<Shortcut> stored(ShortcutAction action) const
    {
        const auto code = defaults.integerValue(ShortcutConfiguration::keyCodeKey(action));
        const auto mods = defaults.integerValue(ShortcutConfiguration::modifiersKey(action));
        if (!code || !mods) return std::nullopt;
        return Shortcut{std::uint32_t(*code), std::uint32_t(*mods)};
    }
};

TEST_F(ShortcutsPreferencesPageTest, DefaultsShowInRowOrder)
{
    openShortcuts();
    EXPECT_EQ(recorderLabels(), (QStringList{"⌘1", "⌘2", "⌘3"}));
    for (const char* label : {"Ask Anything", "Explain Selection", "Transcribe Voice"}) EXPECT_TRUE(shows(label));
    EXPECT_TRUE(shows("No conflicts detected."));
}

// A desktop that gives programs no global shortcuts (GNOME on Wayland): the page says so and
// names the exact command of each action for a shortcut of the desktop's own.
TEST_F(ShortcutsPreferencesPageTest, WithoutGlobalShortcutsThePageOffersTheTriggerCommands)
{
    openShortcuts();
    EXPECT_FALSE(shows("lumenquill --trigger explain"));
    services.globalShortcuts = Availability::missing(QStringLiteral("GNOME lets no program set global shortcuts of its own."));
    host().invalidate();
    settle();
    EXPECT_TRUE(shows("GNOME lets no program set global shortcuts of its own."));
    for (const char* command : {"lumenquill --trigger explain", "lumenquill --trigger transcribe", "lumenquill --trigger ask",
                                "lumenquill --trigger cancel"})
        EXPECT_TRUE(shows(command)) << command;
}

TEST_F(ShortcutsPreferencesPageTest, ARecordedShortcutIsStoredAndLiveAtOnce)
{
    KeyboardEventTap tap{desktop.keyboardEvents(), desktop.workspace(), scheduler};
    testing::RecordingShortcutNotices notices;
    ShortcutManager manager(tap, shortcuts, desktop.workspace(), desktop.accessibility(), scheduler, notices);
    int explains = 0;
    manager.setupShortcuts([&] { ++explains; }, [] {}, [] {}, [] {});
    manager.handleInputMonitoringChange(true);
    manager.startObservingShortcuts();
    openShortcuts();

    record(1, Qt::Key_K, Qt::MetaModifier);
    EXPECT_EQ(stored(ShortcutAction::explainSelection), (Shortcut{VirtualKey::k, kCmd}));
    EXPECT_EQ(recorderLabels()[1], "⌘K");
    settle();
    scheduler.advance(Duration(1));
    EXPECT_FALSE(desktop.keyboardEvents().pressKey(VirtualKey::k, EventFlags::maskCommand)) << "the tap swallows the new shortcut";
    scheduler.runUntilIdle();
    EXPECT_EQ(explains, 1);
    EXPECT_EQ(ShortcutConfiguration(defaults).shortcuts().at(ShortcutAction::explainSelection), (Shortcut{VirtualKey::k, kCmd}))
        << "a new store (the next launch) reads it back";

    host().click(itemsNamed("resetShortcut")[1].frame.center());
    settle();
    EXPECT_EQ(stored(ShortcutAction::explainSelection), (Shortcut{VirtualKey::digit2, kCmd}));
    EXPECT_EQ(recorderLabels()[1], "⌘2");
}

TEST_F(ShortcutsPreferencesPageTest, AnotherRowsShortcutIsRefusedWithANoteUntilTheNextRecording)
{
    openShortcuts();
    record(1, Qt::Key_1, Qt::MetaModifier); // Explain takes Ask's ⌘1
    EXPECT_FALSE(stored(ShortcutAction::explainSelection).has_value());
    EXPECT_EQ(shortcuts.shortcuts().at(ShortcutAction::explainSelection), (Shortcut{VirtualKey::digit2, kCmd}));
    EXPECT_EQ(recorderLabels(), (QStringList{"⌘1", "⌘2", "⌘3"}));
    EXPECT_EQ(textIn("duplicateNote"), "Already used by Ask Anything");
    EXPECT_LT(host().frameOf("duplicateNote")->top() - host().frameOf("shortcut:explainSelection")->top(), 40)
        << "under the Explain row";

    record(2, Qt::Key_2, Qt::MetaModifier); // Transcribe takes Explain's ⌘2
    EXPECT_EQ(textIn("duplicateNote"), "Already used by Explain Selection");
    record(2, Qt::Key_T, Qt::MetaModifier);
    EXPECT_FALSE(host().frameOf("duplicateNote").has_value());
    EXPECT_EQ(stored(ShortcutAction::transcribeOnly), (Shortcut{VirtualKey::t, kCmd}));
}

// The recorder's own refusal (an editing shortcut) shows whole under its row, which keeps its
// shortcut, and cuts no other text of the page.
TEST_F(ShortcutsPreferencesPageTest, AnEditingShortcutIsRefusedWithItsReasonShownWhole)
{
    openShortcuts();
    const QStringList before = recorderLabels();
    record(0, Qt::Key_V, Qt::MetaModifier);
    EXPECT_EQ(recorderLabels(), before);
    ASSERT_EQ(itemsNamed("recorderRefusal").size(), 1u);
    EXPECT_EQ(itemsNamed("recorderRefusal").front().label, QStringLiteral("⌘V is an editing shortcut of every application"));
    for (const ui::CutText& cut : host().cutTexts()) EXPECT_TRUE(cut.intended) << cut.text.toStdString();
}

TEST_F(ShortcutsPreferencesPageTest, DuplicatesAlreadyStoredStillLoad)
{
    shortcuts.setShortcut({VirtualKey::digit5, kCmd}, ShortcutAction::askAnything);
    shortcuts.setShortcut({VirtualKey::digit5, kCmd}, ShortcutAction::explainSelection);
    ShortcutConfiguration reloaded(defaults);
    services.shortcuts.shortcuts.set(reloaded.shortcuts());
    openShortcuts();
    EXPECT_EQ(recorderLabels(), (QStringList{"⌘5", "⌘5", "⌘3"}));
}

TEST_F(ShortcutsPreferencesPageTest, ConflictsAreListedFromTheLastOpening)
{
    managerConflicts = {{{VirtualKey::digit2, kCmd}, QStringLiteral("Notes"), QStringLiteral("Format → Heading")},
                        {{VirtualKey::digit1, kCmd | Shortcut::kShift}, QStringLiteral("Editor"), QStringLiteral("View → One")}};
    openShortcuts();
    EXPECT_TRUE(shows("⌘2 also used by Notes — Lumenquill wins while running"));
    EXPECT_TRUE(shows("⇧⌘1 also used by Editor — Lumenquill wins while running"));
    EXPECT_FALSE(shows("No conflicts detected."));
    EXPECT_FALSE(labels().join(' ').contains("Format → Heading")) << "the menu path is not shown";

    managerConflicts.clear(); // the manager's next scan finds none while the window is open
    settle();
    EXPECT_TRUE(shows("⌘2 also used by Notes — Lumenquill wins while running"));
    window().userClose();
    open();
    EXPECT_TRUE(shows("No conflicts detected."));
}

// A desktop that runs our shortcuts as its own (GNOME): the page says what holds them, offers no
// commands to paste, and a key the desktop keeps for itself is listed as staying the desktop's.
TEST_F(ShortcutsPreferencesPageTest, ADesktopsOwnShortcutsAreToldAndItsKeysStayItsOwn)
{
    services.shortcutsNote = QStringLiteral("GNOME runs these keys as custom shortcuts of its own.");
    managerConflicts = {{{VirtualKey::digit2, kCmd}, QStringLiteral("GNOME Shell: Switch to application 2"), {}, true}};
    openShortcuts();
    EXPECT_TRUE(shows("GNOME runs these keys as custom shortcuts of its own."));
    EXPECT_FALSE(shows("lumenquill --trigger explain"));
    EXPECT_TRUE(shows("⌘2 also used by GNOME Shell: Switch to application 2 — the desktop keeps it; choose other keys"));
}

} // namespace
} // namespace lq
