// The switch toggle (flips its binding, reads as on/off, ignores clicks while disabled), the
// link (hands its address to the environment's opener) and the grouped form's parts.

#include "ui/Toggle.h"

#include "base/Observable.h"
#include "ui/Form.h"
#include "ui/Link.h"
#include "ui/ViewHost.h"
#include "ui/Views.h"

#include <gtest/gtest.h>

namespace lq::ui {
namespace {

TEST(ToggleTest, ClickFlipsTheBindingUnlessDisabled)
{
    Observable<bool> on{false};
    bool disabled = false;
    // The root closure reads `disabled` by reference, so a later change reaches the toggle only
    // when the host evaluates the root again; the fixed 300×30 frame gives `centerOf` a point
    // inside the switch.
    ViewHost host([&] { return View(Toggle{"Launch at Login", bind(on)}).disabled(disabled).accessibilityIdentifier("t").frame(300, 30); });
    // Observing `on` makes a change of the binding schedule a fresh evaluation, so the update
    // after the click reads the new accessibility value.
    host.observe(on);
    host.update();
    EXPECT_EQ(host.accessibilityItem("t")->value, "off");
    EXPECT_EQ(host.accessibilityItem("t")->role, "switch");
    host.click(host.centerOf("t"));
    // The click writes the binding; this update rebuilds the tree so the accessibility item reads
    // "on".
    host.update();
    EXPECT_TRUE(on());
    EXPECT_EQ(host.accessibilityItem("t")->value, "on");

    disabled = true;
    // The host observes `on` but not the plain bool, so only this invalidate makes the next update
    // rebuild the toggle as disabled.
    host.invalidate();
    host.update();
    host.click(host.centerOf("t"));
    host.update();
    // Still true: had the disabled toggle taken the click, the binding would have flipped back to
    // false.
    EXPECT_TRUE(on());
}

TEST(LinkTest, ClickHandsTheAddressToTheEnvironmentsOpener)
{
    QStringList opened;
    ViewHost host([] { return View(Link{"Website", "https://example.org/"}); });
    // The environment is copied, its opener replaced, then set back, so the link calls this
    // recorder instead of opening the address.
    Environment e = host.environment();
    e.set<OpenURLKey>([&](const QString& url) { opened << url; });
    host.setEnvironment(e);
    host.update();
    // The test sets no identifier on the link; "link:Website" is the one the link gives itself
    // from its title.
    host.click(host.centerOf("link:Website"));
    EXPECT_EQ(opened, QStringList{"https://example.org/"});
}

TEST(FormTest, SectionsStackHeaderRowsAndFooterInOrder)
{
    ViewHost host([] {
        return View(Form{{FormSection{QStringLiteral("Startup"),
                                      {View(Color::black()).frame(std::nullopt, 20).accessibilityIdentifier("row1"),
                                       View(Color::black()).frame(std::nullopt, 20).accessibilityIdentifier("row2")},
                                      View(Color::black()).frame(10, 10).accessibilityIdentifier("footer")},
                          FormSection{std::nullopt, {View(Color::black()).frame(std::nullopt, 20).accessibilityIdentifier("row3")}}}})
            .frame(400, 400);
    });
    host.update();
    // The section title's frame is found as "sectionHeader" without the test naming it.
    const QRectF header = *host.frameOf("sectionHeader");
    const QRectF row1 = *host.frameOf("row1"), row2 = *host.frameOf("row2"), footer = *host.frameOf("footer");
    EXPECT_LT(header.bottom(), row1.top());
    EXPECT_GE(row2.top() - row1.bottom(), 2 * Form::kRowVerticalPadding) << "each row is padded, a hairline between";
    // Rows sit inside the form padding plus the row padding, so row1's left edge minus the form
    // padding leaves just the row padding.
    EXPECT_EQ(row1.left() - Form::kPadding, Form::kRowHorizontalPadding);
    // With a 400-wide form, the row keeps 400 less the form padding and the row padding on both
    // sides.
    EXPECT_EQ(row1.width(), 400 - 2 * Form::kPadding - 2 * Form::kRowHorizontalPadding) << "rows take the group's width";
    EXPECT_LT(row2.bottom(), footer.top());
    // The second section has no title, so row3 follows the first section's footer by at least the
    // section spacing.
    EXPECT_GE(host.frameOf("row3")->top() - footer.bottom(), Form::kSectionSpacing);
}

} // namespace
} // namespace lq::ui
