/*
 * Tests the simulated keyboard event stream. The fixture's tap helper makes taps that log each
 * callback as label:type into seen and may swallow one key code. Each test drives key events
 * through SimKeyboardEvents, then checks that log, the return values and what the frontmost
 * application received. In these logs a key-down prints as 10 and a key-up as 11, as the pressKey
 * expectations show.
 */
#include "SimTestSupport.h"
#include "platform/VirtualKeys.h"

#include "platform/sim/SimKeyboardEvents.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimWorkspace.h"

#include <QString>

namespace lq {
namespace {

using simtest::SimDesktopTest;

// Both key directions are tapped, so a swallowing tap sees the key-up as well as the key-down.
constexpr EventMask kKeys = eventMaskBit(EventType::keyDown) | eventMaskBit(EventType::keyUp);

class SimKeyboardEventsTest : public SimDesktopTest {
protected:
    SimKeyboardEventsTest()
    {
        // The application is activated and the scheduler drained so it is frontmost before any key
        // is sent; receivedKeyEvents relies on it.
        SimApplicationSetup setup;
        setup.bundleIdentifier = QStringLiteral("com.example.Editor");
        front = &desktop.addApplication(setup);
        desktop.workspace().activate(front->pid());
        scheduler.runUntilIdle();
    }

    /// A tap that logs what it sees under `label` and swallows key-downs of `swallowKey`.
    std::unique_ptr<EventTap> tap(EventTapLocation location, QString label, std::optional<std::uint16_t> swallowKey = {},
                                  EventTapOptions options = EventTapOptions::defaultTap)
    {
        // The callback captures label and swallowKey by value but reaches seen through this, so a
        // tap must not outlive the fixture. It returns nullopt for any event type carrying
        // swallowKey, key-ups included, not only key-downs.
        return events.createTap(location, options, kKeys,
                                [this, label, swallowKey](EventType type, const KeyEvent& event) -> std::optional<KeyEvent> {
                                    seen << label + QLatin1Char(':') + QString::number(quint32(type));
                                    if (swallowKey && event.keyCode == *swallowKey) return std::nullopt;
                                    return event;
                                });
    }

    SimKeyboardEvents& events = desktop.keyboardEvents();
    SimApplication* front = nullptr;
    QStringList seen;
};

// Hid taps run before session taps, and the newest tap at a level runs first. When newer swallows
// digit2, older and session never see it and keyDown reports false. Key digit2 + 1 passes all
// three in that order and reaches the application once.
TEST_F(SimKeyboardEventsTest, TapsSeeKeysHidFirstNewestFirstAndMaySwallowThem)
{
    auto session = tap(EventTapLocation::session, QStringLiteral("session"));
    auto older = tap(EventTapLocation::hid, QStringLiteral("older"));
    auto newer = tap(EventTapLocation::hid, QStringLiteral("newer"), VirtualKey::digit2);

    EXPECT_FALSE(events.keyDown(VirtualKey::digit2, EventFlags::maskCommand));
    EXPECT_EQ(seen, (QStringList{"newer:10"}));
    seen.clear();
    EXPECT_TRUE(events.keyDown(VirtualKey::digit2 + 1, EventFlags::maskCommand));
    EXPECT_EQ(seen, (QStringList{"newer:10", "older:10", "session:10"}));
    EXPECT_EQ(front->receivedKeyEvents().size(), 1u);
}

// The listen-only tap would swallow digit2, but its nullopt is ignored: pressKey delivers the down
// and the up, so both reach the application.
TEST_F(SimKeyboardEventsTest, ListenOnlyTapsCannotSwallow)
{
    auto listener = tap(EventTapLocation::hid, QStringLiteral("listen"), VirtualKey::digit2, EventTapOptions::listenOnly);
    EXPECT_TRUE(events.pressKey(VirtualKey::digit2, 0));
    EXPECT_EQ(seen, (QStringList{"listen:10", "listen:11"}));
    EXPECT_EQ(front->receivedKeyEvents().size(), 2u);
}

// A post at session skips the hid tap. A post at hid passes hid, then session, so the log gains
// two entries and the application gets one event per post.
TEST_F(SimKeyboardEventsTest, PostedEventsPassOnlyTheTapsAtOrAfterWhereTheyEnter)
{
    auto hid = tap(EventTapLocation::hid, QStringLiteral("hid"));
    auto session = tap(EventTapLocation::session, QStringLiteral("session"));
    auto event = events.createKeyboardEvent(events.createEventSource(EventSourceState::hidSystem), VirtualKey::v, true);
    ASSERT_TRUE(event);

    events.post(*event, EventTapLocation::session);
    EXPECT_TRUE(seen.isEmpty()); // delivered later, on the main thread
    scheduler.runUntilIdle();
    EXPECT_EQ(seen, (QStringList{"session:10"}));

    events.post(*event, EventTapLocation::hid);
    scheduler.runUntilIdle();
    EXPECT_EQ(seen, (QStringList{"session:10", "hid:10", "session:10"}));
    EXPECT_EQ(front->receivedKeyEvents().size(), 2u);
}

TEST_F(SimKeyboardEventsTest, TapCreationNeedsInputMonitoringAndMayFailAtOneLevel)
{
    struct Case {
        const char* name;
        bool inputMonitoring;
        bool hidFails;
        bool expectHid;
        bool expectSession;
    };
    // Each case sets both switches itself, so no case depends on the one before it. The taps made
    // in the loop are temporaries and are destroyed at once.
    const Case cases[] = {
        {"granted", true, false, true, true},
        {"HID refused, session works", true, true, false, true},
        {"no Input Monitoring", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.permissions().setGranted(SimPermission::inputMonitoring, c.inputMonitoring);
        events.setTapCreationFails(EventTapLocation::hid, c.hidFails);
        EXPECT_EQ(tap(EventTapLocation::hid, "h") != nullptr, c.expectHid);
        EXPECT_EQ(tap(EventTapLocation::session, "s") != nullptr, c.expectSession);
        EXPECT_EQ(events.preflightListenEventAccess(), c.inputMonitoring);
    }
}

TEST_F(SimKeyboardEventsTest, SystemDisablesTapsAndRevokingInputMonitoringInvalidatesThem)
{
    auto hid = tap(EventTapLocation::hid, QStringLiteral("hid"), VirtualKey::digit2);

    // The timeout reaches the tap through its callback with a type that prints as 0xFFFFFFFE. The
    // tap stays valid but is switched off until enable(true).
    events.disableTapsByTimeout();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("hid:%1").arg(0xFFFFFFFEu)}));
    EXPECT_FALSE(hid->isEnabled());
    EXPECT_TRUE(hid->isValid());
    EXPECT_TRUE(events.keyDown(VirtualKey::digit2, 0)); // a disabled tap lets keys pass unseen
    hid->enable(true);
    EXPECT_FALSE(events.keyDown(VirtualKey::digit2, 0));

