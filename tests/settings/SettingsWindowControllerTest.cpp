// The settings window opened through its one function on the simulated window server: one
// window for the process, the section kept across closing, the Dock show, the layout.

#include "SettingsTestSupport.h"
#include "platform/VirtualKeys.h"

#include "settings/PreferencesView.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using testing::SettingsFixture;

class SettingsWindowControllerTest : public ::testing::Test, public SettingsFixture {};

// Reads the sidebar item's accessibility value. The item must exist, because the optional is
// dereferenced.
bool isSelected(const SettingsFixture& f, PreferencesSection s)
{
    return f.item(QStringLiteral("sidebar.") + rawValue(s))->value == QStringLiteral("selected");
}

TEST_F(SettingsWindowControllerTest, OpensOneWindowOnGeneralAndReopensItOnTheSectionLeft)
{
    open();
    // ASSERT stops the test here, so window() below never reads an empty window list.
    ASSERT_EQ(windows.created, 1);
    EXPECT_EQ(window().title(), "Lumenquill Settings");
    EXPECT_EQ(window().contentSize(), QSizeF(640, 460));
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(window().isKey());
    // The window is centred only at its first opening.
    EXPECT_EQ(window().timesCentered, 1);
    EXPECT_TRUE(isSelected(*this, PreferencesSection::general));
    EXPECT_TRUE(shows("Launch at Login"));

    select(PreferencesSection::account);
    EXPECT_TRUE(isSelected(*this, PreferencesSection::account));
    EXPECT_FALSE(isSelected(*this, PreferencesSection::general));
    EXPECT_TRUE(shows("Check for Updates…"));

    // Opening while the window is already open reuses that window and brings it to the front.
    open(); // while open: the same window, brought to the front
    // Closing hides the window but keeps it in the window server's list, so the next open finds
    // it.
    window().userClose();
    settle();
    EXPECT_FALSE(window().isVisible());
    open();
    EXPECT_EQ(windows.created, 1);
    // Three means one ordering-front per open() call: the first opening, the second while open,
    // and the one after closing.
    EXPECT_EQ(window().timesOrderedFront, 3);
    // The section chosen before closing is still selected after reopening.
    EXPECT_TRUE(isSelected(*this, PreferencesSection::account));
    EXPECT_TRUE(shows("Check for Updates…"));
}

TEST_F(SettingsWindowControllerTest, WithNoSectionSelectedTheGeneralPageShows)
{
    open();
    select(PreferencesSection::shortcuts);
    // With the selection cleared directly, no sidebar item reads "selected", yet the General
    // page's content shows.
    controller.selectedSection.set(std::nullopt);
    settle();
    for (PreferencesSection s : kAllPreferencesSections) EXPECT_FALSE(isSelected(*this, s));
    EXPECT_TRUE(shows("Launch at Login"));
}

// Settings that belong to a newer version refuse every write: the window says so on every page
// instead of showing changes that are gone at the next launch.
TEST_F(SettingsWindowControllerTest, SettingsOfANewerVersionSayTheyCannotBeSaved)
{
    open();
    EXPECT_FALSE(shows(PreferencesView::kCannotSaveNotice));
    window().userClose();
    settle();

    // From here the defaults refuse writes, and the notice must show on each of the sections.
    defaults.setRefusesWrites(true);
    open();
    for (PreferencesSection s : kAllPreferencesSections) {
        select(s);
        EXPECT_TRUE(shows(PreferencesView::kCannotSaveNotice)) << rawValue(s).toStdString();
    }
    select(PreferencesSection::general);
    click(QStringLiteral("showInDock"));
    // The click on the switch left no stored key behind.
    EXPECT_FALSE(defaults.contains(PreferencesManager::kShowInDockKey));
}

// Settings that cannot be read are never replaced: the window says changes can't be saved, and why.
TEST_F(SettingsWindowControllerTest, SettingsThatCannotBeReadSayWhyTheyCannotBeSaved)
{
    const QString reason = QStringLiteral("/home/u/.config/Lumenquill/defaults.json can't be read: Permission denied");
    defaults.setUnreadable(reason);
    // The write log is cleared before opening, so the empty check at the end covers both the
    // opening and the click.
    defaults.clearWriteLog();
    open();
    const QString notice = QStringLiteral("Settings can't be saved: ") + reason + u'.';
    // The notice is the template with the reason filled in and a full stop added.
    EXPECT_EQ(PreferencesView::kCannotReadNotice.arg(reason), notice);
    for (PreferencesSection s : kAllPreferencesSections) {
        select(s);
        EXPECT_TRUE(shows(notice)) << rawValue(s).toStdString();
    }
    select(PreferencesSection::general);
    click(QStringLiteral("showInDock"));
    EXPECT_TRUE(defaults.writeLog().isEmpty());
}

