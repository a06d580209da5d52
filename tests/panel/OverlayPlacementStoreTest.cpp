/*
 * Checks that the placement store keeps one point per view mode inside a single user-defaults
 * dictionary under a fixed key. A save replaces that mode's entry, and a clear always writes the
 * whole dictionary back, even when nothing changed. Any stored value that is not the expected
 * shape reads as no placements at all. Each test runs over in-memory defaults, so a second store
 * built on the same defaults shows what was actually persisted.
 */
#include "panel/OverlayPlacementStore.h"
#include "platform/MemoryUserDefaults.h"

#include <gtest/gtest.h>

using namespace lq;

namespace {

const QString key = QStringLiteral("lumenquill_pinned_overlay_placements_v2");

// Builds the inner entry form {x, y}. It takes QVariants so that the damaged-value cases can put a
// string or an integer where a coordinate goes.
QVariantMap point(QVariant x, QVariant y) { return {{QStringLiteral("x"), x}, {QStringLiteral("y"), y}}; }

class OverlayPlacementStoreTest : public ::testing::Test {
protected:
    MemoryUserDefaults defaults;
    // The store is built from defaults, so it must be declared after it: members are initialised
    // in declaration order.
    OverlayPlacementStore store{defaults};
};

TEST_F(OverlayPlacementStoreTest, SavesPerModeAndReadsBack)
{
    EXPECT_EQ(OverlayPlacementStore::defaultKey, key);
    store.save(ViewMode::explain, 812.0, 934.5);
    store.save(ViewMode::transcribe, 100, 800);
    EXPECT_EQ(store.placement(ViewMode::transcribe), QPointF(100, 800));
    EXPECT_EQ(store.placement(ViewMode::explain), QPointF(812.0, 934.5));
    // A mode that was never saved has no placement rather than a default point.
    EXPECT_EQ(store.placement(ViewMode::ask), std::nullopt);

    store.save(ViewMode::transcribe, -40.25, 12); // a second save replaces the first
    EXPECT_EQ(store.placement(ViewMode::transcribe), QPointF(-40.25, 12));

    // The stored value is a dictionary of dictionaries of doubles, and a new store over the same
    // defaults reads it back.
    EXPECT_EQ(defaults.dictionaryValue(key),
              (QVariantMap{{QStringLiteral("explain"), point(812.0, 934.5)},
                           {QStringLiteral("transcribe"), point(-40.25, 12.0)}}));
    // The transcribe entry was saved with the integer 12 for y, yet it must come back stored as a
    // double.
    const auto stored = defaults.dictionaryValue(key)->value(QStringLiteral("transcribe")).toMap();
    EXPECT_EQ(stored.value(QStringLiteral("y")).typeId(), QMetaType::Double);
    OverlayPlacementStore again(defaults);
    EXPECT_EQ(again.loadAll(), store.loadAll());
    EXPECT_EQ(again.placement(ViewMode::explain), QPointF(812.0, 934.5));
}

TEST_F(OverlayPlacementStoreTest, ClearWritesTheWholeDictionaryBack)
{
    // With nothing stored, clearing still produces exactly one write of the key, and that write
    // holds an empty dictionary.
    store.clear(ViewMode::ask); // nothing stored: an empty dictionary is written, not removed
    EXPECT_EQ(defaults.writeLog(), QStringList{key});
    EXPECT_EQ(defaults.dictionaryValue(key), QVariantMap());

    store.save(ViewMode::ask, 40, 700);
    store.save(ViewMode::explain, 1, 2);
    defaults.clearWriteLog();
    // Transcribe was never saved, so the two stored entries survive and are rewritten unchanged.
    store.clear(ViewMode::transcribe); // absent mode: the unchanged dictionary goes back
    EXPECT_EQ(defaults.writeLog(), QStringList{key});
    EXPECT_EQ(store.loadAll().size(), 2u);

    store.clear(ViewMode::ask);
    EXPECT_EQ(store.placement(ViewMode::ask), std::nullopt);
    EXPECT_EQ(store.placement(ViewMode::explain), QPointF(1, 2));
}

TEST_F(OverlayPlacementStoreTest, DamagedValuesReadAsEmpty)
{
    struct Case {
        const char* name;
        QVariant stored;
    } cases[] = {
        {"entry of another shape", QVariantMap{{QStringLiteral("ask"), QStringLiteral("left")}}},
        {"one bad entry spoils all",
         QVariantMap{{QStringLiteral("explain"), point(1.0, 2.0)}, {QStringLiteral("ask"), point(QStringLiteral("1"), 2.0)}}},
        {"not a dictionary", QVariantList{1.0, 2.0}},
        {"a number", 3.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(defaults.setValue(key, c.stored));
        EXPECT_TRUE(store.loadAll().empty());
        for (ViewMode m : allViewModes) EXPECT_EQ(store.placement(m), std::nullopt);
        // The next write keeps only what was read (nothing) plus the change.
        store.save(ViewMode::explain, 5, 6);
        // The save starts from the empty read, so the damaged value is replaced by a dictionary
        // holding only the new entry.
        EXPECT_EQ(defaults.dictionaryValue(key), (QVariantMap{{QStringLiteral("explain"), point(5.0, 6.0)}}));
    }
}

TEST_F(OverlayPlacementStoreTest, PlacementNeedsBothCoordinates)
{
    ASSERT_TRUE(defaults.setDictionary(
        key, {{QStringLiteral("explain"), QVariantMap{{QStringLiteral("x"), 10.0}}},
              {QStringLiteral("ask"), point(qint64(3), qint64(4))}})); // integers read as numbers
    EXPECT_EQ(store.placement(ViewMode::explain), std::nullopt);
    EXPECT_EQ(store.placement(ViewMode::ask), QPointF(3, 4));
    store.save(ViewMode::transcribe, 7, 8); // the partial entry stays until its mode is written
    // Saving another mode rewrites the dictionary with the partial explain entry kept exactly as
    // it was read.
    EXPECT_EQ(store.loadAll().at(QStringLiteral("explain")), (std::map<QString, double>{{QStringLiteral("x"), 10.0}}));
}

} // namespace
