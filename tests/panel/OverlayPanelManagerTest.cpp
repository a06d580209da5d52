// The owner of all open panels, in virtual time on the simulated window server: eviction at the
// seventeenth session, the order of sessions as panels become key, which panel Escape closes and
// which modifiers it ignores, closing everything, the recording session, keyboard focus, and the
// panels' actions reaching the manager's callbacks.

#include "PanelFixture.h"

#include "panel/OverlayPanelManager.h"
#include "platform/KeyboardEvents.h"
#include "platform/VirtualKeys.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using paneltest::PanelFixture;

// Each test gets its own manager built from the fixture's services, and every panel it opens stays
// in virtual time on the simulated window server.
class OverlayPanelManagerTest : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override { motion.setReduceMotion(true); }
    // With true, closeAll also closes pinned and recording sessions, as the close-all test shows,
    // so no panel outlives a test.
    void TearDown() override { manager->closeAll(true); }

    // The mouse is moved before the session is created because a panel with no anchor is placed
    // beside the mouse. With show false the session is registered but its panel is never shown; it
    // still counts for eviction and for Escape.
    std::shared_ptr<OverlaySession> open(bool show = true, QPointF mouse = {300, 600})
    {
        desktop.screens().setMouseLocation(mouse);
        auto s = manager->createSession(ViewMode::transcribe, std::nullopt, std::nullopt, std::nullopt);
        if (show) s->controller->showLoading(std::nullopt, ViewMode::transcribe);
        return s;
    }
    static OverlayPanelController& ctl(const std::shared_ptr<OverlaySession>& s)
    {
        return OverlayPanelManager::controllerOf(*s);
    }
    // Returns the event when the panels let it pass and nothing when it was swallowed, so
    // EXPECT_FALSE means a panel handled the key.
    std::optional<KeyEvent> press(std::uint16_t key, std::uint64_t flags)
    {
        return panels.dispatchLocalKey(KeyEvent{EventType::keyDown, key, flags});
    }

    std::shared_ptr<OverlayPanelManager> manager = OverlayPanelManager::create(services);
};

// Sixteen sessions fill the manager and the seventeenth forces one eviction. Session 0 is
// recording and session 1 is pinned, so session 2 is the oldest that may go, and the count stays
// at 16.
TEST_F(OverlayPanelManagerTest, TheSeventeenthSessionEvictsTheOldestUnpinnedOneThenTheOldestPinned)
{
    std::vector<std::shared_ptr<OverlaySession>> sessions;
    for (int k = 0; k < 16; ++k) sessions.push_back(open(false));
    manager->setRecordingSession(sessions[0]);
    ctl(sessions[1]).cardActions().togglePin();
    auto extra = open(false);
    EXPECT_TRUE(manager->isOpen(*sessions[0])) << "the recording session stays";
    EXPECT_TRUE(manager->isOpen(*sessions[1])) << "pinned";
    EXPECT_FALSE(manager->isOpen(*sessions[2]));
    EXPECT_EQ(manager->sessionOrder().size(), 16u);

    // Every other panel pinned: the oldest pinned one that is not recording goes.
    for (const auto& s : sessions)
        if (manager->isOpen(*s) && !ctl(s).viewModel().isPinned()) ctl(s).cardActions().togglePin();
    // Now all sixteen open sessions are pinned, including the recording one. The next open must
    // therefore evict a pinned session, and session 0 is spared for recording, so session 1 goes.
    ctl(extra).cardActions().togglePin();
    open(false);
    EXPECT_TRUE(manager->isOpen(*sessions[0]));
    EXPECT_FALSE(manager->isOpen(*sessions[1]));
}

TEST_F(OverlayPanelManagerTest, APanelThatBecomesKeyBecomesTheNewest)
{
    auto older = open();
    auto newer = open(true, {300, 200});
    // Making a panel key reorders the sessions only after the scheduler runs, so the first check
    // still finds the newer session last.
    ctl(older).panel()->makeKey();
    EXPECT_EQ(manager->sessionOrder().back(), newer->id) << "one main-loop turn later";
    scheduler.runUntilIdle();
    EXPECT_EQ(manager->sessionOrder().back(), older->id);
    // Only the newest session may take key focus, and an id that no session has is refused.
    EXPECT_TRUE(manager->mayTakeKeyFocus(older->id));
    EXPECT_FALSE(manager->mayTakeKeyFocus(newer->id));
    EXPECT_FALSE(manager->mayTakeKeyFocus(QStringLiteral("unknown")));

    // Evicted last.
    for (int k = 0; k < 15; ++k) open(false);
    EXPECT_FALSE(manager->isOpen(*newer));
    EXPECT_TRUE(manager->isOpen(*older));
}