TEST_F(SettingsWindowControllerTest, HoldsTheDockIconWhileOpen)
{
    // The app starts with no Dock icon.
    ASSERT_EQ(policy.activationPolicy(), ActivationPolicy::accessory);
    open();
    // Opening twice still counts one temporary show, so a single close releases it.
    open(); // brought to the front again: still one show, so one close removes the icon
    EXPECT_EQ(dock.temporaryShowCount(), 1);
    EXPECT_EQ(policy.activationPolicy(), ActivationPolicy::regular);
    EXPECT_EQ(desktop.workspace().frontmostApplication()->processIdentifier, desktop.workspace().currentProcessIdentifier());
    window().userClose();
    settle();
    // Closing releases the show and the icon goes.
    EXPECT_EQ(policy.activationPolicy(), ActivationPolicy::accessory);

    // "Show in Dock" on keeps the icon after closing; turned off while open, it goes at the close.
    open();
    // This click turns Show in Dock on, so the icon stays after the close.
    click(QStringLiteral("showInDock"));
    window().userClose();
    settle();
    EXPECT_EQ(policy.activationPolicy(), ActivationPolicy::regular);
    open();
    // This second click turns it off again. The icon stays until the close, when the show count
    // reaches 0.
    click(QStringLiteral("showInDock"));
    EXPECT_FALSE(prefs.showInDock());
    EXPECT_EQ(policy.activationPolicy(), ActivationPolicy::regular) << "the open window still holds its show";
    window().userClose();
    settle();
    EXPECT_EQ(policy.activationPolicy(), ActivationPolicy::accessory);
    EXPECT_EQ(dock.temporaryShowCount(), 0);
}

TEST_F(SettingsWindowControllerTest, CopiesTheManagersConflictsAtEachOpening)
{
    // One conflict: ⌘2 used by Notes under a menu path.
    managerConflicts = {{{VirtualKey::digit2, Shortcut::kCommand}, QStringLiteral("Notes"), QStringLiteral("Edit → Two")}};
    open();
    EXPECT_EQ(conflictStore.conflicts(), managerConflicts);
    managerConflicts.clear();
    // Clearing the manager's list does not change the store; only the next opening copies it
    // again, leaving the store empty.
    EXPECT_EQ(conflictStore.conflicts().size(), 1u) << "only an opening copies them";
    open();
    EXPECT_TRUE(conflictStore.conflicts().empty());
}

TEST_F(SettingsWindowControllerTest, LayoutKeepsItsSizeAndPadsTheQuitRow)
{
    open();
    // The window refuses the resize, and the preferences view keeps 640 by 460.
    EXPECT_FALSE(window().userResize(QSizeF(900, 700)));
    settle();
    EXPECT_EQ(host().frameOf("preferences")->size(), QSizeF(640, 460));
    const QRectF sidebar = *host().frameOf("sidebar");
    EXPECT_EQ(sidebar.width(), 176);
    EXPECT_EQ(sidebar.height(), 460);

    const QRectF row = *host().frameOf("quitRow");
    const QRectF quit = *host().frameOf("quit");
    // The quit button sits 8 in from the row's left and bottom edges. The row spans the sidebar's
    // width and ends at its bottom.
    EXPECT_EQ(quit.left() - row.left(), 8);
    EXPECT_EQ(row.bottom() - quit.bottom(), 8);
    EXPECT_EQ(row.left(), sidebar.left());
    EXPECT_EQ(row.right(), sidebar.right());
    EXPECT_EQ(row.bottom(), sidebar.bottom());
    EXPECT_LE(host().frameOf("sidebarList")->bottom(), quit.top()) << "the quit row is outside the list's scrolling";

    click(QStringLiteral("quit"));
    // Clicking quit calls the services' quit callback once.
    EXPECT_EQ(quits, 1);
}

TEST(PreferencesSectionTest, RawValuesTitlesAndSymbols)
{
    struct Case {
        PreferencesSection section;
        const char *raw, *title, *symbol;
    };
    // Each case gives a section's raw value, sidebar title and symbol. The loop also checks that
    // parsing the raw value returns the section.
    const Case cases[] = {
        {PreferencesSection::general, "general", "General", "gearshape"},
        {PreferencesSection::shortcuts, "shortcuts", "Shortcuts", "keyboard"},
        {PreferencesSection::intelligence, "intelligence", "Intelligence", "sparkles"},
        {PreferencesSection::account, "account", "Account", "person.crop.circle"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rawValue(c.section), c.raw);
        EXPECT_EQ(preferencesSectionFromRaw(c.raw), c.section);
        EXPECT_EQ(sidebarTitle(c.section), c.title);
        EXPECT_EQ(sidebarSymbol(c.section), c.symbol);
    }
    // Parsing compares case-sensitively, so the title "General" is not a raw value.
    EXPECT_FALSE(preferencesSectionFromRaw("General").has_value());
}

} // namespace
} // namespace lq
