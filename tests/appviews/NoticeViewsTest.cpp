// The notices' layout: one stack, 360 wide, padded 20, spaced 12; rows per conflict; the button
// row's looks under the legacy-material switch; the texts.
#include "appviews/NoticeViews.h"
#include "design/DSLegacyMaterial.h"
#include "platform/VirtualKeys.h"
#include "ui/Element.h"
#include "ui/ViewHost.h"
#include "support/ModifierMasks.h"
#include "support/ElementQueries.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using testing::kCmd, testing::kShift, testing::kCtrl;


// Owns the host that laid the view out; frame() unwraps the host's frame lookup directly, so it is
// used only for identifiers the test expects on screen, and absence is checked through frameOf, as
// at the end of the first test.
struct Laid {
    std::unique_ptr<ui::ViewHost> host;
    QRectF frame(const char* id) const { return *host->frameOf(QString::fromUtf8(id)); }
};

/// Laid out as the notice panel shows it: offered the panel's size, centred in it.
Laid lay(ui::View view, bool legacy = false, double panelHeight = 350)
{
    // The builder captures the view by value and lays it out in a 440-wide box of the given
    // height, so every frame below is measured in that box: a 360-wide stack centred in it starts
    // at (440 − 360) / 2 = 40.
    Laid laid{std::make_unique<ui::ViewHost>([view, panelHeight] { return view.frame(440, panelHeight); })};
    ui::Environment e;
    // The legacy flag reaches the view only through the environment, as a reader returning the
    // captured value; it is set before update() so the first layout already uses it.
    e.set<DSLegacyMaterialReader>([legacy] { return legacy; });
    laid.host->setEnvironment(e);
    laid.host->update();
    return laid;
}

// Builds a notice with `conflicts` rows that share modifiers and application and differ only in
// key code (40, 41, … as given) and in the numbered menu label, so rows differ in content but not
// in shape.
ConflictNotificationView notice(int conflicts, std::optional<Shortcut> suggestion)
{
    ConflictNotificationView view;
    for (int i = 0; i < conflicts; ++i)
        view.conflicts.push_back({{std::uint32_t(40 + i), kCmd | kShift}, "Editor", QStringLiteral("Edit → Item %1").arg(i)});
    view.suggestedAlternative = suggestion;
    return view;
}

TEST(NoticeViewsTest, ConflictNoticeStacksItsPartsWithinThePadding)
{
    // Run for one and two rows, so the padding and spacing checks hold whatever the row count.
    for (int conflicts : {1, 2}) {
        SCOPED_TRACE(conflicts);
        const Laid laid = lay(ui::View(notice(conflicts, Shortcut{VirtualKey::k, kCtrl | kCmd})));
        const QRectF stack = laid.frame("notice");
        EXPECT_DOUBLE_EQ(stack.width(), 360);
        EXPECT_DOUBLE_EQ(stack.left(), 40) << "40 points of panel on either side";
        const QRectF header = laid.frame("noticeHeader");
        // The header sits one padding of 20 in from both the stack's left and top.
        EXPECT_EQ(header.topLeft(), stack.topLeft() + QPointF(20, 20));
        // 320 = 360 − 2 × 20, the stack's width inside its padding.
        EXPECT_DOUBLE_EQ(header.width(), 320);
        const QRectF firstRow = laid.frame("conflictRow");
        // The stack spaces its parts 12 apart, so the row starts 12 below the header.
        EXPECT_DOUBLE_EQ(firstRow.top(), header.bottom() + 12);
        EXPECT_DOUBLE_EQ(firstRow.left(), stack.left() + 20);
        const QRectF buttons = laid.frame("buttonRow");
        EXPECT_DOUBLE_EQ(buttons.width(), 320) << "the flexible space pushes Keep Dominant to the edge";
        // The button row is the stack's last part, ending one padding of 20 above its bottom.
        EXPECT_DOUBLE_EQ(buttons.bottom(), stack.bottom() - 20);
        EXPECT_DOUBLE_EQ(laid.frame("keepDominant").right(), stack.right() - 20);
        EXPECT_LE(stack.height(), 350) << "fits the panel";
        // The suggestion button comes before Change Shortcut in the row.
        EXPECT_LT(laid.frame("useSuggestion").right(), laid.frame("changeShortcut").left());
    }
    const Laid one = lay(ui::View(notice(1, std::nullopt)));
    const Laid two = lay(ui::View(notice(2, std::nullopt)));
    // The second row adds its own height plus another 12 of spacing, so the gap must be larger
    // than the spacing alone.
    EXPECT_GT(two.frame("notice").height(), one.frame("notice").height() + 12) << "one row per conflict";
    // Without a suggestion the suggestion button is not laid out at all.
    EXPECT_FALSE(one.host->frameOf("useSuggestion").has_value());
}

