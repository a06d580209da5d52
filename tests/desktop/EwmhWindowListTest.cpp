// The window list as the window manager (openbox) publishes it, against real windows.

#include "DesktopSupport.h"

#include "platform/linux/x11/EwmhWindowList.h"

#include <QVariantMap>

namespace lq {
namespace {

using namespace desktoptest;

// Returns the first entry whose owner PID matches. nullopt means that process has no window in the
// list, which the minimise check relies on.
std::optional<QVariantMap> entryOf(const QVariantList& entries, std::int32_t pid)
{
    for (const auto& entry : entries) {
        const QVariantMap map = entry.toMap();
        if (map.value(WindowInfoKey::ownerPID).toLongLong() == pid) return map;
    }
    return std::nullopt;
}

TEST(EwmhWindowList, ListsWindowsFrontToBackWithOwnersTitlesAndFrames)
{
    // Two instances of the test editor, each titled by its first argument. Both must have a window
    // before the list is read.
    RealApp first(QStringLiteral(LQ_TEST_EDITOR), {QStringLiteral("First window"), QStringLiteral("one")}, qtEnvironment());
    RealApp second(QStringLiteral(LQ_TEST_EDITOR), {QStringLiteral("Second window"), QStringLiteral("two")}, qtEnvironment());
    ASSERT_FALSE(first.window().isEmpty());
    ASSERT_FALSE(second.window().isEmpty());
    EwmhWindowList list;

    first.activate();
    // Activation is asynchronous, so this polls for up to 10 s until the first editor heads the
    // on-screen, non-desktop list. Only then is the order checked.
    ASSERT_TRUE(waitUntil([&] {
        auto entries = list.copyWindowInfo(WindowListOption::onScreenOnly | WindowListOption::excludeDesktopElements);
        return entries && !entries->isEmpty()
            && entries->front().toMap().value(WindowInfoKey::ownerPID).toLongLong() == first.pid();
    }, 10)) << "the activated window is not in front";

    // With `all`, windows that are not on screen are included too.
    const auto entries = list.copyWindowInfo(WindowListOption::all);
    ASSERT_TRUE(entries.has_value());
    const auto entry = entryOf(*entries, second.pid());
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->value(WindowInfoKey::name).toString(), QStringLiteral("Second window"));
    EXPECT_EQ(entry->value(WindowInfoKey::ownerName).toString(), QStringLiteral("lq-test-editor"));
    EXPECT_EQ(entry->value(WindowInfoKey::layer).toInt(), 0);
    // The entry's number must equal the X window id the helper reports for the second editor.
    EXPECT_EQ(entry->value(WindowInfoKey::number).toLongLong(), second.window().toLongLong());
    // The frame openbox draws is part of the bounds: larger than the 480 x 240 client area.
    const QVariantMap bounds = entry->value(WindowInfoKey::bounds).toMap();
    EXPECT_GT(bounds.value(QStringLiteral("Width")).toDouble(), 480);
    EXPECT_GT(bounds.value(QStringLiteral("Height")).toDouble(), 240);

    // A minimised window is listed, but not among those on screen.
    xdotool({QStringLiteral("windowminimize"), QStringLiteral("--sync"), second.window()});
    // The minimise is synchronous, yet the list may lag. The test polls until the second editor's
    // window leaves the on-screen list, then requires it to still be in the full list.
    ASSERT_TRUE(waitUntil([&] {
        auto onScreen = list.copyWindowInfo(WindowListOption::onScreenOnly);
        return onScreen && !entryOf(*onScreen, second.pid());
    }, 10));
    EXPECT_TRUE(entryOf(list.copyWindowInfo(WindowListOption::all).value_or(QVariantList{}), second.pid()).has_value());
}

} // namespace
} // namespace lq
