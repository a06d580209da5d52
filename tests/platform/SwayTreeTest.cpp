// sway's tree kept between reads, against a stand-in for sway on a socket of its own: one get_tree
// until sway tells of a change, the change read in the background (a press's binding included, so
// that the placement after it finds the tree read), a tree past its lifetime read again, and no
// tree from before a compositor restart.

#include "base/ManualScheduler.h"
#include "platform/linux/wayland/SwayIpc.h"
#include "platform/linux/wayland/SwayTree.h"
#include "support/EventLoopWaits.h"
#include "support/FakeSway.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace lq {
namespace {

QJsonObject swayTreeNamed(const QString& name)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("root")}, {QStringLiteral("name"), name}};
}

QString swayTreeName(const std::optional<QJsonObject>& tree)
{
    return tree ? tree->value(QStringLiteral("name")).toString() : QStringLiteral("(none)");
}

class SwayTreeCacheTest : public ::testing::Test {
protected:
    QString socketPath() const { return dir.filePath(QStringLiteral("sway-ipc.sock")); }

    /// sway's tree becomes one named `name` and `announce` tells of the change; true once the
    /// cache has asked sway for it in the background, before anyone asked the cache.
    bool announceTree(const QString& name, const std::function<void()>& announce)
    {
        const int before = sway.treeRequests();
        sway.setTree(swayTreeNamed(name));
        announce();
        return testing::processUntil([&] { return sway.treeRequests() > before; });
    }

    QTemporaryDir dir;
    testing::FakeSway sway{socketPath()};
    ManualScheduler scheduler;
};

TEST_F(SwayTreeCacheTest, TheTreeIsAskedForOnceUntilSwayTellsOfAChange)
{
    sway.setTree(swayTreeNamed(QStringLiteral("first")));
    SwayTreeCache cache(scheduler.clock(), socketPath());

    EXPECT_EQ(swayTreeName(cache.tree()), QStringLiteral("first"));
    EXPECT_EQ(swayTreeName(cache.tree()), QStringLiteral("first"));
    EXPECT_EQ(sway.treeRequests(), 1);

    // Each kind of change sway announces gives the new tree at the next read.
    const std::pair<std::uint32_t, const char*> changes[] = {
        {swayipc::kWindowEvent, "a window moved"}, {0x80000000, "a workspace changed"}, {0x80000001, "an output changed"}};
    for (const auto& [type, name] : changes) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(announceTree(QString::fromUtf8(name), [&, type = type] {
            sway.sendEvent(type, {{QStringLiteral("change"), QStringLiteral("move")}});
        }));
        EXPECT_EQ(swayTreeName(cache.tree()), QString::fromUtf8(name));
    }
    // Read again only for the changes; reads in between were served as kept.
    const int afterChanges = sway.treeRequests();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(swayTreeName(cache.tree()), QStringLiteral("an output changed"));
    EXPECT_EQ(sway.treeRequests(), afterChanges);
    EXPECT_LE(afterChanges, 1 + 3 * 2);
}

// The press's key binding is an event too: the tree is read while the selection is, and the
// placement after it asks sway nothing more.
TEST_F(SwayTreeCacheTest, AKeyBindingReadsTheTreeAheadOfThePlacement)
{
    sway.setTree(swayTreeNamed(QStringLiteral("before")));
    SwayTreeCache cache(scheduler.clock(), socketPath());
    ASSERT_EQ(swayTreeName(cache.tree()), QStringLiteral("before"));
    ASSERT_TRUE(sway.hasSubscriber());

    ASSERT_TRUE(announceTree(QStringLiteral("at the press"), [&] { sway.runBinding(QStringLiteral("nop lumenquill super+2")); }));

    EXPECT_EQ(swayTreeName(cache.tree()), QStringLiteral("at the press"));
    EXPECT_EQ(sway.treeRequests(), 2);
}

// sway does not tell of a floating window dragged or resized: a kept tree serves for its lifetime.
TEST_F(SwayTreeCacheTest, ATreeOlderThanItsLifetimeIsAskedForAgain)
{
    sway.setTree(swayTreeNamed(QStringLiteral("first")));
    SwayTreeCache cache(scheduler.clock(), socketPath());
    ASSERT_EQ(swayTreeName(cache.tree()), QStringLiteral("first"));

    sway.setTree(swayTreeNamed(QStringLiteral("dragged")));
    scheduler.advance(SwayTreeCache::kLifetime - Duration(0.1));
    EXPECT_EQ(swayTreeName(cache.tree()), QStringLiteral("first"));
    scheduler.advance(Duration(0.1));
    EXPECT_EQ(swayTreeName(cache.tree()), QStringLiteral("dragged"));
    EXPECT_EQ(sway.treeRequests(), 2);
}

// A compositor that ends takes its windows along: nothing kept from before is served, and the
// restarted one's tree is read (and kept again) once it answers.
TEST_F(SwayTreeCacheTest, NoTreeFromBeforeACompositorRestartIsServed)
{
    sway.setTree(swayTreeNamed(QStringLiteral("old")));
    SwayTreeCache cache(scheduler.clock(), socketPath());
    ASSERT_EQ(swayTreeName(cache.tree()), QStringLiteral("old"));

    sway.stop();
    EXPECT_TRUE(testing::processUntil([&] { return !cache.tree(); }));

    sway.start();
    sway.setTree(swayTreeNamed(QStringLiteral("new")));
    EXPECT_EQ(swayTreeName(cache.tree()), QStringLiteral("new"));
    const int requests = sway.treeRequests();
    EXPECT_EQ(swayTreeName(cache.tree()), QStringLiteral("new"));
    EXPECT_EQ(sway.treeRequests(), requests);
}

} // namespace
} // namespace lq
