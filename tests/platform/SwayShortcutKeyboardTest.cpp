// Global shortcuts on sway through its IPC, against a stand-in for sway on a socket of its own
// (a thread that speaks the i3 protocol): combinations bound and unbound as sway commands, the
// binding events turned into the tap's key-down and key-up, refusals (sway's and the user's own
// configuration) reported as conflicts through the grab observer, nothing left bound on exit, a
// compositor restart, and a hung compositor that never holds up the main thread.

#include "base/ManualScheduler.h"
#include "platform/VirtualKeys.h"
#include "platform/linux/wayland/SwayIpc.h"
#include "platform/linux/wayland/SwayShortcutKeyboard.h"
#include "support/FakeSway.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lq {
namespace {

// Events arrive from the event stream's thread: the main thread's work runs until they are in.
template <typename F>
bool runMainThreadUntil(ManualScheduler& scheduler, F done)
{
    QDeadlineTimer limit(5000);
    while (!done() && !limit.hasExpired()) {
        scheduler.runUntilIdle();
        QThread::msleep(5);
    }
    return done();
}

class SwayShortcutKeyboardTest : public ::testing::Test {
protected:
    QString socketPath() const { return dir.filePath(QStringLiteral("sway-ipc.sock")); }
    std::unique_ptr<SwayShortcutKeyboard> makeKeyboard()
    {
        return makeKeyboard(socketPath());
    }
    std::unique_ptr<SwayShortcutKeyboard> makeKeyboard(const QString& path)
    {
        auto keyboard = std::make_unique<SwayShortcutKeyboard>(inner, scheduler, path);
        keyboard->observeGrabs({.onRefused = [this](std::uint16_t keyCode, std::uint64_t, const QString& reason) {
                                    refusals.push_back({keyCode, reason});
                                },
                                .onMoved = {}});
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
    std::vector<std::pair<std::uint16_t, QString>> refusals;
};

TEST_F(SwayShortcutKeyboardTest, ABoundCombinationFiresAsAPressAndReleaseAndIsUnboundWhenGivenBackOrOnExit)
{
    auto keyboard = makeKeyboard();
    ASSERT_TRUE(keyboard->grabKey(VirtualKey::digit2, EventFlags::maskCommand));
    ASSERT_TRUE(keyboard->grabKey(VirtualKey::space, EventFlags::maskCommand | EventFlags::maskShift));
    scheduler.runUntilIdle();
    ASSERT_TRUE(keyboard->isConnected());
    EXPECT_TRUE(refusals.empty());
    EXPECT_TRUE(sway.commands().contains(QStringLiteral("bindsym Mod4+2 nop lumenquill Mod4+2")));
    EXPECT_TRUE(sway.commands().contains(QStringLiteral("bindsym Mod4+Shift+space nop lumenquill Mod4+Shift+space")));

    sway.runBinding(QStringLiteral("nop lumenquill Mod4+2"));
    sway.runBinding(QStringLiteral("exec foot")); // the user's own binding: not ours
    ASSERT_TRUE(runMainThreadUntil(scheduler, [&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, EventType::keyDown);
    EXPECT_EQ(seen[1].type, EventType::keyUp);
    for (const Seen& event : seen) {
        EXPECT_EQ(event.keyCode, VirtualKey::digit2);
        EXPECT_EQ(event.flags, EventFlags::maskCommand);
    }

    // The user picks another key: the old combination goes. A press sway took under it just
    // before it let go (its event comes after the unbind) was the user's, and still arrives.
    keyboard->ungrabKey(VirtualKey::digit2, EventFlags::maskCommand);
    scheduler.runUntilIdle();
    EXPECT_TRUE(sway.commands().contains(QStringLiteral("unbindsym Mod4+2")));
    seen.clear();
    sway.runBinding(QStringLiteral("nop lumenquill Mod4+2"));
    sway.runBinding(QStringLiteral("nop lumenquill Mod4+Shift+space")); // events come in order
    sway.runBinding(QStringLiteral("nop lumenquill Mod4+3"));           // never ours
    ASSERT_TRUE(runMainThreadUntil(scheduler, [&] { return seen.size() >= 4; }));
    scheduler.runUntilIdle();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].keyCode, VirtualKey::digit2);
    EXPECT_EQ(seen[2].keyCode, VirtualKey::space);

    // Two holders of one combination: it stays bound until both have given it back.
    ASSERT_TRUE(keyboard->grabKey(VirtualKey::escape, 0));
    ASSERT_TRUE(keyboard->grabKey(VirtualKey::escape, 0));
    keyboard->ungrabKey(VirtualKey::escape, 0);
    scheduler.runUntilIdle();
    EXPECT_FALSE(sway.commands().contains(QStringLiteral("unbindsym Escape")));
    keyboard->ungrabKey(VirtualKey::escape, 0);
    scheduler.runUntilIdle();
    EXPECT_TRUE(sway.commands().contains(QStringLiteral("unbindsym Escape")));

    keyboard.reset();
    EXPECT_EQ(sway.commands().last(), QStringLiteral("unbindsym Mod4+Shift+space"));
}

TEST_F(SwayShortcutKeyboardTest, ACombinationSwayRefusesOrTheUsersConfigurationBindsIsAConflict)
{
    sway.setConfig(QStringLiteral("set $mod Mod4\nbindsym $mod+Return exec foot\nbindsym --no-repeat Super+Shift+q kill\n"
                                  "mode \"resize\" {\n  bindsym $mod+3 resize grow width 10px\n}\n"));
    auto keyboard = makeKeyboard();
    sway.refuse(QStringLiteral("Mod4+4"));
    for (std::uint16_t key : {VirtualKey::returnKey, VirtualKey::q, VirtualKey::digit3, VirtualKey::digit4}) {
        const std::uint64_t flags = key == VirtualKey::q ? EventFlags::maskCommand | EventFlags::maskShift : EventFlags::maskCommand;
        EXPECT_TRUE(keyboard->grabKey(key, flags)) << "asked for; the answer comes later";
    }
    scheduler.runUntilIdle();
    ASSERT_EQ(refusals.size(), 3u);
    EXPECT_EQ(refusals[0].first, VirtualKey::returnKey);
    EXPECT_TRUE(refusals[0].second.contains(QStringLiteral("configuration binds Mod4+Return"))) << refusals[0].second.toStdString();
    EXPECT_EQ(refusals[1].first, VirtualKey::q);
    EXPECT_EQ(refusals[2].first, VirtualKey::digit4);
    EXPECT_TRUE(refusals[2].second.contains(QStringLiteral("Invalid bindsym command")));
    // Bound only in another mode: free in the default one.
    EXPECT_EQ(keyboard->boundNow(), std::vector<QString>{QStringLiteral("Mod4+3")});
}

TEST_F(SwayShortcutKeyboardTest, AHungCompositorNeverHoldsUpTheMainThreadAndTheShortcutSaysWhy)
{
    // A socket that takes connections and never answers.
    const QString hung = dir.filePath(QStringLiteral("hung.sock"));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, hung.toUtf8().constData(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 8), 0);

