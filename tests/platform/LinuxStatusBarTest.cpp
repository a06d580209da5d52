// The tray item on Qt's offscreen platform: no tray means no item; the menu is checked action by
// action as a Linux desktop shows it; the tray reports no geometry, so the frame is unknown.
#include "base/ManualScheduler.h"
#include "platform/linux/freedesktop/LinuxStatusBar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QShortcut>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

namespace lq {
namespace {

// Each test gets its own ManualScheduler, so timed work such as an icon fade moves only when a
// test advances it.
class LinuxStatusBarTest : public ::testing::Test {
protected:
    // Builds a bar whose tray check always answers true and narrows the created item to
    // LinuxStatusItem, so tests can reach accessors like menu(), shownImage() and trayIcon(). An
    // empty assets path is the default.
    std::unique_ptr<LinuxStatusItem> makeItem(QString assets = {})
    {
        LinuxStatusBar bar(scheduler, std::move(assets), [] { return true; });
        auto item = bar.createItem();
        // release() hands over the raw pointer before the cast, so only one unique_ptr owns the
        // item at any time. The static_cast assumes that an available bar creates LinuxStatusItem
        // objects.
        return std::unique_ptr<LinuxStatusItem>(static_cast<LinuxStatusItem*>(item.release()));
    }

    // Samples the middle pixel, for example (8, 8) in a 16×16 image. The tests use it only where
    // the glyph covers the centre.
    static QRgb centre(const QImage& image) { return image.pixel(image.width() / 2, image.height() / 2); }

