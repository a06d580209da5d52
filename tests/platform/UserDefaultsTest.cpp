// The behaviour every user-defaults store shares, run against the memory store and the file store.

#include "platform/MemoryUserDefaults.h"
#include "platform/linux/freedesktop/LinuxUserDefaults.h"
#include "platform/UserDefaultsSamples.h"

#include <QPoint>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QVariantHash>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace lq {
namespace {

using testing::DefaultsSample;
using testing::DefaultsType;
using testing::defaultsSamples;

// The name labels the test instance and failure output; make receives the test's temporary folder,
// which the memory store ignores.
struct StoreKind {
    const char* name;
    std::function<std::unique_ptr<UserDefaults>(const QString& folder)> make;
};

// GoogleTest finds this overload through argument-dependent lookup and prints the name rather than
// the parameter's raw bytes.
void PrintTo(const StoreKind& kind, std::ostream* out) { *out << kind.name; }

// Each test gets its own temporary folder and a new store built in it.
class UserDefaultsContract : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        store = GetParam().make(folder.path());
    }

    QTemporaryDir folder;
    // Declared after the folder, so it is destroyed first and the store goes away before its
    // directory is removed.
    std::unique_ptr<UserDefaults> store;
};

/// Which typed getters answer for a value of `type`: its own, and the double getter for integers.
void expectReadsOnlyAs(const UserDefaults& store, const DefaultsSample& sample)
{
    SCOPED_TRACE(sample.key.toStdString());
    const QString& key = sample.key;
    const DefaultsType type = sample.type;
    EXPECT_EQ(store.boolValue(key).has_value(), type == DefaultsType::Bool);
    EXPECT_EQ(store.integerValue(key).has_value(), type == DefaultsType::Integer);
    // Integers also answer the double getter, but a double never answers the integer getter.
    EXPECT_EQ(store.doubleValue(key).has_value(), type == DefaultsType::Double || type == DefaultsType::Integer);
    EXPECT_EQ(store.stringValue(key).has_value(), type == DefaultsType::String);
    EXPECT_EQ(store.dataValue(key).has_value(), type == DefaultsType::Data);
    EXPECT_EQ(store.dateValue(key).has_value(), type == DefaultsType::Date);
    EXPECT_EQ(store.arrayValue(key).has_value(), type == DefaultsType::Array);
    EXPECT_EQ(store.dictionaryValue(key).has_value(), type == DefaultsType::Dictionary);
}

// All keys are written before any is read, so a write that overwrites another key, such as a
// path-like one, shows up as a wrong value.
TEST_P(UserDefaultsContract, EveryTypeReadsBackAsWrittenAndAsNothingElse)
{
    const auto samples = defaultsSamples();
    for (const auto& sample : samples) ASSERT_TRUE(store->setValue(sample.key, sample.value)) << sample.key.toStdString();

    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.key.toStdString());
        auto stored = store->value(sample.key);
        ASSERT_TRUE(stored.has_value());
        // The type is checked on its own, apart from the value comparison, so a qint64 read back
        // as another numeric type still fails.
        EXPECT_EQ(stored->typeId(), sample.value.typeId());
        EXPECT_EQ(*stored, sample.value);
        expectReadsOnlyAs(*store, sample);
    }
    EXPECT_EQ(store->dateValue(QStringLiteral("date")), testing::sampleDate());
    // An integer zero read through the double getter gives 0.0.
    EXPECT_EQ(store->doubleValue(QStringLiteral("integerZero")), 0.0);
}

// NaN is not equal to itself, so it cannot be among the samples compared with EXPECT_EQ and is
// checked with isnan instead.
TEST_P(UserDefaultsContract, NotANumberSurvives)
{
    ASSERT_TRUE(store->setDouble(QStringLiteral("nan"), std::nan("")));
    auto value = store->doubleValue(QStringLiteral("nan"));
    ASSERT_TRUE(value.has_value());
    EXPECT_TRUE(std::isnan(*value));
}