TEST_F(OverlayPanelManagerTest, EscapeClosesTheCardUnderTheMouseElseTheKeyPanelElseTheNewestUnpinned)
{
    auto a = open(true, {300, 600});
    auto b = open(true, {300, 200});
    auto hidden = open(false);
    const QRectF aCard = *ctl(a).visibleCardFrame();

    desktop.screens().setMouseLocation(aCard.center());
    EXPECT_FALSE(press(53, 0x100)) << "swallowed, device-dependent bits aside";
    EXPECT_FALSE(manager->isOpen(*a)) << "the older panel under the mouse";
    EXPECT_TRUE(manager->isOpen(*b));

    // The mouse is moved to empty space so that no card lies under it. It is set again after c
    // opens because open moves the mouse to c's spot.
    desktop.screens().setMouseLocation({1400, 850});
    auto c = open(true, {900, 600});
    desktop.screens().setMouseLocation({1400, 850});
    // With nothing under the mouse, the key panel b is closed even though c is newer.
    ctl(b).panel()->makeKey();
    EXPECT_FALSE(press(VirtualKey::escape, 0));
    EXPECT_FALSE(manager->isOpen(*b)) << "the key panel";
    EXPECT_TRUE(manager->isOpen(*c));

    // Once c is pinned and b is gone, the choice falls to the newest unpinned session, which is
    // the panel that was never shown.
    ctl(c).cardActions().togglePin();
    EXPECT_FALSE(press(VirtualKey::escape, 0));
    EXPECT_FALSE(manager->isOpen(*hidden)) << "the newest unpinned, hidden or not";
    EXPECT_TRUE(manager->isOpen(*c));

    EXPECT_TRUE(press(VirtualKey::escape, 0)) << "only a pinned panel left, not under the mouse nor key";
    EXPECT_TRUE(press(12, 0)) << "other keys pass";
}

