#include "onboarding/NoticeWindows.h"
#include "platform/DesktopConventions.h"
#include "platform/VirtualKeys.h"

#include "app/ShortcutConfiguration.h"
#include "base/ManualScheduler.h"
#include "onboarding/HelpNoticeViews.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimFloatingPanels.h"
#include "platform/sim/SimScreens.h"
#include "support/ElementQueries.h"
#include "ui/ViewHost.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using Kind = NoticeWindows::Kind;

constexpr QRectF kVisibleFrame(0, 0, 1440, 875);

class NoticeWindowsTest : public ::testing::Test {
protected:
    NoticeWindowsTest()
    {
        desktop.screens().setScreens({Screen{QRectF(0, 0, 1440, 900), kVisibleFrame, 2.0, QStringLiteral("Built-in")}});
    }

    std::function<void()> countingHandler(int& calls)
    {
        return [&calls] { ++calls; };
    }
    /// Where a view of the shown notice lies on the screen.
    QPointF screenPointOf(Kind kind, const QString& identifier)
    {
        FloatingPanel* panel = notices.panel(kind);
        panel->content().update();
        const QPointF local = panel->content().centerOf(identifier);
        return {panel->frame().left() + local.x(), panel->frame().bottom() - local.y()};
    }
    std::optional<KeyEvent> press(std::uint16_t keyCode)
    {
        return panels.dispatchLocalKey(KeyEvent{EventType::keyDown, keyCode, 0});
    }

    ManualScheduler scheduler;
    SimDesktop desktop{scheduler};
    SimFloatingPanels panels{&desktop.screens()};
    bool anotherWindowKey = false;
    NoticeWindows notices{{.panels = panels,
                           .screens = desktop.screens(),
                           .scheduler = scheduler,
                           .shortcutInEffect = {},
                           .anotherWindowIsKey = [this] { return anotherWindowKey; },
                           .prepareHost = {}}};
};

TEST_F(NoticeWindowsTest, GeometryOfBothNotices)
{
    struct Case {
        Kind kind;
        std::optional<QRectF> visible;
        QPointF origin;
    };
    for (const Case& c : {Case{Kind::welcome, kVisibleFrame, {1060, 551}}, Case{Kind::visibility, kVisibleFrame, {1060, 531}},
                          Case{Kind::welcome, std::nullopt, {0, 0}}, Case{Kind::visibility, std::nullopt, {0, 0}}})
        EXPECT_EQ(NoticeWindows::panelOrigin(c.kind, c.visible), c.origin);
    EXPECT_EQ(NoticeWindows::panelSize(Kind::welcome), QSizeF(400, 344));
    EXPECT_EQ(NoticeWindows::panelSize(Kind::visibility), QSizeF(400, 364));

    EXPECT_EQ(NoticeHostingView::cardRect({400, 344}, false), QRectF(40, 64, 320, 240));
    EXPECT_EQ(NoticeHostingView::cardRect({400, 364}, true), QRectF(40, 40, 320, 260));
    EXPECT_EQ(NoticeWindows::cardFrame(QRectF(1060, 551, 400, 344)), QRectF(1100, 615, 320, 240));

    // Shown, the card's top-right corner lies 20 points in from the visible frame's.
    notices.showWelcomeNotice({});
    notices.showVisibilityNotice();
    for (Kind kind : {Kind::welcome, Kind::visibility}) {
        const FloatingPanel* panel = notices.panel(kind);
        ASSERT_TRUE(panel && panel->isVisible());
        EXPECT_FALSE(panel->isKey());
        EXPECT_FALSE(panel->inputRegion()); // the whole window takes the mouse
        // What a desktop without a compositor shows: the card alone, as it is laid out.
        const std::optional<QRectF> drawn = const_cast<FloatingPanel*>(panel)->content().frameOf(QStringLiteral("noticeSurface"));
        ASSERT_TRUE(drawn.has_value());
        EXPECT_EQ(panel->visibleOutline(),
                  (PanelOutline{QRectF(drawn->left(), panel->frame().height() - drawn->bottom(), drawn->width(), drawn->height()),
                                NoticeHostingView::cornerRadius}));
        EXPECT_LE(drawn->height(), NoticeHostingView::cardRect(panel->frame().size(), true).height());
        const QRectF card = NoticeWindows::cardFrame(panel->frame());
        // (AppKit space: the card's top edge is the rectangle's maximum y.)
        EXPECT_EQ(QPointF(card.right(), card.bottom()), QPointF(1420, 855)) << int(kind);
    }
    EXPECT_FALSE(panels.anyMadeKey);
}

