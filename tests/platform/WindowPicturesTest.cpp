// A window only partly on its output (a floating window run off a scaled output's edge): its
// picture is still the whole window's, the part shown where it lies and the rest blank, so that
// fitted into the size asked for it keeps the window's proportions.

#include "platform/linux/common/ScreenshotFit.h"
#include "platform/linux/wayland/WindowPictures.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

// The rectangle of dark pixels in `picture`.
QRect darkPart(const QImage& picture)
{
    QRect dark;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qGray(picture.pixel(x, y)) < 128) dark |= QRect(x, y, 1, 1);
    return dark;
}

TEST(WindowPictures, APartlyShownWindowIsPicturedWholeWithThePartWhereItLies)
{
    const struct {
        const char* name;
        QRect shown; // in the window's points
        QSize window;
        double scale;
        QSize pixels;
        QRect dark;
    } cases[] = {
        {"running off the bottom at scale 2", {0, 0, 100, 50}, {100, 80}, 2.0, {200, 160}, {0, 0, 200, 100}},
        {"running off the left at scale 1", {30, 0, 70, 80}, {100, 80}, 1.0, {100, 80}, {30, 0, 70, 80}},
        {"off the top and the right at scale 1.5", {0, 20, 60, 60}, {100, 80}, 1.5, {150, 120}, {0, 30, 90, 90}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage part(QSize(int(c.shown.width() * c.scale), int(c.shown.height() * c.scale)), QImage::Format_RGB32);
        part.fill(Qt::black);

        const QImage whole = windowpictures::wholeWindow(part, c.shown, c.window, c.scale);

        EXPECT_EQ(whole.size(), c.pixels);
        EXPECT_EQ(darkPart(whole), c.dark);
        // Fitted into a size of the window's proportions, nothing is stretched nor left blank.
        const QImage fitted = screenshotfit::fitted(whole, c.window);
        EXPECT_EQ(fitted.size(), c.window);
        EXPECT_EQ(darkPart(fitted).size(), (QSizeF(c.dark.size()) / c.scale).toSize());
    }
}

} // namespace
} // namespace lq
