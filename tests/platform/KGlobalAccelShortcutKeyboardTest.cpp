// Global shortcuts on KDE Plasma through kglobalaccel, against a stand-in for the service on a
// private session bus: a combination becomes an action of our component with its key, a press
// the service reports reaches the tap as the key-down and key-up, a key the service gives to
// another component is a conflict, a key the user changes in the desktop's settings reaches the
// grab observer, and giving keys back (or quitting) unregisters the actions. No call waits on
// the main thread for the service's answer.

#include "platform/VirtualKeys.h"
#include "platform/linux/wayland/KGlobalAccelShortcutKeyboard.h"
#include "support/EventLoopWaits.h"
#include "support/FakeKGlobalAccel.h"
#include "support/FakeSway.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using testing::processUntil;

// Three parties on one private bus: the service, the program's own client connection, and a
// settings connection that sends the changes a user makes in the desktop's settings.
class KGlobalAccelShortcutKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty address means no private bus could be started.
        ASSERT_FALSE(bus.address().isEmpty()) << "a private session bus";
        fake = std::make_unique<testing::FakeKGlobalAccel>(bus.connect(QStringLiteral("kglobalaccel")));
        ASSERT_TRUE(fake->isRegistered());
        client = std::make_unique<QDBusConnection>(bus.connect(QStringLiteral("lumenquill")));
        settings = std::make_unique<QDBusConnection>(bus.connect(QStringLiteral("kcm")));
    }

    // The observer records refusals and moved keys, and the tap records each key-down and key-up
    // it receives; returning nullopt from the tap only records the event.
    std::unique_ptr<KGlobalAccelShortcutKeyboard> makeKeyboard()
    {
        auto keyboard = std::make_unique<KGlobalAccelShortcutKeyboard>(inner, *client);
        keyboard->observeGrabs({
            .onRefused = [this](std::uint16_t keyCode, std::uint64_t, const QString& reason) { refusals.push_back({keyCode, reason}); },
            .onMoved = [this](std::uint16_t, std::uint64_t, std::uint16_t keyCode, std::uint64_t flags) { moves.push_back({keyCode, flags}); },
        });
        tap = keyboard->createTap(EventTapLocation::hid, EventTapOptions::defaultTap,
                                  eventMaskBit(EventType::keyDown) | eventMaskBit(EventType::keyUp),
                                  [this](EventType type, const KeyEvent& event) {
                                      seen.push_back({type, event.keyCode});
                                      return std::nullopt;
                                  });
        return keyboard;
    }
    // Sends the service's globalShortcutPressed signal for our component, with component name,
    // action name and a zero timestamp, from the service's own connection.
    void press(const QString& action)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/component/lumenquill"), QStringLiteral("org.kde.kglobalaccel.Component"),
                                                         QStringLiteral("globalShortcutPressed"));
        signal << QStringLiteral("lumenquill") << action << qlonglong(0);
        bus.connect(QStringLiteral("kglobalaccel")).send(signal);
    }
    // Spins the event loop until the service's call log holds the call; the result is
    // processUntil's, false if the call never shows up.
    bool called(const QString& call)
    {
        return processUntil([&] { return fake->calls().contains(call); });
    }

    testing::PrivateBus bus;
    std::unique_ptr<testing::FakeKGlobalAccel> fake;
    std::unique_ptr<QDBusConnection> client;
    std::unique_ptr<QDBusConnection> settings;
    testing::QuietKeyboard inner;
    std::unique_ptr<EventTap> tap;
    std::vector<std::pair<EventType, std::uint16_t>> seen;
    std::vector<std::pair<std::uint16_t, QString>> refusals;
    std::vector<std::pair<std::uint16_t, std::uint64_t>> moves;
};

TEST_F(KGlobalAccelShortcutKeyboardTest, ACombinationIsAnActionOfOursWhosePressesReachTheTapUntilItIsGivenBack)
{
    auto keyboard = makeKeyboard();
    ASSERT_TRUE(keyboard->grabKey(VirtualKey::digit2, EventFlags::maskCommand));
    ASSERT_TRUE(keyboard->grabKey(VirtualKey::digit3, EventFlags::maskCommand));
    // Each action is named after its combination, Meta+2. Both registering the action and setting
    // its key reach the service.
    EXPECT_TRUE(called(QStringLiteral("doRegister lumenquill/Meta+2")));
    EXPECT_TRUE(called(QStringLiteral("setShortcut Meta+3")));

    press(QStringLiteral("Meta+2"));
    // One press the service reports becomes both a key-down and a key-up of the same key, since
    // the service reports only the press.
    ASSERT_TRUE(processUntil([&] { return seen.size() >= 2; }));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(EventType::keyDown, std::uint16_t(VirtualKey::digit2)));
    EXPECT_EQ(seen[1], std::make_pair(EventType::keyUp, std::uint16_t(VirtualKey::digit2)));

    keyboard->ungrabKey(VirtualKey::digit2, EventFlags::maskCommand);
    EXPECT_TRUE(called(QStringLiteral("unregister lumenquill/Meta+2")));
    keyboard.reset();
    // Destroying the keyboard unregisters the action still held, so Meta+3 is the last call the
    // service sees.
    EXPECT_EQ(fake->calls().last(), QStringLiteral("unregister lumenquill/Meta+3")) << "quitting leaves nothing registered";
    EXPECT_TRUE(refusals.empty());
}