TEST_F(NoticeWindowsTest, ShowingTwiceKeepsTheFirstAndTheHandlerRunsOnce)
{
    int first = 0, second = 0;
    notices.showWelcomeNotice(countingHandler(first));
    FloatingPanel* shown = notices.panel(Kind::welcome);
    notices.showWelcomeNotice(countingHandler(second));
    EXPECT_EQ(notices.panel(Kind::welcome), shown);
    EXPECT_EQ(panels.created, 1);

    notices.dismissWelcomeNotice();
    notices.dismissWelcomeNotice();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_FALSE(notices.panel(Kind::welcome));
    notices.dismissVisibilityNotice(); // never shown: harmless

    // A later showing is a new panel with its own handler.
    notices.showWelcomeNotice(countingHandler(second));
    EXPECT_EQ(panels.created, 2);
    notices.dismissWelcomeNotice();
    EXPECT_EQ(second, 1);
}

TEST_F(NoticeWindowsTest, EachNoticeClosesItselfAfterFifteenSeconds)
{
    int dismissed = 0;
    notices.showWelcomeNotice(countingHandler(dismissed));
    scheduler.advance(Duration{5});
    notices.showVisibilityNotice();
    scheduler.advance(Duration{9.99});
    EXPECT_TRUE(notices.panel(Kind::welcome));
    EXPECT_EQ(notices.shownCards().size(), 2u); // what answer cards keep clear of
    scheduler.advance(Duration{0.02});
    EXPECT_FALSE(notices.panel(Kind::welcome));
    EXPECT_EQ(dismissed, 1);
    ASSERT_TRUE(notices.panel(Kind::visibility));
    EXPECT_EQ(notices.shownCards(), std::vector<QRectF>{NoticeWindows::cardFrame(notices.panel(Kind::visibility)->frame())});
    scheduler.advance(Duration{5});
    EXPECT_FALSE(notices.panel(Kind::visibility));
    EXPECT_TRUE(notices.shownCards().empty());
    scheduler.runUntilIdle();
    EXPECT_TRUE(panels.panels().empty()); // released a turn after closing
}

TEST_F(NoticeWindowsTest, EscapeClosesOnlyWhileNoOtherWindowOfOursIsKey)
{
    int dismissed = 0;
    notices.showWelcomeNotice(countingHandler(dismissed));
    notices.showVisibilityNotice();

    // Another key, then an Escape meant for another window of ours: both pass on.
    EXPECT_TRUE(press(0));
    anotherWindowKey = true;
    EXPECT_TRUE(press(VirtualKey::escape));
    EXPECT_TRUE(notices.panel(Kind::welcome));
    EXPECT_TRUE(notices.panel(Kind::visibility));

    // With none key, Escape closes a notice and is swallowed.
    anotherWindowKey = false;
    EXPECT_FALSE(press(VirtualKey::escape));
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(notices.panel(Kind::welcome));
    EXPECT_FALSE(press(VirtualKey::escape));
    EXPECT_FALSE(notices.panel(Kind::visibility));
    // Closed notices take no keys any more.
    EXPECT_TRUE(press(VirtualKey::escape));
}