    ManualScheduler scheduler;
};

// With the tray check answering false, availability() is falsy, its reason names the system tray,
// and createItem() yields null rather than an item that could never show.
TEST_F(LinuxStatusBarTest, NoTrayIsMissingWithItsReasonAndGivesNoItem)
{
    LinuxStatusBar bar(scheduler, {}, [] { return false; });
    EXPECT_FALSE(bar.availability());
    EXPECT_TRUE(bar.availability().reason.contains(QStringLiteral("system tray")));
    EXPECT_EQ(bar.createItem(), nullptr);
}

// The nine entries cover an icon with a key, keys written as a word, two modifiers, separators, a
// disabled entry, and entries with no symbol or no key.
TEST_F(LinuxStatusBarTest, MenuShowsEveryEntryAsLinuxMenusUnderstandIt)
{
    auto item = makeItem();
    int asked = 0, closed = 0;
    item->setMenu({
        {.title = "Ask Anything", .symbol = "questionmark.bubble", .symbolDescription = "Ask Anything", .key = "1",
         .keyModifiers = 0x100, .action = [&] { ++asked; }},
        {.title = "Explain Selection", .symbol = "text.magnifyingglass", .key = "Space", .keyModifiers = 0x100},
        {.title = "Transcribe Voice", .symbol = "mic", .key = "k", .keyModifiers = 0x1800},
        {.isSeparator = true},
        {.title = "Close All Panels", .symbol = "xmark.rectangle", .enabled = false, .action = [&] { ++closed; }},
        {.isSeparator = true},
        {.title = "Reset Permissions…"},
        {.title = "Settings…", .key = ",", .keyModifiers = 0x100},
        {.title = "Quit Lumenquill", .key = "F5", .keyModifiers = 0x300},
    });

    // The text of each action carries a human label after a tab, such as "Super+1". The
    // QKeySequence in portable text names the same modifier "Meta".
    struct Expected {
        const char* title; // empty: a separator; after a tab the shortcut as the menu shows it
        const char* shortcut;
        bool enabled;
        bool hasIcon;
    };
    // The rows pair one-to-one with the setMenu entries in order. Separators expect empty text, no
    // shortcut, enabled, and no icon. Only entries given a symbol expect an icon, and "Close All
    // Panels" has no key, so its text has no tab.
    const Expected expected[] = {
        {"Ask Anything\tSuper+1", "Meta+1", true, true},
        {"Explain Selection\tSuper+Space", "Meta+Space", true, true},
        {"Transcribe Voice\tCtrl+Alt+K", "Ctrl+Alt+K", true, true},
        {"", "", true, false},
        {"Close All Panels", "", false, true},
        {"", "", true, false},
        {"Reset Permissions…", "", true, false},
        {"Settings…\tSuper+,", "Meta+,", true, false},
        {"Quit Lumenquill\tShift+Super+F5", "Meta+Shift+F5", true, false},
    };
    const QList<QAction*> actions = item->menu().actions();
    // ASSERT rather than EXPECT, so the loop below never indexes past either list.
    ASSERT_EQ(actions.size(), std::size(expected));
    for (qsizetype i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(i);
        const QAction& action = *actions[i];
        // An empty expected title is how a row marks a separator.
        EXPECT_EQ(action.isSeparator(), *expected[i].title == '\0');
        EXPECT_EQ(action.text(), QString::fromUtf8(expected[i].title));
        EXPECT_EQ(action.shortcut().toString(QKeySequence::PortableText), QString::fromUtf8(expected[i].shortcut));
        EXPECT_EQ(action.isEnabled(), expected[i].enabled);
        EXPECT_EQ(!action.icon().isNull(), expected[i].hasIcon);
    }

    actions[0]->trigger();
    actions[4]->trigger(); // disabled: nothing runs
    // Entry 0 ran once. Entry 4 was built with enabled = false, so its action never ran.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(closed, 0);

    // A rebuilt menu replaces the old entries.
    item->setMenu({{.title = "Quit Lumenquill"}});
    // One action, not ten, so setMenu clears the old actions rather than appending to them.
    ASSERT_EQ(item->menu().actions().size(), 1);
}

// statusMenuShortcutText gives the QKeySequence form and statusMenuShortcutLabel the shown label.
// The label spells out names, for example Return becomes Enter and Del becomes Delete. An empty
// key yields empty text whatever the modifiers, and modifiers of 0 leave the bare key.
TEST_F(LinuxStatusBarTest, KeyEquivalentsWithoutAKeyShowNone)
{
    EXPECT_EQ(statusMenuShortcutText("", 0x100), "");
    EXPECT_EQ(statusMenuShortcutText("Return", 0x100), "Meta+Return");
    EXPECT_EQ(statusMenuShortcutText("Esc", 0), "Esc");
    EXPECT_EQ(statusMenuShortcutLabel("", 0x100), "");
    EXPECT_EQ(statusMenuShortcutLabel("Return", 0x100), "Super+Enter");
    EXPECT_EQ(statusMenuShortcutLabel("Del", 0x1100), "Ctrl+Super+Delete");
}

// The signals are emitted by hand because the offscreen platform never pops a menu up. Each
// aboutToShow reports true and each aboutToHide reports false, in that order.
TEST_F(LinuxStatusBarTest, MenuOpenAndCloseReachTheObserver)
{
    auto item = makeItem();
    std::vector<bool> events;
    // The observer is set before the menu is built, and it still hears the menu that setMenu
    // creates afterwards.
    item->setMenuVisibilityObserver([&](bool open) { events.push_back(open); });
    item->setMenu({{.title = "Quit Lumenquill"}});
    emit item->menu().aboutToShow();
    emit item->menu().aboutToHide();
    EXPECT_EQ(events, (std::vector<bool>{true, false}));
}

// A validate callback runs each time the menu is about to show and sets the entry's enabled state,
// overriding the static enabled flag. Entries without one keep their flag.
TEST_F(LinuxStatusBarTest, EntriesWithAValidationAreEnabledAsTheMenuOpens)
{
    auto item = makeItem();
    bool panelsOpen = false;
    item->setMenu({{.title = "Close All Panels", .enabled = false, .validate = [&] { return panelsOpen; }},
                   {.title = "Quit Lumenquill"}});
    QAction* closeAll = item->menu().actions().at(0);
    EXPECT_FALSE(closeAll->isEnabled());
    // The value changes between openings, which shows the callback is run again on every
    // aboutToShow and not cached.
    panelsOpen = true;
    emit item->menu().aboutToShow();
    EXPECT_TRUE(closeAll->isEnabled());
    emit item->menu().aboutToHide();
    panelsOpen = false;
    emit item->menu().aboutToShow();
    EXPECT_FALSE(closeAll->isEnabled());
    // Quit has no validate callback and no enabled = false, so it stays enabled throughout.
    EXPECT_TRUE(item->menu().actions().at(1)->isEnabled());
}

// Even once visible, the offscreen tray reports no geometry, so buttonFrame() is nullopt rather
// than an empty rectangle.
TEST_F(LinuxStatusBarTest, OffscreenTrayHasNoFrame)
{
    auto item = makeItem();
    item->setVisible(true);
    EXPECT_EQ(item->buttonFrame(), std::nullopt);
}

TEST_F(LinuxStatusBarTest, ImagesComeFromAssetsSymbolsOrTheTitle)
{
    QTemporaryDir assets;
    QImage glow(16, 16, QImage::Format_ARGB32);
    glow.fill(Qt::black);
    // The file is a fully opaque black 16×16 PNG named after the asset, placed in the item's asset
    // directory.
    ASSERT_TRUE(glow.save(QDir(assets.path()).filePath("StatusBarIconGlow.png")));
    auto item = makeItem(assets.path());

    // The asset directory's PNG wins; the other pictures are the application's own artwork.
    EXPECT_TRUE(item->setAssetImage("StatusBarIconGlow"));
    // Alpha 255 at the centre means the solid file from the asset directory was used.
    EXPECT_EQ(qAlpha(centre(item->shownImage())), 255);
    EXPECT_FALSE(item->setAssetImage("NoSuchAsset"));
    // An item without an asset directory still resolves this name, so built-in artwork backs each
    // name the directory lacks. "StatusBarIcon" is absent from the temporary directory too.
    EXPECT_TRUE(makeItem()->setAssetImage("StatusBarIconGlow"));
    EXPECT_TRUE(item->setAssetImage("StatusBarIcon"));
    const QImage plain = item->shownImage();
    EXPECT_GT(qAlpha(plain.pixel(plain.width() / 2, plain.height() / 2)), 0) << "the quill crosses the middle";

    // An unknown symbol name reports false; "sparkles" resolves at 16 pixels.
    EXPECT_FALSE(item->setSymbolImage("no.such.symbol", "Lumenquill", 16));
    EXPECT_TRUE(item->setSymbolImage("sparkles", "Lumenquill", 16));
    EXPECT_FALSE(item->trayIcon().icon().isNull());

    // A title alone still produces a non-null tray icon, so text is rendered into the picture.
    item->setTitle("LQ");
    EXPECT_FALSE(item->trayIcon().icon().isNull());
    item->setToolTip("Lumenquill — ⌘1 Ask");
    EXPECT_EQ(item->trayIcon().toolTip(), "Lumenquill — ⌘1 Ask");
}

TEST_F(LinuxStatusBarTest, TintColoursTheTemplateAndAFadeBlendsOverItsDuration)
{
    QTemporaryDir assets;
    QImage square(16, 16, QImage::Format_ARGB32);
    square.fill(Qt::black);
    // An opaque black square makes the tint's effect easy to read at the centre.
    ASSERT_TRUE(square.save(QDir(assets.path()).filePath("StatusBarIcon.png")));
    auto item = makeItem(assets.path());
    ASSERT_TRUE(item->setAssetImage("StatusBarIcon"));

    // Components run from 0 to 1. Red 255 and blue 0 on a black source show the colour replaces
    // the glyph's colour and keeps its shape; multiplying black by red would stay black.
    item->setTint(TintColor{1, 0, 0, 1});
    EXPECT_EQ(qRed(centre(item->shownImage())), 255);
    EXPECT_EQ(qBlue(centre(item->shownImage())), 0);

    // Fading to an empty title picture: half-way the icon is half there, at the end gone.
    item->fadeNextImageChange(Duration(0.12));
    item->setTitle("");
    scheduler.advance(Duration(0.06));
    const int halfway = qAlpha(centre(item->shownImage()));
    EXPECT_GT(halfway, 40);
    EXPECT_LT(halfway, 215);
    scheduler.advance(Duration(0.1));
    EXPECT_EQ(qAlpha(centre(item->shownImage())), 0);

    // Only the next change fades.
    ASSERT_TRUE(item->setAssetImage("StatusBarIcon"));
    // No fade was requested for this change, so the solid icon is back at once, with no scheduler
    // advance.
    EXPECT_EQ(qAlpha(centre(item->shownImage())), 255);
}

// The icon on a light and on a dark panel, idle and busy (the accent tint): the glyph's solid
// pixels, laid over the tray's colour, differ from it in luminance by at least 40%; a change of
// the tray's colours colours it again; a tray asked to show before any picture shows once there is one.
TEST_F(LinuxStatusBarTest, TheGlyphStandsOutOnLightAndDarkTraysIdleAndBusy)
{
    // The background callback captures tray by reference, so reassigning tray later changes what
    // the bar reads the next time it asks.
    QColor tray(0xf2, 0xf2, 0xf2);
    LinuxStatusBar bar(scheduler, {}, [] { return true; }, TrayFacts{.background = [&] { return std::optional(tray); }});
    std::unique_ptr<LinuxStatusItem> item(static_cast<LinuxStatusItem*>(bar.createItem().release()));
    // setVisible comes before any picture. The tray icon stays hidden until setAssetImage supplies
    // one.
    item->setVisible(true);
    EXPECT_FALSE(item->trayIcon().isVisible()) << "no empty icon is shown";
    ASSERT_TRUE(item->setAssetImage("StatusBarIcon"));
    EXPECT_TRUE(item->trayIcon().isVisible());

    // In 0–255 terms this is 0.357×255≈91 (0x5b), 0.294×255≈75 (0x4b) and 0.91×255≈232 (0xe8).
    // That is exactly the "violet" tray below, so the busy glyph must still stand out on a tray of
    // its own accent colour.
    const TintColor accent{0.357, 0.294, 0.91, 1.0};
    // The glyph as the tray shows it: laid over the tray's colour.
    auto onTray = [&] {
        QImage shown(item->shownImage().size(), QImage::Format_ARGB32);
        shown.fill(tray);
        QPainter painter(&shown);
        painter.drawImage(0, 0, item->shownImage());
        return shown;
    };
    // The least luminance difference between the tray and the glyph's solid pixels there.
    auto contrast = [&] {
        const QImage glyph = item->shownImage().convertToFormat(QImage::Format_ARGB32);
        const QImage shown = onTray();
        double least = 1;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                if (qAlpha(glyph.pixel(x, y)) < 250) continue; // the glyph, not its smoothed edge
                least = std::min(least, std::abs(relativeLuminance(QColor(shown.pixel(x, y))) - relativeLuminance(tray)));
            }
        return least;
    };
    // The glyph's lightest solid pixel there.
    auto lightest = [&] {
        const QImage glyph = item->shownImage().convertToFormat(QImage::Format_ARGB32);
        const QImage shown = onTray();
        int most = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (qAlpha(glyph.pixel(x, y)) >= 250) most = std::max(most, qGray(shown.pixel(x, y)));
        return most;
    };
    // The trays run from white to black, with mid grey and the accent colour itself as the hardest
    // cases for a fixed glyph colour.
    const struct {
        const char* name;
        QColor tray;
    } trays[] = {
        {"light", QColor(0xf2, 0xf2, 0xf2)}, {"dark", QColor(0x1c, 0x1c, 0x1c)},  {"black", QColor(Qt::black)},
        {"mid grey", QColor(0x80, 0x80, 0x80)}, {"violet", QColor(0x5b, 0x4b, 0xe8)}, {"white", QColor(Qt::white)},
    };
    for (const auto& t : trays) {
        SCOPED_TRACE(t.name);
        tray = t.tray;
        for (const bool busy : {false, true}) {
            SCOPED_TRACE(busy ? "busy" : "idle");
            // nullopt clears the tint, which is the idle look; the accent is the busy look.
            item->setTint(busy ? std::optional<TintColor>(accent) : std::nullopt);
            EXPECT_GE(contrast(), 0.40);
        }
        // The glow a shortcut shows stands out the same way.
        item->setTint(std::nullopt);
        // The tint is cleared first so the glow is judged untinted. The plain icon is restored
        // afterwards so the next tray starts from it.
        ASSERT_TRUE(item->setAssetImage("StatusBarIconGlow"));
        EXPECT_GE(contrast(), 0.40);
        ASSERT_TRUE(item->setAssetImage("StatusBarIcon"));
    }

