// The sidebar list and the split view it sits in: selection both ways, the bottom inset outside
// the scrolling rows, and the column widths.

#include "ui/SidebarList.h"

#include "base/Observable.h"
#include "ui/NavigationSplitView.h"
#include "ui/ViewHost.h"
#include "ui/Views.h"

#include <gtest/gtest.h>

namespace lq::ui {
namespace {

// The fixture's selection starts at "one", and its view function builds the same split view on
// each evaluation, taking the current selection through `bind(selection)`.
class SidebarListTest : public ::testing::Test {
protected:
    SidebarListTest()
    {
        // Registers the selection with the host, so a `selection.set` from a test reaches the view
        // on the next `update()`; the second half of the first test depends on this.
        host.observe(selection);
        host.setProposal(ProposedSize(QSizeF(640, 300)));
        host.update();
    }
    // Rows report "selected" as their accessibility value while highlighted and an empty string
    // otherwise; dereferencing assumes the id exists.
    QString value(const char* id) const { return host.accessibilityItem(id)->value; }

    Observable<std::optional<QString>> selection{QStringLiteral("one")};
    int bottomTaps = 0;
    // Twelve rows, tagged "one", "two", then "2" to "11", give the list enough content to scroll
    // by 200 in a 300-point window.
    ViewHost host{[this] {
        std::vector<SidebarItem> items;
        for (int i = 0; i < 12; ++i) {
            const QString tag = i == 0 ? QStringLiteral("one") : i == 1 ? QStringLiteral("two") : QString::number(i);
            items.push_back({tag, tag.toUpper(), QStringLiteral("gearshape")});
        }
        const View inset = Rectangle().fill(Color::gray(0.5)).frame(std::nullopt, 30).accessibilityIdentifier("inset");
        // The width triple is read as minimum, ideal and maximum; the last test shows that the
        // ideal is clamped into the other two.
        return View(NavigationSplitView{SidebarList{items, bind(selection), inset}, {160, 176, 200},
                                        View(Color::white()).accessibilityIdentifier("page")})
            .frame(640, 300);
    }};
};

TEST_F(SidebarListTest, ClickingARowSelectsItAndTheBindingDrivesTheHighlight)
{
    EXPECT_EQ(value("sidebar.one"), "selected");
    host.click(host.centerOf("sidebar.two"));
    host.update();
    EXPECT_EQ(selection(), "two");
    EXPECT_EQ(value("sidebar.two"), "selected");
    EXPECT_EQ(value("sidebar.one"), "");

    selection.set(std::nullopt);
    host.update();
    EXPECT_EQ(value("sidebar.two"), "");
}

TEST_F(SidebarListTest, TheInsetStaysBelowTheScrollingRows)
{
    // Both frames are read before the scroll, so `inset` can be compared exactly after it.
    const QRectF list = *host.frameOf("sidebarList");
    const QRectF inset = *host.frameOf("inset");
    EXPECT_EQ(inset.bottom(), 300);
    EXPECT_EQ(list.bottom(), inset.top());
    const double before = host.frameOf("sidebar.one")->top();
    // The scroll is sent at the list's centre, so it lands on the rows and not on the inset below
    // them.
    EXPECT_TRUE(host.scroll(list.center(), 200));
    host.update();
    EXPECT_LT(host.frameOf("sidebar.one")->top(), before) << "the rows scroll";
    EXPECT_EQ(*host.frameOf("inset"), inset) << "the inset does not";
}

TEST(NavigationSplitViewTest, SidebarTakesItsIdealWidthWithinItsBounds)
{
    struct Case {
        SidebarColumnWidth width;
        double expected;
    };
    // The sidebar's width is the ideal clamped to its bounds: 176 lies within 160 to 200 and is
    // kept, 120 is raised to 160, and 260 is lowered to 200. The detail then gets 640 - 176 - 1 =
    // 463 in the first case.
    for (const Case& c : {Case{{160, 176, 200}, 176}, Case{{160, 120, 200}, 160}, Case{{100, 260, 200}, 200}}) {
        ViewHost host([&] {
            return View(NavigationSplitView{Color::black(), c.width, View(Color::white()).accessibilityIdentifier("page")}).frame(640, 460);
        });
        host.update();
        EXPECT_EQ(host.frameOf("sidebar")->width(), c.expected);
        EXPECT_EQ(host.frameOf("detail")->width(), 640 - c.expected - 1) << "the rest, beside a one-point divider";
        EXPECT_EQ(host.frameOf("detail")->height(), 460);
    }
}

} // namespace
} // namespace lq::ui