    QElapsedTimer mainThread;
    mainThread.start();
    auto keyboard = makeKeyboard(hung);
    ASSERT_TRUE(keyboard->grabKey(VirtualKey::digit2, EventFlags::maskCommand));
    keyboard->grabKey(VirtualKey::digit3, EventFlags::maskCommand);
    keyboard->ungrabKey(VirtualKey::digit3, EventFlags::maskCommand);
    EXPECT_LT(mainThread.elapsed(), SwayIpc::kTimeoutMs / 2) << "every call to sway waits off the main thread";

    scheduler.runUntilIdle(); // the lane's calls run out their time-outs
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].first, VirtualKey::digit2);
    EXPECT_TRUE(refusals[0].second.contains(QStringLiteral("sway does not answer"))) << refusals[0].second.toStdString();
    EXPECT_FALSE(keyboard->isConnected());
    EXPECT_TRUE(keyboard->boundNow().empty());
    keyboard.reset();
    ::close(listener);
}

TEST_F(SwayShortcutKeyboardTest, AfterACompositorRestartTheCombinationsAreBoundAgain)
{
    auto keyboard = makeKeyboard();
    ASSERT_TRUE(keyboard->grabKey(VirtualKey::digit2, EventFlags::maskCommand));
    scheduler.runUntilIdle();
    sway.stop();
    ASSERT_TRUE(runMainThreadUntil(scheduler, [&] { return !keyboard->isConnected(); }));
    // While sway is away a new combination is refused (and tried again by the tap later).
    keyboard->grabKey(VirtualKey::digit3, EventFlags::maskCommand);
    scheduler.advance(SwayShortcutKeyboard::retryInterval);
    EXPECT_FALSE(keyboard->isConnected());
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].first, VirtualKey::digit3);

    sway.start();
    scheduler.advance(SwayShortcutKeyboard::retryInterval);
    ASSERT_TRUE(keyboard->isConnected());
    EXPECT_EQ(sway.commands().count(QStringLiteral("bindsym Mod4+2 nop lumenquill Mod4+2")), 2) << "bound anew";
    EXPECT_FALSE(sway.commands().contains(QStringLiteral("bindsym Mod4+3 nop lumenquill Mod4+3")));
    ASSERT_TRUE(runMainThreadUntil(scheduler, [&] { return sway.hasSubscriber(); }));
    sway.runBinding(QStringLiteral("nop lumenquill Mod4+2"));
    ASSERT_TRUE(runMainThreadUntil(scheduler, [&] { return seen.size() >= 2; }));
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