    // The desktop's colours change: the tray is asked again and the glyph follows.
    tray = QColor(Qt::white);
    // recolour() asks the tray again. On white, the lightest solid pixel must be below 80 on the
    // 0–255 grey scale, so the glyph turned dark.
    item->recolour();
    EXPECT_LT(lightest(), 80);
    tray = QColor(0x20, 0x20, 0x20);
    // Sending the palette-change event to the menu must recolour without an explicit call. On a
    // 0x20 grey tray the glyph turns light, above 200.
    QEvent change(QEvent::ApplicationPaletteChange);
    QCoreApplication::sendEvent(&item->menu(), &change);
    EXPECT_GT(lightest(), 200);
}

TEST_F(LinuxStatusBarTest, AMenuTheDesktopShowsForUsCarriesNoKeyHints)
{
    // menuTakesKeys answering false means the desktop draws the menu itself. The keys in the
    // entries then produce no tab labels, no QAction shortcuts and no QShortcut objects.
    LinuxStatusBar bar(scheduler, {}, [] { return true; }, TrayFacts{.menuTakesKeys = [] { return false; }});
    std::unique_ptr<LinuxStatusItem> item(static_cast<LinuxStatusItem*>(bar.createItem().release()));
    item->setMenu({{.title = "Settings…", .key = ",", .keyModifiers = 0x100}, {.title = "Quit Lumenquill", .key = "q", .keyModifiers = 0x100}});
    for (const QAction* action : item->menu().actions()) {
        EXPECT_FALSE(action->text().contains(QLatin1Char('\t'))) << action->text().toStdString();
        EXPECT_TRUE(action->shortcut().isEmpty());
    }
    // Checks that no QShortcut children were attached to the menu in place of the action
    // shortcuts.
    EXPECT_TRUE(item->menu().findChildren<QShortcut*>().isEmpty());
}

} // namespace
} // namespace lq
