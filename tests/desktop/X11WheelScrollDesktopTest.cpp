// The wheel steps a scroll capture posts on X11: they scroll the document under the given point,
// and the user's pointer is back where the user left it afterwards.

#include "DesktopSupport.h"
#include "platform/AccessibilityNames.h"

#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/x11/X11KeyboardEvents.h"

#include <X11/Xlib.h>

#include <gtest/gtest.h>

namespace lq {
namespace {

using namespace desktoptest;

std::pair<int, int> pointerOf(Display* display)
{
    Window root = 0, child = 0;
    int x = 0, y = 0, windowX = 0, windowY = 0;
    unsigned buttons = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX, &windowY, &buttons);
    return {x, y};
}

TEST(X11WheelScrollDesktop, AWheelStepScrollsTheDocumentUnderItsPointAndPutsThePointerBack)
{
    QStringList lines;
    for (int i = 0; i < 300; ++i) lines << QStringLiteral("Line %1 of the wheel test").arg(i);
    AtspiAccessibility ax;
    RealApp editor(QStringLiteral(LQ_TEST_EDITOR), {QStringLiteral("Wheel test editor"), lines.join(QLatin1Char('\n'))},
                   qtEnvironment());
    std::optional<AXElement> area;
    ASSERT_TRUE(waitUntil([&] {
        area = findElement(ax, ax.applicationElement(editor.pid()), [&](const AXElement& e) {
            return ax.attribute(e, AXAttribute::role).string() == AXRole::textArea;
        });
        return area.has_value();
    }, 30));
    editor.activate();
    const auto position = ax.attribute(*area, AXAttribute::position).point();
    const auto size = ax.attribute(*area, AXAttribute::size).size();
    ASSERT_TRUE(position && size);
    // The editor's vertical scroll bar tells how far the text has scrolled.
    const std::optional<AXElement> bar = findElement(ax, ax.applicationElement(editor.pid()), [&](const AXElement& e) {
        return ax.attribute(e, AXAttribute::role).string() == AXRole::scrollBar
            && ax.attribute(e, AXAttribute::size).size().value_or(QSizeF()).height() > 100;
    });
    ASSERT_TRUE(bar.has_value());
    const auto barValue = [&] { return ax.attribute(*bar, AXAttribute::value).number().value_or(-1); };
    ASSERT_EQ(barValue(), 0);

    // The user's pointer rests away from the editor.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 40, 50);
    XSync(display, False);
    ASSERT_EQ(pointerOf(display), std::pair(40, 50));

    X11KeyboardEvents keyboard;
    auto event = keyboard.createScrollWheelEvent(std::nullopt, 1, -5);
    ASSERT_TRUE(event.has_value());
    event->location = *position + QPointF(size->width() / 2, size->height() / 2);
    keyboard.post(*event, EventTapLocation::hid);

    EXPECT_TRUE(waitUntil([&] { return barValue() > 0; }, 10));
    EXPECT_EQ(pointerOf(display), std::pair(40, 50));
    XCloseDisplay(display);
}

} // namespace
} // namespace lq