TEST_F(OverlayPanelManagerTest, EscapeClosesTheErrorCardUnderTheMouseByTheMouseInRectangleRule)
{
    // The card as the user sees it: its top and left edges belong to it, its bottom and right
    // edges to what lies beyond.
    struct Case {
        const char* where;
        // The coordinates grow upward, so r.bottom(), the largest y, is the card's visible top
        // edge and r.top() is its visible bottom edge.
        QPointF (*point)(const QRectF&);
        bool closesIt;
    } cases[] = {
        {"top edge", [](const QRectF& r) { return QPointF(r.center().x(), r.bottom()); }, true},
        {"left edge", [](const QRectF& r) { return QPointF(r.left(), r.center().y()); }, true},
        {"bottom edge", [](const QRectF& r) { return QPointF(r.center().x(), r.top()); }, false},
        {"right edge", [](const QRectF& r) { return QPointF(r.right(), r.center().y()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        auto error = open(true, {300, 600});
        ctl(error).showError(QStringLiteral("No content found. Try selecting text or wait for the page to load."),
                             false, ViewMode::explain, ErrorKind::plain);
        auto newer = open(true, {900, 300}); // the newest: what Escape closes when no card is under the mouse
        desktop.screens().setMouseLocation(c.point(*ctl(error).visibleCardFrame()));
        EXPECT_FALSE(press(VirtualKey::escape, 0));
        // When the edge point counts as inside the card, the error card closes; otherwise Escape
        // falls through and closes the newer panel.
        EXPECT_EQ(manager->isOpen(*error), !c.closesIt);
        EXPECT_EQ(manager->isOpen(*newer), c.closesIt);
        // Each case starts from an empty manager.
        manager->closeAll(true);
    }
}

TEST_F(OverlayPanelManagerTest, EscapeWithModifiersPassesAndOptionEscapeClosesTheUnpinned)
{
    using namespace EventFlags;
    auto panel = open();
    // Each modifier, and Option together with Shift, lets Escape pass and leaves the panel open.
    for (std::uint64_t flags : {maskShift, maskCommand, maskControl, maskAlphaShift, maskSecondaryFn,
                                maskAlternate | maskShift}) {
        SCOPED_TRACE(flags);
        EXPECT_TRUE(press(53, flags));
        EXPECT_TRUE(manager->isOpen(*panel));
    }

    ctl(panel).cardActions().togglePin();
    auto recording = open();
    manager->setRecordingSession(recording);
    // Option-Escape skips pinned and recording sessions. Here they are the only ones, so the key
    // passes.
    EXPECT_TRUE(press(53, maskAlternate)) << "nothing to close: the key passes";
    EXPECT_EQ(manager->sessionOrder().size(), 2u);

    auto x = open();
    auto y = open();
    // Each dismissal resets its card: the order of the resets is the order of closing.
    QStringList closedOrder;
    std::vector<Subscription> watches;
    for (const auto& s : {x, y})
        watches.push_back(ctl(s).viewModel().observe([&closedOrder, id = s->id](CardField f) {
            if (f == CardField::state) closedOrder << id;
        }));
    // An extra flag bit beside Option still counts as Option-Escape. It closes x and y but leaves
    // the pinned and recording panels open.
    EXPECT_FALSE(press(53, maskAlternate | 0x20));
    EXPECT_FALSE(manager->isOpen(*x));
    EXPECT_FALSE(manager->isOpen(*y));
    EXPECT_TRUE(manager->isOpen(*panel));
    EXPECT_TRUE(manager->isOpen(*recording));
    EXPECT_EQ(closedOrder, QStringList({y->id, x->id})) << "newest first";
}

TEST_F(OverlayPanelManagerTest, CloseAllNewestFirstAndTheRecordingSessionIsClearedBeforeItsCallback)
{
    std::vector<std::shared_ptr<OverlaySession>> sessions{open(), open(), open()};
    manager->setRecordingSession(sessions[0]);
    ctl(sessions[1]).cardActions().togglePin();
    int dismissedCalls = 0;
    bool clearedFirst = false;
    manager->onRecordingSessionDismissed = [&] {
        ++dismissedCalls;
        clearedFirst = manager->recordingSession() == nullptr;
    };
    // Each session gets a stream task that finishes at once, so the test can check that closing
    // clears it.
    for (const auto& s : sessions) s->streamTask.emplace([]() -> Task<void> { co_return; }());

    // Without force, closing skips the recording session and the pinned one, so only sessions[2]
    // closes.
    EXPECT_EQ(manager->closeAll(false), 1);
    EXPECT_EQ(manager->sessionOrder().size(), 2u);
    EXPECT_EQ(manager->closeAll(true), 2);
    EXPECT_EQ(dismissedCalls, 1);
    // Inside onRecordingSessionDismissed the manager already reports no recording session.
    EXPECT_TRUE(clearedFirst);
    EXPECT_FALSE(manager->hasSessions());
    for (const auto& s : sessions) {
        EXPECT_FALSE(s->streamTask.has_value());
        EXPECT_FALSE(ctl(s).panel()->isVisible());
        EXPECT_TRUE(ctl(s).viewModel().state().isIdle()) << "reset";
    }

    // Closing a session no longer registered still dismisses its panel.
    auto stray = open();
    // The first close unregisters the session. Showing the panel again and closing a second time
    // checks that a session the manager no longer tracks still has its panel hidden.
    manager->closeSession(stray);
    stray->controller->showLoading(std::nullopt, ViewMode::explain);
    manager->closeSession(stray);
    EXPECT_FALSE(ctl(stray).panel()->isVisible());
}

TEST_F(OverlayPanelManagerTest, PanelActionsReachTheManagersCallbacksWhileBothExist)
{
    auto s = open();
    QStringList heard;
    ctl(s).cardActions().fetchDetail(); // no callback yet: nothing
    // The callback compares its argument with s to check that the manager passes on the very
    // session whose panel asked.
    manager->onFetchDetail = [&](const std::shared_ptr<OverlaySession>& t) { heard << (t == s ? QStringLiteral("detail same") : QStringLiteral("detail other")); };
    manager->onPaste = [&](const std::shared_ptr<OverlaySession>&, const QString& text) { heard << QStringLiteral("paste ") + text; };
    manager->onAskFollowup = [&](const std::shared_ptr<OverlaySession>&, const QString& text) { heard << QStringLiteral("ask ") + text; };
    ctl(s).cardActions().fetchDetail();
    ctl(s).cardActions().paste(QStringLiteral("t"));
    ctl(s).cardActions().askFollowup(QStringLiteral("q"));
    EXPECT_EQ(heard, QStringList({QStringLiteral("detail same"), QStringLiteral("paste t"), QStringLiteral("ask q")}));

    ctl(s).cardActions().dismiss();
    EXPECT_FALSE(manager->isOpen(*s));

    // Once the manager is gone the panel's requests do nothing.
    auto orphan = open();
    // The controller reference stays valid after the manager is reset because the orphan session
    // is still held here.
    auto& c = ctl(orphan);
    manager->closeAll(true);
    manager.reset();
    c.cardActions().fetchDetail();
    EXPECT_FALSE(c.onRequestKeyFocus());
    EXPECT_EQ(heard.size(), 3u);
    // A new manager is created because TearDown calls closeAll on it.
    manager = OverlayPanelManager::create(services);
}

} // namespace
} // namespace lq