TEST_F(KGlobalAccelShortcutKeyboardTest, AKeyTheServiceGivesToAnotherComponentIsAConflict)
{
    // Meta maps to Command, so this hands the very combination grabbed below to another component.
    fake->takeForAnother(int(Qt::META) | int(Qt::Key_2));
    auto keyboard = makeKeyboard();
    // grabKey answers at once without waiting on the service; the refusal arrives later through
    // the observer.
    EXPECT_TRUE(keyboard->grabKey(VirtualKey::digit2, EventFlags::maskCommand)) << "asked for; the answer comes later";
    ASSERT_TRUE(processUntil([&] { return !refusals.empty(); }));
    EXPECT_EQ(refusals[0].first, VirtualKey::digit2);
    EXPECT_TRUE(refusals[0].second.contains(QStringLiteral("another program"))) << refusals[0].second.toStdString();
    EXPECT_TRUE(keyboard->boundNow().empty());
    // A refused action holds no keys and is unregistered instead of being left with the service.
    EXPECT_TRUE(called(QStringLiteral("unregister lumenquill/Meta+2"))) << "the refused action is not left behind";
}

TEST_F(KGlobalAccelShortcutKeyboardTest, KeysChangedInTheDesktopsSettingsReachTheObserverAndKeysTakenAwayAreAConflict)
{
    auto keyboard = makeKeyboard();
    ASSERT_TRUE(keyboard->grabKey(VirtualKey::digit2, EventFlags::maskCommand));
    ASSERT_TRUE(keyboard->grabKey(VirtualKey::digit3, EventFlags::maskCommand));
    ASSERT_TRUE(called(QStringLiteral("setShortcut Meta+3")));

    // Another program's action changing says nothing to us.
    settings->send(testing::FakeKGlobalAccel::foreignShortcut(QStringLiteral("kwin"), QStringLiteral("Meta+2"), {int(Qt::META) | int(Qt::Key_J)}));
    settings->send(testing::FakeKGlobalAccel::foreignShortcut(QStringLiteral("lumenquill"), QStringLiteral("Meta+2"),
                                                              {int(Qt::META) | int(Qt::SHIFT) | int(Qt::Key_K)}));
    ASSERT_TRUE(processUntil([&] { return !moves.empty(); }));
    ASSERT_EQ(moves.size(), 1u);
    // The new keys arrive translated: K with Command and Shift.
    EXPECT_EQ(moves[0], std::make_pair(std::uint16_t(VirtualKey::k), EventFlags::maskCommand | EventFlags::maskShift));
    // Until the program takes the new keys, the action still runs under its old name.
    press(QStringLiteral("Meta+2"));
    ASSERT_TRUE(processUntil([&] { return seen.size() >= 2; }));
    // The action keeps its old name until the program grabs the new keys, so a press under that
    // name still reaches the tap.
    EXPECT_EQ(seen[0].second, VirtualKey::digit2);

    // The user gave the keys of our other action to something else: it is left without any.
    settings->send(testing::FakeKGlobalAccel::foreignShortcut(QStringLiteral("lumenquill"), QStringLiteral("Meta+3"), {}));
    ASSERT_TRUE(processUntil([&] { return !refusals.empty(); }));
    EXPECT_EQ(refusals[0].first, VirtualKey::digit3);
    // An empty key list for Meta+3 is a refusal, and only Meta+2 remains bound.
    EXPECT_EQ(keyboard->boundNow(), std::vector<QString>{QStringLiteral("Meta+2")});
}

TEST(KGlobalAccelKeys, QtKeysAndCombinationsTranslateBothWays)
{
    // Each key and its modifiers must survive the trip to a Qt key code and back, including a key
    // with no modifiers and a function key.
    for (const auto& [keyCode, flags] : {std::pair{VirtualKey::digit2, EventFlags::maskCommand},
                                         std::pair{VirtualKey::k, EventFlags::maskControl | EventFlags::maskShift},
                                         std::pair{VirtualKey::escape, std::uint64_t(0)},
                                         std::pair{VirtualKey::f5, EventFlags::maskAlternate}}) {
        const auto key = KGlobalAccelShortcutKeyboard::qtKeyFor(keyCode, flags);
        ASSERT_TRUE(key) << keyCode;
        EXPECT_EQ(KGlobalAccelShortcutKeyboard::combinationFor(*key), KeyCombination::of(keyCode, flags)) << keyCode;
    }
    // A Qt key with no virtual key of ours gives no combination.
    EXPECT_FALSE(KGlobalAccelShortcutKeyboard::combinationFor(int(Qt::Key_VolumeUp)));
}

} // namespace
} // namespace lq