    // Revoking the permission invalidates the tap. enable(true) then has no effect and
    // validTapCount drops to 0.
    desktop.permissions().setGranted(SimPermission::inputMonitoring, false);
    EXPECT_FALSE(hid->isValid());
    hid->enable(true);
    EXPECT_FALSE(hid->isEnabled());
    EXPECT_TRUE(events.keyDown(VirtualKey::digit2, 0));
    EXPECT_EQ(events.validTapCount(), 0);
}

TEST_F(SimKeyboardEventsTest, DestroyingATapRemovesItFromTheEventStream)
{
    auto hid = tap(EventTapLocation::hid, QStringLiteral("hid"), VirtualKey::digit2);
    EXPECT_FALSE(events.keyDown(VirtualKey::digit2, 0));
    hid.reset();
    EXPECT_TRUE(events.keyDown(VirtualKey::digit2, 0));
    // tapsCreated counts creations, not live taps, so it stays 1 after the reset.
    EXPECT_EQ(events.tapsCreated(), 1);
}

TEST_F(SimKeyboardEventsTest, EventsCarryTheHeldModifiersOfTheirSourceState)
{
    // A combinedSession source copies these held flags into its events; a privateState source
    // starts at 0.
    events.setHeldModifiers(EventFlags::maskShift | EventFlags::maskAlphaShift);
    auto session = events.createKeyboardEvent(events.createEventSource(EventSourceState::combinedSession), VirtualKey::c, true);
    auto isolated = events.createKeyboardEvent(events.createEventSource(EventSourceState::privateState), VirtualKey::c, true);
    ASSERT_TRUE(session && isolated);
    EXPECT_EQ(session->flags, EventFlags::maskShift | EventFlags::maskAlphaShift);
    EXPECT_EQ(isolated->flags, 0u);

    // With creation failing, the source and both kinds of event come back empty.
    events.setEventCreationFails(true);
    EXPECT_FALSE(events.createEventSource(EventSourceState::hidSystem));
    EXPECT_FALSE(events.createKeyboardEvent(std::nullopt, VirtualKey::c, true));
    EXPECT_FALSE(events.createScrollWheelEvent(std::nullopt, 1, -5));
}

} // namespace
} // namespace lq