// Each value written in a non-normal type must read back converted, with its normalized type, and
// conversion reaches into nested containers.
TEST_P(UserDefaultsContract, ValuesAreStoredInOneNormalForm)
{
    struct Case {
        const char* key;
        QVariant written;
        QVariant read;
    };
    const QVariantHash hash{{QStringLiteral("n"), 7}};
    // A fixed offset of 3600 seconds, so 12:00 here must read back as 11:00 UTC.
    const QDateTime local = QDateTime(QDate(2024, 6, 1), QTime(12, 0), QTimeZone(3600));
    const Case cases[] = {
        {"int", QVariant(int(42)), QVariant(qint64(42))},
        {"unsigned", QVariant(uint(7)), QVariant(qint64(7))},
        {"float", QVariant(1.5f), QVariant(1.5)},
        {"stringList", QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")}),
         QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")})},
        {"hash", QVariant(hash), QVariant(QVariantMap{{QStringLiteral("n"), qint64(7)}})},
        {"nestedInts", QVariant(QVariantList{int(1), QVariantMap{{QStringLiteral("k"), short(2)}}}),
         QVariant(QVariantList{qint64(1), QVariantMap{{QStringLiteral("k"), qint64(2)}}})},
        {"localDate", QVariant(local), QVariant(local.toUTC())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(store->setValue(QString::fromLatin1(c.key), c.written));
        auto stored = store->value(QString::fromLatin1(c.key));
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->typeId(), c.read.typeId());
        EXPECT_EQ(*stored, c.read);
    }
    // The stored list of strings reads back as a QStringList through the string-array getter.
    EXPECT_EQ(store->stringArrayValue(QStringLiteral("stringList")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

// Each rejected value makes setValue return false and leaves the string stored earlier under the
// same key.
TEST_P(UserDefaultsContract, RejectedWritesLeaveThePreviousValue)
{
    // In order: an invalid variant, an unsupported type, that type inside a list, an invalid value
    // inside a map, an invalid date, and 2^64 - 1, which exceeds qint64's largest value of 2^63 -
    // 1.
    const QVariant rejected[] = {
        QVariant(),
        QVariant(QPoint(1, 2)),
        QVariant(QVariantList{qint64(1), QVariant(QPoint(1, 2))}),
        QVariant(QVariantMap{{QStringLiteral("bad"), QVariant()}}),
        QVariant(QDateTime()),
        QVariant(std::numeric_limits<qulonglong>::max()),
    };
    ASSERT_TRUE(store->setString(QStringLiteral("key"), QStringLiteral("kept")));
    for (const auto& value : rejected) {
        // typeName() is null for an invalid variant, so a fixed label stands in for the trace.
        SCOPED_TRACE(value.typeName() ? value.typeName() : "invalid");
        EXPECT_FALSE(store->setValue(QStringLiteral("key"), value));
        EXPECT_EQ(store->stringValue(QStringLiteral("key")), QStringLiteral("kept"));
    }
    // An empty key is refused, and nothing is stored under it.
    EXPECT_FALSE(store->setBool(QString(), true));
    EXPECT_FALSE(store->contains(QString()));
}

// Every store takes the nesting the settings file can read back, and no deeper: a value is walked
// recursively, so the bound also keeps a hostile value from exhausting the stack.
TEST_P(UserDefaultsContract, ValuesNestedTooDeepAreRefused)
{
    // Wraps the leaf in depth containers, alternating map (even i) and list (odd i), so depth
    // counts container levels.
    auto nested = [](int depth, QVariant leaf) {
        for (int i = 0; i < depth; ++i) leaf = i % 2 ? QVariant(QVariantList{leaf}) : QVariant(QVariantMap{{QStringLiteral("k"), leaf}});
        return leaf;
    };
    const QVariant strings = QStringList{QStringLiteral("a")};
    ASSERT_TRUE(store->setValue(QStringLiteral("deepest"), nested(100, qint64(1))));
    EXPECT_EQ(store->value(QStringLiteral("deepest")), nested(100, qint64(1)));
    // A QStringList becomes a list when normalized, adding one level, so 99 wrappers around it
    // reach the accepted 100.
    ASSERT_TRUE(store->setValue(QStringLiteral("key"), nested(99, strings)));
    for (const auto& value : {nested(101, qint64(1)), nested(100, strings), nested(1000, QStringLiteral("leaf"))}) {
        EXPECT_FALSE(store->setValue(QStringLiteral("key"), value));
        // A batch with one value that is too deep fails as a whole; the check on "other" below
        // shows the valid entry was not written either.
        EXPECT_FALSE(store->setValues({{QStringLiteral("other"), qint64(1)}, {QStringLiteral("key"), value}}));
    }
    EXPECT_FALSE(store->contains(QStringLiteral("other")));
    // The key keeps the last accepted value, compared in normalized form because its leaf list was
    // converted.
    EXPECT_EQ(store->value(QStringLiteral("key")), defaults::normalized(nested(99, strings)));
    // normalized() itself yields nothing for 101 levels, so the bound is enforced there and not
    // only by each store.
    EXPECT_FALSE(defaults::normalized(nested(101, qint64(1))));
}

// The string-array getter answers only when every element is a string; an empty array gives an
// empty list, not nothing.
TEST_P(UserDefaultsContract, StringArrayNeedsStringsOnly)
{
    ASSERT_TRUE(store->setArray(QStringLiteral("mixed"), {QStringLiteral("a"), qint64(1)}));
    ASSERT_TRUE(store->setArray(QStringLiteral("empty"), {}));
    EXPECT_FALSE(store->stringArrayValue(QStringLiteral("mixed")).has_value());
    EXPECT_EQ(store->stringArrayValue(QStringLiteral("empty")), QStringList());
    // The mixed array is still readable through the general array getter.
    EXPECT_TRUE(store->arrayValue(QStringLiteral("mixed")).has_value());
}

TEST_P(UserDefaultsContract, OverwriteChangesTheTypeAndRemoveForgets)
{
    ASSERT_TRUE(store->setBool(QStringLiteral("launchAtLogin"), true));
    // Writing a different type to the same key replaces the old type entirely.
    ASSERT_TRUE(store->setString(QStringLiteral("launchAtLogin"), QStringLiteral("yes")));
    EXPECT_FALSE(store->boolValue(QStringLiteral("launchAtLogin")).has_value());
    EXPECT_EQ(store->stringValue(QStringLiteral("launchAtLogin")), QStringLiteral("yes"));

    ASSERT_TRUE(store->setInteger(QStringLiteral("other"), 1));
    EXPECT_TRUE(store->remove(QStringLiteral("launchAtLogin")));
    EXPECT_FALSE(store->contains(QStringLiteral("launchAtLogin")));
    EXPECT_FALSE(store->value(QStringLiteral("launchAtLogin")).has_value());
    // Removing an absent key still reports success.
    EXPECT_TRUE(store->remove(QStringLiteral("launchAtLogin"))); // absent: nothing to do
    EXPECT_EQ(store->integerValue(QStringLiteral("other")), 1);
}

TEST_P(UserDefaultsContract, KeysThatLookLikePathsStayApart)
{
    // Each key gets its position as its value, 1 for "a/b" through 6 for "/a/b", so any collision
    // shows as a wrong number.
    const QString keys[] = {QStringLiteral("a/b"), QStringLiteral("a"), QStringLiteral("a%2Fb"), QStringLiteral("a\\b"),
                            QStringLiteral("a//b"), QStringLiteral("/a/b")};
    qint64 n = 0;
    for (const auto& key : keys) ASSERT_TRUE(store->setInteger(key, ++n));
    n = 0;
    for (const auto& key : keys) EXPECT_EQ(store->integerValue(key), ++n) << key.toStdString();
    ASSERT_TRUE(store->remove(QStringLiteral("a")));
    EXPECT_EQ(store->integerValue(QStringLiteral("a/b")), 1); // removing "a" leaves "a/b"
}

// Three threads write eight distinct keys each, 24 keys in all, with values t * 100 + i, for
// example 207 for thread2_7.
TEST_P(UserDefaultsContract, ThreadsWritingAtOnceKeepEveryKey)
{
    constexpr int kThreads = 3;
    constexpr int kKeysEach = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kKeysEach; ++i)
                EXPECT_TRUE(store->setInteger(QStringLiteral("thread%1_%2").arg(t).arg(i), t * 100 + i));
        });
    }
    // All threads are joined before any key is read back.
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kKeysEach; ++i)
            EXPECT_EQ(store->integerValue(QStringLiteral("thread%1_%2").arg(t).arg(i)), t * 100 + i);
}

