// A selection the Qt editor no longer shows is not taken from PRIMARY, which the editor keeps
// owning after its highlight is gone: accessibility tells that its text has no selection, so
// the clipboard reader leaves PRIMARY alone (xterm, which accessibility cannot read, is the case
// the README names); and PRIMARY taken before the last pointer press is not read either.

#include "DesktopSupport.h"

#include "base/Scheduler.h"
#include "capture/AXTreeEnhancer.h"
#include "capture/AXUtilities.h"
#include "capture/AccessibilitySelectionExtractor.h"
#include "capture/ClipboardSelectionExtractor.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/x11/LinuxWorkspace.h"
#include "platform/linux/common/QtScreens.h"
#include "platform/linux/x11/X11KeyboardEvents.h"
#include "platform/linux/x11/X11Pasteboard.h"

namespace lq {
namespace {

using namespace desktoptest;

TEST(StalePrimaryDesktopTest, AQtEditorsForgottenSelectionIsNotTakenFromPrimary)
{
    RealApp editor(QStringLiteral(LQ_TEST_EDITOR), {QStringLiteral("Stale primary"), QStringLiteral("alpha bravo charlie")},
                   qtEnvironment());
    ASSERT_FALSE(editor.window().isEmpty());
    editor.activate();
    QtScheduler scheduler;
    LinuxWorkspace workspace;
    X11Pasteboard pasteboard;
    X11KeyboardEvents keyboard;
    ASSERT_TRUE(waitUntil([&] {
        const auto front = workspace.frontmostApplication();
        return front && front->processIdentifier == editor.pid();
    }, 10));

    // A double-click selects "alpha" and hands it to PRIMARY; a click further on clears the
    // highlight, and the editor still owns PRIMARY with "alpha".
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), editor.window(), QStringLiteral("12"),
             QStringLiteral("12"), QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
             QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    ASSERT_TRUE(waitUntil([&] { return pasteboard.primarySelection() == QStringLiteral("alpha"); }, 10))
        << "the editor did not take PRIMARY";
    // The editor took PRIMARY at its second press, or after it.
    const auto taken = pasteboard.primarySelectionTime();
    ASSERT_TRUE(taken) << "the editor gives the time it took PRIMARY at";
    ASSERT_TRUE(waitUntil([&] { return pasteboard.lastPointerPressTime().has_value(); }, 10));
    const auto doubleClicked = *pasteboard.lastPointerPressTime();
    EXPECT_LE(std::int32_t(doubleClicked - *taken), 0);
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), editor.window(), QStringLiteral("200"),
             QStringLiteral("120"), QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(waitUntil([&] { return pasteboard.lastPointerPressTime() != doubleClicked; }, 10))
        << "the click is seen";
    EXPECT_GT(std::int32_t(*pasteboard.lastPointerPressTime() - *taken), 0);
    EXPECT_EQ(pasteboard.primarySelectionTime(), taken) << "a click does not take PRIMARY again";

    AtspiAccessibility accessibility;
    AXTreeEnhancer enhancer(accessibility, workspace, scheduler);
    AXUtilities utilities(accessibility, enhancer);
    QtScreens screens;
    AccessibilitySelectionExtractor reader(utilities, workspace, screens, scheduler.clock());
    std::optional<ExtractionResult> selection;
    ASSERT_TRUE(waitUntil([&] {
        selection = reader.readSelection(editor.pid());
        return !selection && (reader.lastReadSawTextWithoutSelection() || reader.lastReadSawCaretOnly());
    }, 10)) << "accessibility never told that nothing is selected";
    ASSERT_EQ(pasteboard.primarySelectionOwner(), editor.pid());
    ASSERT_EQ(pasteboard.primarySelection(), QStringLiteral("alpha"));

    // The capture stops at a caret; a text that reports no selection (and no caret) leaves PRIMARY
    // alone. Asked to read PRIMARY all the same, the reader finds it taken before the click and
    // sends the copy key, which copies nothing.
    ClipboardSelectionExtractor clipboard(pasteboard, keyboard, workspace, scheduler);
    Task<std::optional<QString>> stale = clipboard.readSelection(editor.pid(), true);
    ASSERT_TRUE(waitUntil([&] { return stale.isReady(); }, 20));
    EXPECT_EQ(stale.result(), std::nullopt) << "PRIMARY taken before the click was read";
    Task<std::optional<QString>> reading = clipboard.readSelection(editor.pid(), false);
    ASSERT_TRUE(waitUntil([&] { return reading.isReady(); }, 20));
    EXPECT_EQ(reading.result(), std::nullopt) << "the forgotten selection was taken";
}

} // namespace
} // namespace lq
