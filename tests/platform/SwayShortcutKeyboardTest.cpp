// Global shortcuts on sway through its IPC, against a stand-in for sway on a socket of its own
// (a thread that speaks the i3 protocol): combinations bound and unbound as sway commands, the
// binding events turned into the tap's key-down and key-up, refusals (sway's and the user's own
// configuration) reported as conflicts, nothing left bound on exit, and a compositor restart.

#include "base/ManualScheduler.h"
#include "platform/VirtualKeys.h"
#include "platform/linux/wayland/SwayIpc.h"
#include "platform/linux/wayland/SwayShortcutKeyboard.h"
#include "support/FakeSway.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lq {
namespace {

template <typename F>
bool processUntil(F done)
{
    QDeadlineTimer limit(5000);
    while (!done() && !limit.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class SwayShortcutKeyboardTest : public ::testing::Test {
protected:
    QString socketPath() const { return dir.filePath(QStringLiteral("sway-ipc.sock")); }
    std::unique_ptr<SwayShortcutKeyboard> makeKeyboard()
    {
        auto keyboard = std::make_unique<SwayShortcutKeyboard>(inner, scheduler, socketPath());
        tap = keyboard->createTap(EventTapLocation::hid, EventTapOptions::defaultTap,
                                  eventMaskBit(EventType::keyDown) | eventMaskBit(EventType::keyUp),
                                  [this](EventType type, const KeyEvent& event) {
                                      seen.push_back({type, event.keyCode, event.flags});
                                      return std::nullopt;
                                  });
        return keyboard;
    }

    struct Seen {
        EventType type;
        std::uint16_t keyCode;
        std::uint64_t flags;
    };

    QTemporaryDir dir;
    testing::FakeSway sway{socketPath()};
    testing::QuietKeyboard inner;
    ManualScheduler scheduler;
    std::unique_ptr<EventTap> tap;
    std::vector<Seen> seen;
};

TEST_F(SwayShortcutKeyboardTest, ABoundCombinationFiresAsAPressAndReleaseAndIsUnboundWhenGivenBackOrOnExit)
{
    auto keyboard = makeKeyboard();
    ASSERT_TRUE(keyboard->isConnected());
    ASSERT_TRUE(keyboard->grabKey(VirtualKey::digit2, EventFlags::maskCommand));
    ASSERT_TRUE(keyboard->grabKey(VirtualKey::space, EventFlags::maskCommand | EventFlags::maskShift));
    EXPECT_TRUE(sway.commands().contains(QStringLiteral("bindsym Mod4+2 nop lumenquill Mod4+2")));
    EXPECT_TRUE(sway.commands().contains(QStringLiteral("bindsym Mod4+Shift+space nop lumenquill Mod4+Shift+space")));

    sway.runBinding(QStringLiteral("nop lumenquill Mod4+2"));
    sway.runBinding(QStringLiteral("exec foot")); // the user's own binding: not ours
    ASSERT_TRUE(processUntil([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, EventType::keyDown);
    EXPECT_EQ(seen[1].type, EventType::keyUp);
    for (const Seen& event : seen) {
        EXPECT_EQ(event.keyCode, VirtualKey::digit2);
        EXPECT_EQ(event.flags, EventFlags::maskCommand);
    }

    // The user picks another key: the old combination goes, and its event no longer fires.
    keyboard->ungrabKey(VirtualKey::digit2, EventFlags::maskCommand);
    EXPECT_TRUE(sway.commands().contains(QStringLiteral("unbindsym Mod4+2")));
    seen.clear();
    sway.runBinding(QStringLiteral("nop lumenquill Mod4+2"));
    sway.runBinding(QStringLiteral("nop lumenquill Mod4+Shift+space")); // events come in order
    ASSERT_TRUE(processUntil([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].keyCode, VirtualKey::space);

    // Two holders of one combination: it stays bound until both have given it back.
    ASSERT_TRUE(keyboard->grabKey(VirtualKey::escape, 0));
    ASSERT_TRUE(keyboard->grabKey(VirtualKey::escape, 0));
    keyboard->ungrabKey(VirtualKey::escape, 0);
    EXPECT_FALSE(sway.commands().contains(QStringLiteral("unbindsym Escape")));
    keyboard->ungrabKey(VirtualKey::escape, 0);
    EXPECT_TRUE(sway.commands().contains(QStringLiteral("unbindsym Escape")));

    keyboard.reset();
    EXPECT_EQ(sway.commands().last(), QStringLiteral("unbindsym Mod4+Shift+space"));
}

TEST_F(SwayShortcutKeyboardTest, ACombinationSwayRefusesOrTheUsersConfigurationBindsIsAConflict)
{
    sway.setConfig(QStringLiteral("set $mod Mod4\nbindsym $mod+Return exec foot\nbindsym --no-repeat Super+Shift+q kill\n"
                                  "mode \"resize\" {\n  bindsym $mod+3 resize grow width 10px\n}\n"));
    auto keyboard = makeKeyboard();
    EXPECT_FALSE(keyboard->grabKey(VirtualKey::returnKey, EventFlags::maskCommand));
    EXPECT_FALSE(keyboard->grabKey(VirtualKey::q, EventFlags::maskCommand | EventFlags::maskShift));
    // Bound only in another mode: free in the default one.
    EXPECT_TRUE(keyboard->grabKey(VirtualKey::digit3, EventFlags::maskCommand));
    sway.refuse(QStringLiteral("Mod4+4"));
    EXPECT_FALSE(keyboard->grabKey(VirtualKey::digit4, EventFlags::maskCommand));
    EXPECT_EQ(keyboard->boundNow(), std::vector<QString>{QStringLiteral("Mod4+3")});
}

TEST_F(SwayShortcutKeyboardTest, AfterACompositorRestartTheCombinationsAreBoundAgain)
{
    auto keyboard = makeKeyboard();
    ASSERT_TRUE(keyboard->grabKey(VirtualKey::digit2, EventFlags::maskCommand));
    sway.stop();
    ASSERT_TRUE(processUntil([&] { return !keyboard->isConnected(); }));
    // While sway is away a new combination is refused (and tried again by the tap later).
    EXPECT_FALSE(keyboard->grabKey(VirtualKey::digit3, EventFlags::maskCommand));
    scheduler.advance(SwayShortcutKeyboard::retryInterval);
    EXPECT_FALSE(keyboard->isConnected());

    sway.start();
    scheduler.advance(SwayShortcutKeyboard::retryInterval);
    ASSERT_TRUE(keyboard->isConnected());
    EXPECT_TRUE(sway.commands().contains(QStringLiteral("bindsym Mod4+2 nop lumenquill Mod4+2")));
    ASSERT_TRUE(processUntil([&] { return sway.hasSubscriber(); }));
    sway.runBinding(QStringLiteral("nop lumenquill Mod4+2"));
    ASSERT_TRUE(processUntil([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen[0].keyCode, VirtualKey::digit2);
}

TEST(SwayChords, NamesAndNormalForms)
{
    EXPECT_EQ(SwayShortcutKeyboard::chordFor(VirtualKey::digit2, EventFlags::maskCommand), QStringLiteral("Mod4+2"));
    EXPECT_EQ(SwayShortcutKeyboard::chordFor(VirtualKey::escape, 0), QStringLiteral("Escape"));
    EXPECT_EQ(SwayShortcutKeyboard::chordFor(VirtualKey::a, EventFlags::maskControl | EventFlags::maskAlternate),
              QStringLiteral("Ctrl+Mod1+a"));
    EXPECT_EQ(SwayShortcutKeyboard::normalizedChord(QStringLiteral("Shift+Super+Q")),
              SwayShortcutKeyboard::normalizedChord(QStringLiteral("Mod4+shift+q")));
    EXPECT_EQ(SwayShortcutKeyboard::normalizedChord(QStringLiteral("Ctrl+Alt+x")),
              SwayShortcutKeyboard::normalizedChord(QStringLiteral("Mod1+Control+x")));
}

} // namespace
} // namespace lq
