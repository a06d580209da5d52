// Where LibreOffice's content is drawn while it reports it from its window's corner: its root pane
// fills the GTK widget hosting it below the menu bar, so the host's place tells how far it is off.

#include "platform/linux/atspi/PaneShift.h"

#include <gtest/gtest.h>

namespace lq::atspi {
namespace {

TEST(PaneShiftTest, APaneFillingItsHostIsMovedOntoItElseLeftWhereReported)
{
    // As LibreOffice Calc reported them on the test desktop, a menu bar of 25 pixels above.
    const QRect reported(0, 19, 1280, 756);
    const QRect host(0, 44, 1280, 756);
    struct Case {
        const char* what;
        std::optional<QRect> pane, host;
        QPoint shift;
    };
    const std::vector<Case> cases = {
        {"placed from the window's corner: down by the menu bar", reported, host, QPoint(0, 25)},
        {"placed right (after a pointer event)", host, host, QPoint()},
        {"a host off to the left and above", QRect(30, 60, 400, 300), QRect(10, 20, 400, 300), QPoint(-20, -40)},
        {"a host holding more than the pane tells nothing", reported, QRect(0, 44, 1280, 781), QPoint()},
        {"an empty pane", QRect(0, 19, 0, 0), QRect(0, 44, 0, 0), QPoint()},
        {"no host extents", reported, std::nullopt, QPoint()},
        {"no pane extents", std::nullopt, host, QPoint()},
    };
    for (const Case& c : cases) EXPECT_EQ(paneShift(c.pane, c.host), c.shift) << c.what;
}

} // namespace
} // namespace lq::atspi
