// Window pictures from the X server: a window of a known colour, found among the shareable
// windows, captured at its own size and at another, shows that colour; a window in front of it
// is blanked out of its picture, and a window covered whole gives a blank picture.

#include "DesktopSupport.h"

#include "platform/linux/x11/X11ScreenCapture.h"

#include <QImage>

#include <X11/Xlib.h>

namespace lq {
namespace {

using namespace desktoptest;

TEST(X11ScreenCapture, PictureOfAWindowShowsTheWindow)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    constexpr unsigned long kColour = 0x3366cc;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 200, 150, 240, 160, 0, 0, kColour);
    XStoreName(display, window, "Capture target");
    XMapRaised(display, window);
    XSync(display, False);

    X11ScreenCapture capture([](std::int32_t) { return QStringLiteral("unused"); });
    ASSERT_TRUE(capture.preflightScreenCaptureAccess());
    std::optional<ShareableWindow> target;
    ASSERT_TRUE(waitUntil([&] {
        const auto content = capture.shareableContent(true, true);
        if (!std::holds_alternative<ShareableContent>(content)) return false;
        for (const auto& w : std::get<ShareableContent>(content).windows)
            if (w.windowID == window) target = w;
        return target.has_value();
    }, 10)) << "the window is not among the shareable windows";
    EXPECT_EQ(target->title, QStringLiteral("Capture target"));
    EXPECT_TRUE(target->isOnScreen);
    EXPECT_GE(target->frame.width(), 240);
    EXPECT_EQ(capture.pointPixelScale(*target), 1.0);

    struct Case {
        int width;
        int height;
    };
    for (const Case& size : {Case{int(target->frame.width()), int(target->frame.height())}, Case{60, 40}}) {
        SCOPED_TRACE(size.width);
        const auto result = capture.captureImage(*target, {size.width, size.height, false});
        ASSERT_TRUE(std::holds_alternative<CapturedImage>(result))
            << std::get<ScreenCaptureError>(result).localizedDescription.toStdString();
        const auto& image = std::get<CapturedImage>(result);
        EXPECT_EQ(image.width, size.width);
        EXPECT_EQ(image.height, size.height);
        const QImage picture = image.pixels();
        ASSERT_EQ(picture.size(), QSize(size.width, size.height));
        // The middle of the window (below any title bar the frame adds) is the window's colour.
        EXPECT_EQ(picture.pixel(picture.width() / 2, picture.height() * 3 / 5) & 0xffffff, kColour);
    }

    // A rectangle off the screen has nothing to show.
    ShareableWindow away = *target;
    away.frame.moveTo(5000, 5000);
    EXPECT_TRUE(std::holds_alternative<ScreenCaptureError>(capture.captureImage(away, {10, 10, false})));

    // A window raised over the left part of the target: that part is blank in the target's picture.
    const QRect frame = target->frame.toRect();
    const Window cover = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, unsigned(frame.width() / 2 + 60),
                                             unsigned(frame.height() + 40), 0, 0, 0x202020);
    XStoreName(display, cover, "Covering window");
    XMapRaised(display, cover);
    XSync(display, False);
    std::optional<QRect> covering;
    ASSERT_TRUE(waitUntil([&] {
        // The window manager places new windows itself; move it where it is wanted.
        XMoveWindow(display, cover, frame.x() - 60, frame.y() - 20);
        XSync(display, False);
        const auto content = capture.shareableContent(true, true);
        if (!std::holds_alternative<ShareableContent>(content)) return false;
        const auto& windows = std::get<ShareableContent>(content).windows;
        if (windows.empty() || windows.front().windowID != cover) return false;
        const QRect placed = windows.front().frame.toRect();
        if (placed.left() > frame.left() || placed.right() < frame.center().x() - 20) return false;
        covering = placed;
        return true;
    }, 10)) << "the covering window is not in front of the target";
    const auto covered = capture.captureImage(*target, {frame.width(), frame.height(), false});
    ASSERT_TRUE(std::holds_alternative<CapturedImage>(covered));
    const QImage picture = std::get<CapturedImage>(covered).pixels();
    const int y = frame.height() * 3 / 5;
    const int edge = covering->right() + 1 - frame.left(); // first column right of the cover
    EXPECT_EQ(picture.pixel(edge - 10, y) & 0xffffff, 0xffffffu);
    EXPECT_EQ(picture.pixel(std::min(edge + 10, frame.width() - 5), y) & 0xffffff, kColour);

    // Covered whole: a blank picture of the window's size, none of the cover's pixels in it.
    ASSERT_TRUE(waitUntil([&] {
        XMoveResizeWindow(display, cover, frame.x() - 30, frame.y() - 30, unsigned(frame.width() + 60),
                          unsigned(frame.height() + 60));
        XSync(display, False);
        const auto content = capture.shareableContent(true, true);
        if (!std::holds_alternative<ShareableContent>(content)) return false;
        const auto& windows = std::get<ShareableContent>(content).windows;
        return !windows.empty() && windows.front().windowID == cover && windows.front().frame.toRect().contains(frame);
    }, 10)) << "the covering window does not cover the target";
    const auto hidden = capture.captureImage(*target, {frame.width(), frame.height(), false});
    ASSERT_TRUE(std::holds_alternative<CapturedImage>(hidden));
    const QImage blank = std::get<CapturedImage>(hidden).pixels();
    ASSERT_EQ(blank.size(), frame.size());
    EXPECT_EQ(blank.pixel(blank.width() / 2, blank.height() / 2) & 0xffffff, 0xffffffu);
    EXPECT_EQ(blank.pixel(5, 5) & 0xffffff, 0xffffffu);

    XDestroyWindow(display, cover);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
}

} // namespace
} // namespace lq
