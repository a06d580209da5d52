// A window's picture fitted into the size a screenshot configuration asks for: proportions kept,
// centred, the rest blank, where the configured size clamps one side (a narrow, a short, a very
// wide window) or a scaled screen gives a picture of other proportions.

#include "platform/linux/common/ScreenshotFit.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace lq {
namespace {

TEST(ScreenshotFit, APictureKeepsItsProportionsCentredInTheAskedSize)
{
    const struct {
        const char* name;
        QSize picture;
        QSize output;
        QRect expected;
    } cases[] = {
        {"the same proportions fill the output", {640, 400}, {320, 200}, {0, 0, 320, 200}},
        {"a narrow window widened to 320 by the clamp", {256, 700}, {320, 700}, {32, 0, 256, 700}},
        {"a short window heightened to 200", {900, 120}, {900, 200}, {0, 40, 900, 120}},
        {"a wide window narrowed to 2400", {3000, 1000}, {2400, 1000}, {0, 100, 2400, 800}},
        {"a small window on a scale-2 output", {200, 120}, {320, 200}, {0, 4, 320, 192}},
        {"an odd margin rounds to the left", {101, 100}, {202, 300}, {0, 50, 202, 200}},
        {"nothing to place", {0, 100}, {320, 200}, {}},
        {"nowhere to place it", {100, 100}, {0, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(screenshotfit::placement(c.picture, c.output), c.expected);
    }
}

// What the picture shows keeps its shape: a square stays a square when the output's proportions
// differ from the window's; stretched, the recognised text of a narrow window grew a quarter wider.
TEST(ScreenshotFit, ASquareInTheWindowStaysSquareAndTheMarginIsBlank)
{
    QImage window(256, 700, QImage::Format_RGB32);
    window.fill(Qt::white);
    {
        QPainter painter(&window);
        painter.fillRect(QRect(100, 300, 40, 40), Qt::black);
    }
    const QImage picture = screenshotfit::fitted(window, QSize(320, 700));

    ASSERT_EQ(picture.size(), QSize(320, 700));
    QRect dark;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qGray(picture.pixel(x, y)) < 128) dark |= QRect(x, y, 1, 1);
    EXPECT_EQ(dark, QRect(132, 300, 40, 40));
    EXPECT_EQ(picture.pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_EQ(picture.pixel(315, 695), qRgb(255, 255, 255));

    // A picture of the asked size, or none asked for, is left as taken.
    EXPECT_EQ(screenshotfit::fitted(window, QSize(256, 700)), window);
    EXPECT_EQ(screenshotfit::fitted(window, QSize()), window);
}

} // namespace
} // namespace lq
