// The in-application notification centre: delivery on the main thread (a ManualScheduler stands
// in for it), by name, in the order observers were added, and removal that holds.

#include "base/Main.h"
#include "base/ManualScheduler.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace lq {
namespace {

// Observers match on the exact name string.
const QString kShortcutFired = QStringLiteral("InstallWizardShortcutFired");
const QString kRecapShown = QStringLiteral("InstallWizardRecapShown");

// The scheduler is declared first, so it is built before the centre and destroyed after it.
class NotificationCenterTest : public ::testing::Test {
protected:
    ManualScheduler scheduler;
    NotificationCenter center;
    std::vector<QString> calls;

    // Each delivery must arrive on the main thread. It records "label:name:action", where a
    // missing "action" key reads as an empty string, giving for example
    // "recap:InstallWizardRecapShown:".
    NotificationObservation record(const QString& name, const QString& label)
    {
        return center.addObserver(name, [this, label](const Notification& n) {
            EXPECT_TRUE(Main::isCurrent());
            calls.push_back(label + u':' + n.name + u':' + n.userInfo.value(QStringLiteral("action")).toString());
        });
    }
};

// A post from the main thread is delivered inside post() itself, with no scheduler run. Only
// observers of that name hear it, in the order they were added, and a name nobody observes reaches
// no one.
TEST_F(NotificationCenterTest, APostOnTheMainThreadReachesObserversOfItsNameAtOnceInOrder)
{
    auto first = record(kShortcutFired, QStringLiteral("first"));
    auto recap = record(kRecapShown, QStringLiteral("recap"));
    auto second = record(kShortcutFired, QStringLiteral("second"));

    center.post(kShortcutFired, {{QStringLiteral("action"), QStringLiteral("askAnything")}});
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("first:InstallWizardShortcutFired:askAnything"),
                                           QStringLiteral("second:InstallWizardShortcutFired:askAnything")}));
    calls.clear();
    center.post(kRecapShown);
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("recap:InstallWizardRecapShown:")}));
    calls.clear();
    center.post(QStringLiteral("InstallWizardDemoExplainFinalized"));
    EXPECT_TRUE(calls.empty());
}

// Observations end in three ways here: destruction at the end of a scope, reset(), and being moved
// from. Moving keeps the observation alive in the target, so "kept" fires exactly once.
TEST_F(NotificationCenterTest, EndedObservationsAreNotCalledAgain)
{
    auto kept = record(kShortcutFired, QStringLiteral("kept"));
    auto reset = record(kShortcutFired, QStringLiteral("reset"));
    {
        auto dropped = record(kShortcutFired, QStringLiteral("dropped"));
    }
    reset.reset();
    EXPECT_FALSE(reset.isActive());
    EXPECT_TRUE(kept.isActive());
    NotificationObservation moved = std::move(kept);

    center.post(kShortcutFired);
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("kept:InstallWizardShortcutFired:")}));
}

// During delivery the remover ends "later" and adds "added". The first post shows that neither
// runs in that same delivery: the removal holds at once, and the addition waits for the next post.
TEST_F(NotificationCenterTest, ObserversChangedDuringADeliveryTakeEffectAtOnce)
{
    NotificationObservation later;
    NotificationObservation added;
    auto remover = center.addObserver(kShortcutFired, [&](const Notification&) {
        calls.push_back(QStringLiteral("remover"));
        later.reset();
        added = record(kShortcutFired, QStringLiteral("added"));
    });
    later = record(kShortcutFired, QStringLiteral("later"));

    center.post(kShortcutFired);
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("remover")}));
    calls.clear();
    // With the remover gone, the second post reaches only the observer added during the first.
    remover.reset();
    center.post(kShortcutFired);
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("added:InstallWizardShortcutFired:")}));
}

// A post made inside a callback is delivered before the outer callback's post() returns, so the
// target's entry follows the relay's directly.
TEST_F(NotificationCenterTest, ObserversMayPostFromTheirCallback)
{
    auto relay = center.addObserver(kRecapShown, [&](const Notification&) {
        calls.push_back(QStringLiteral("relay"));
        center.post(kShortcutFired, {{QStringLiteral("action"), QStringLiteral("transcribeOnly")}});
    });
    auto target = record(kShortcutFired, QStringLiteral("target"));
    center.post(kRecapShown);
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("relay"),
                                           QStringLiteral("target:InstallWizardShortcutFired:transcribeOnly")}));
}

// Posts from another thread are queued rather than delivered. runUntilIdle on the main thread
// delivers them in the order they were posted.
TEST_F(NotificationCenterTest, PostsFromAnotherThreadAreDeliveredOnTheMainThreadInOrder)
{
    auto observer = record(kShortcutFired, QStringLiteral("main"));
    std::thread worker([this] {
        for (const char* action : {"explainSelection", "transcribeOnly", "askAnything"})
            center.post(kShortcutFired, {{QStringLiteral("action"), QString::fromLatin1(action)}});
    });
    worker.join();
    EXPECT_TRUE(calls.empty()); // nothing runs until the main thread does

    scheduler.runUntilIdle();
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("main:InstallWizardShortcutFired:explainSelection"),
                                           QStringLiteral("main:InstallWizardShortcutFired:transcribeOnly"),
                                           QStringLiteral("main:InstallWizardShortcutFired:askAnything")}));
}

// The worker's post is queued, and then the centre is destroyed. The queued delivery then calls
// nothing, the token reports inactive, and resetting it afterwards still works.
TEST_F(NotificationCenterTest, ObservationsAndPendingPostsOutliveTheCentre)
{
    auto ownedCenter = std::make_unique<NotificationCenter>();
    NotificationCenter* other = ownedCenter.get();
    bool called = false;
    NotificationObservation token = other->addObserver(kRecapShown, [&](const Notification&) { called = true; });
    std::thread worker([other] { other->post(kRecapShown); });
    worker.join();
    ownedCenter.reset();

    scheduler.runUntilIdle(); // the posted delivery finds no centre
    EXPECT_FALSE(called);
    EXPECT_FALSE(token.isActive());
    token.reset(); // harmless
}

} // namespace
} // namespace lq
