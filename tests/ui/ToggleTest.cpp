// The switch toggle: flips its binding, reads as on/off, ignores clicks while disabled.

#include "ui/Toggle.h"

#include "base/Observable.h"
#include "ui/ViewHost.h"
#include "ui/Views.h"

#include <gtest/gtest.h>

namespace lq::ui {
namespace {

TEST(ToggleTest, ClickFlipsTheBindingUnlessDisabled)
{
    Observable<bool> on{false};
    bool disabled = false;
    // The closure captures `disabled` by reference; the host sees a new value only when it
    // evaluates the root again.
    ViewHost host([&] { return View(Toggle{"Launch at Login", bind(on)}).disabled(disabled).accessibilityIdentifier("t").frame(300, 30); });
    host.observe(on);
    host.update();
    EXPECT_EQ(host.accessibilityItem("t")->value, "off");
    EXPECT_EQ(host.accessibilityItem("t")->role, "switch");
    host.click(host.centerOf("t"));
    host.update();
    EXPECT_TRUE(on());
    EXPECT_EQ(host.accessibilityItem("t")->value, "on");

    disabled = true;
    // Nothing observes the plain bool, so invalidate is what makes the update rebuild the toggle
    // as disabled.
    host.invalidate();
    host.update();
    host.click(host.centerOf("t"));
    host.update();
    // Still true: the disabled toggle ignored the click.
    EXPECT_TRUE(on());
}

} // namespace
} // namespace lq::ui