TEST_F(NoticeWindowsTest, APressOutsideTheCardClosesTheNoticeAndOneOnItDoesNot)
{
    int dismissed = 0;
    notices.showWelcomeNotice(countingHandler(dismissed));
    const QRectF frame = notices.panel(Kind::welcome)->frame();

    // On the card's padding, near its top-left corner: nothing closes.
    const QPointF onCard(frame.left() + 45, frame.top() + 299);
    panels.click(onCard);
    EXPECT_TRUE(notices.panel(Kind::welcome));
    // Beside every panel of ours: another application's window, which our monitors never see.
    panels.click(QPointF(200, 200));
    EXPECT_TRUE(notices.panel(Kind::welcome));

    // In the bottom margin: the margin catcher takes the press (no window drag), and it closes.
    const QPointF inMargin(frame.left() + 200, frame.top() + 20);
    const SimFloatingPanels::Press press = panels.drag(inMargin, inMargin + QPointF(30, -30));
    EXPECT_FALSE(notices.panel(Kind::welcome));
    EXPECT_EQ(dismissed, 1);
    if (press.panel) {
        EXPECT_EQ(press.panel->frame(), frame) << "a press in the margin never drags the window";
    }

    // "Got it" closes through the card's own button.
    notices.showVisibilityNotice();
    const QPointF button = screenPointOf(Kind::visibility, QStringLiteral("gotIt"));
    ASSERT_TRUE(NoticeWindows::cardFrame(notices.panel(Kind::visibility)->frame()).contains(button));
    panels.click(button);
    EXPECT_FALSE(notices.panel(Kind::visibility));
}

TEST_F(NoticeWindowsTest, TheMarginCatcherTakesPressesOnlyOutsideTheCard)
{
    notices.showWelcomeNotice({});
    ui::ViewHost& host = notices.panel(Kind::welcome)->content();
    host.update();
    // Outside the card a press is taken (so it never drags the window); on the card's plain
    // background it is not (the window moves by its background).
    EXPECT_TRUE(host.hasControlAt(QPointF(10, 10)));
    EXPECT_TRUE(host.hasControlAt(QPointF(200, 330)));
    EXPECT_FALSE(host.hasControlAt(QPointF(50, 50)));
}

// On a desktop that gives programs no global shortcuts the welcome card names the commands to
// bind in the desktop's keyboard settings, not keys that would do nothing.
TEST_F(NoticeWindowsTest, WithoutGlobalShortcutsTheWelcomeCardNamesTheTriggerCommands)
{
    // Only Linux desktops lack them: the card in the Linux desktop's words (no macOS tip).
    DesktopConventions::install(DesktopConventions::linuxDesktop());
    struct Restore {
        ~Restore() { DesktopConventions::install(DesktopConventions::macOS()); }
    } restore;
    NoticeWindows withCommands{{.panels = panels,
                                .screens = desktop.screens(),
                                .scheduler = scheduler,
                                .shortcutInEffect = {},
                                .anotherWindowIsKey = [] { return false; },
                                .prepareHost = {},
                                .offersTriggerCommands = true}};
    withCommands.showWelcomeNotice({});
    ui::ViewHost& card = withCommands.panel(Kind::welcome)->content();
    card.update();
    QStringList labels;
    collectTexts(*card.rootElement(), labels);
    for (const char* action : {"ask", "explain", "transcribe"})
        EXPECT_TRUE(labels.contains(QStringLiteral("lumenquill --trigger ") + QLatin1String(action))) << labels.join(u'|').toStdString();
    EXPECT_FALSE(labels.contains(QStringLiteral("⌘2")));
    // The commands fit the card as the keys do: its button stays inside it.
    const auto button = card.frameOf(QStringLiteral("gotIt"));
    ASSERT_TRUE(button.has_value());
    EXPECT_LE(button->bottom(), NoticeHostingView::topMargin + NoticeWindows::cardSize(Kind::welcome).height());
    EXPECT_TRUE(card.cutTexts().empty()) << card.cutTexts().front().text.toStdString();
}

TEST_F(NoticeWindowsTest, ShortcutsComeFromTheConfigurationOrTheDefaults)
{
    const NoticeShortcuts defaults = NoticeShortcuts::read({});
    EXPECT_EQ(defaults.ask, QStringLiteral("⌘1"));
    EXPECT_EQ(defaults.explain, QStringLiteral("⌘2"));
    EXPECT_EQ(defaults.transcribe, QStringLiteral("⌘3"));
    const ShortcutMap configured{{ShortcutAction::explainSelection, Shortcut{200, Shortcut::kCommand | Shortcut::kShift}}};
    const NoticeShortcuts custom =
        NoticeShortcuts::read([&](ShortcutAction action) { return shortcutInEffect(configured, action); });
    EXPECT_EQ(custom.explain, QStringLiteral("⇧⌘?"));
    EXPECT_EQ(custom.ask, QStringLiteral("⌘1"));
}

} // namespace
} // namespace lq