// Runs every contract test against both stores; the file store writes defaults.json in the test's
// folder, and the last lambda names each instance after its StoreKind.
INSTANTIATE_TEST_SUITE_P(
    Stores, UserDefaultsContract,
    ::testing::Values(StoreKind{"Memory", [](const QString&) { return std::make_unique<MemoryUserDefaults>(); }},
                      StoreKind{"LinuxFile",
                                [](const QString& folder) {
                                    return std::make_unique<LinuxUserDefaults>(folder + QStringLiteral("/defaults.json"));
                                }}),
    [](const ::testing::TestParamInfo<StoreKind>& info) { return std::string(info.param.name); });

// The write log records each successful set and each removal of a present key, in call order;
// removing an absent key adds no entry.
TEST(MemoryUserDefaults, WriteLogListsWritesAndRealRemovalsInOrder)
{
    MemoryUserDefaults store;
    store.setBool(QStringLiteral("showInDock"), false);
    store.setString(QStringLiteral("screenContextMode"), QStringLiteral("full"));
    store.remove(QStringLiteral("installWizardSkipped")); // absent: not a write
    store.setBool(QStringLiteral("showInDock"), true);
    store.remove(QStringLiteral("screenContextMode"));
    EXPECT_EQ(store.writeLog(), (QStringList{QStringLiteral("showInDock"), QStringLiteral("screenContextMode"),
                                             QStringLiteral("showInDock"), QStringLiteral("screenContextMode")}));
    // Only showInDock is left, because screenContextMode was removed after being written.
    EXPECT_EQ(store.keys(), QStringList{QStringLiteral("showInDock")});
    store.clearWriteLog();
    EXPECT_TRUE(store.writeLog().isEmpty());
}

} // namespace
} // namespace lq