TEST(NoticeViewsTest, LegacyMaterialSwitchesTheFirstTwoButtonsToTheProgramsStyles)
{
    // The same notice laid out once per value of the switch, so any size difference comes from the
    // button styles alone.
    const Laid glass = lay(ui::View(notice(1, Shortcut{VirtualKey::k, kCtrl | kCmd})), false);
    const Laid legacy = lay(ui::View(notice(1, Shortcut{VirtualKey::k, kCtrl | kCmd})), true);
    // The program's primary and secondary styles pad 12 by 6; the small glass buttons 10 by 4.
    EXPECT_DOUBLE_EQ(legacy.frame("useSuggestion").height() - glass.frame("useSuggestion").height(), 4);
    // Horizontal padding 12 against 10 on each side gives 2 × (12 − 10) = 4; the vertical 6
    // against 4 gives the 4 checked for height above.
    EXPECT_DOUBLE_EQ(legacy.frame("changeShortcut").width() - glass.frame("changeShortcut").width(), 4);
    EXPECT_DOUBLE_EQ(legacy.frame("keepDominant").size().height(), glass.frame("keepDominant").size().height())
        << "Keep Dominant is always the ghost style";
}

TEST(NoticeViewsTest, Texts)
{
    // With a conflict, the sentence names that conflict's application.
    EXPECT_EQ(ConflictNotificationView::explanation({{{VirtualKey::k, kCmd}, "Editor", "Edit → Kill"}}),
              "Lumenquill stays dominant while open. Editor won't receive this shortcut unless you change "
              "Lumenquill's binding.");
    // With no conflicts the application falls back to the generic "This app".
    EXPECT_EQ(ConflictNotificationView::explanation({}),
              "Lumenquill stays dominant while open. This app won't receive this shortcut unless you change "
              "Lumenquill's binding.");

    // The toast is laid out in a 262-high panel, the height the notice center gives its toast
    // panel.
    const Laid toast = lay(ui::View(ShortcutDominanceToastView{"Explainer", {VirtualKey::k, kCtrl | kCmd}, {}}), false, 262);
    const QRectF stack = toast.frame("notice");
    EXPECT_DOUBLE_EQ(stack.width(), 360);
    EXPECT_LE(stack.height(), 262);
    EXPECT_EQ(toast.frame("noticeHeader").topLeft(), stack.topLeft() + QPointF(20, 20));
    // Collects both drawn texts and accessibility labels; each expected string passes if it
    // appears in either.
    QStringList labels = shownTexts(*toast.host->rootElement());
    for (const auto& item : toast.host->accessibilityItems()) labels << item.label;
    for (const char* expected : {"SHORTCUT UPDATED", "Explainer", "Keyboard shortcut ⌃⌘K", "Dismiss",
                                 "Lumenquill is now dominant for this shortcut across apps while Lumenquill is open."})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(expected))) << expected << " in " << labels.join(" | ").toStdString();
}

} // namespace
} // namespace lq
