#include "base/ManualScheduler.h"
#include "base/Notifier.h"
#include "base/Observable.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace lq {
namespace {

class ObservableTest : public ::testing::Test {
protected:
    ManualScheduler scheduler; // the test thread is the main thread
};

TEST_F(ObservableTest, NotifiesEachChangeWithTheNewValueButNotEqualValues)
{
    Observable<QString> title{QStringLiteral("a")};
    std::vector<QString> seen;
    auto subscription = title.observe([&](const QString& v) { seen.push_back(v); });
    EXPECT_TRUE(title.set(QStringLiteral("b")));
    EXPECT_FALSE(title.set(QStringLiteral("b")));
    EXPECT_TRUE(title.set(QStringLiteral("c")));
    EXPECT_EQ(seen, (std::vector<QString>{"b", "c"}));
    EXPECT_EQ(title.get(), "c");
    EXPECT_EQ(title(), "c");
}

TEST_F(ObservableTest, ValuesWithoutEqualityAlwaysNotify)
{
    struct Opaque {
        int n = 0;
    };
    Observable<Opaque> value;
    int calls = 0;
    auto subscription = value.observe([&](const Opaque&) { ++calls; });
    value.set(Opaque{1});
    value.set(Opaque{1});
    EXPECT_EQ(calls, 2);
}

TEST_F(ObservableTest, ObserversMayUnsubscribeThemselvesOrOthersDuringANotification)
{
    Observable<int> value;
    std::vector<QString> calls;
    Subscription first, second, third;
    first = value.observe([&](int) {
        calls.push_back("first");
        first.reset();  // itself
        third.reset();  // one not yet called in this round
    });
    second = value.observe([&](int) { calls.push_back("second"); });
    third = value.observe([&](int) { calls.push_back("third"); });

    value.set(1);
    EXPECT_EQ(calls, (std::vector<QString>{"first", "second"}));
    value.set(2);
    EXPECT_EQ(calls, (std::vector<QString>{"first", "second", "second"}));
}

TEST_F(ObservableTest, ObserversAddedDuringANotificationStartWithTheNextChange)
{
    Observable<int> value;
    std::vector<int> late;
    std::optional<Subscription> added;
    auto subscription = value.observe([&](int) {
        if (!added) added = value.observe([&](int v) { late.push_back(v); });
    });
    value.set(1);
    EXPECT_TRUE(late.empty());
    value.set(2);
    EXPECT_EQ(late, std::vector<int>{2});
}

TEST_F(ObservableTest, EndedSubscriptionsAndOnesOutlivingTheValueAreSafe)
{
    int calls = 0;
    Subscription outliving;
    {
        auto value = std::make_unique<Observable<int>>();
        {
            auto scoped = value->observe([&](int) { ++calls; });
            value->set(1);
        }
        value->set(2); // the scoped subscription has ended
        outliving = value->observe([&](int) { ++calls; });
    }
    outliving.reset(); // the value is gone; nothing to unregister from
    EXPECT_EQ(calls, 1);

    Subscription moved;
    Observable<int> value;
    {
        auto original = value.observe([&](int) { ++calls; });
        moved = std::move(original); // the observation follows the move
    }
    value.set(5);
    EXPECT_EQ(calls, 2);
}

// An observer may destroy the model that owns the value (a view closing its panel on a change):
// the rest are not told, and nothing reads the destroyed value or its list.
TEST_F(ObservableTest, ObservableStopsWhenAnObserverDestroysItsModel)
{
    struct Model {
        Observable<int> count;
    };
    auto model = std::make_unique<Model>();
    std::vector<int> told;
    Subscription first = model->count.observe([&](int n) {
        told.push_back(n);
        model.reset();
    });
    Subscription second = model->count.observe([&](int n) { told.push_back(-n); });
    Subscription third = model->count.observe([&](int n) { told.push_back(n * 10); });
    model->count.set(3);
    EXPECT_EQ(told, std::vector<int>{3});
    EXPECT_EQ(model, nullptr);
}

// Observers see the payload in the order they began; one that an earlier observer ended is not
// told, one begun meanwhile waits for the next notification.
TEST_F(ObservableTest, NotifierTellsTheObserversStillObservingInOrder)
{
    Notifier<QString, int> notifier;
    QStringList told;
    Subscription second;
    Subscription late;
    bool lateBegun = false;
    Subscription first = notifier.observe([&](const QString& name, int n) {
        told << QStringLiteral("first %1 %2").arg(name).arg(n);
        second.reset();
        if (!std::exchange(lateBegun, true)) late = notifier.observe([&](const QString& lateName, int) { told << "late " + lateName; });
    });
    second = notifier.observe([&](const QString&, int) { told << QStringLiteral("second"); });
    notifier.notify(QStringLiteral("a"), 1);
    EXPECT_EQ(told, QStringList{"first a 1"});
    told.clear();
    notifier.notify(QStringLiteral("b"), 2);
    EXPECT_EQ(told, (QStringList{"first b 2", "late b"}));
}

// An observer may destroy the notifier's owner: the rest are not told, and nothing touches
// the destroyed notifier.
TEST_F(ObservableTest, NotifierStopsWhenAnObserverDestroysIt)
{
    auto notifier = std::make_unique<Notifier<int>>();
    std::vector<int> told;
    Subscription first = notifier->observe([&](int n) {
        told.push_back(n);
        notifier.reset();
    });
    Subscription second = notifier->observe([&](int n) { told.push_back(-n); });
    notifier->notify(7);
    EXPECT_EQ(told, std::vector<int>{7});
    EXPECT_EQ(notifier, nullptr);
}

} // namespace
} // namespace lq
