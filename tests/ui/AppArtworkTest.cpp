// The application's own pictures: the status item's two templates differ only by the glow, the
// application icon fills its tile, and the SVG document carries the same outline.

#include "ui/AppArtwork.h"

#include <gtest/gtest.h>

namespace lq::ui {
namespace {

// Counts every pixel whose alpha is above zero, so faint anti-aliased edges count as covered.
int coveredPixels(const QImage& image)
{
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) covered += qAlpha(image.pixel(x, y)) > 0;
    return covered;
}

TEST(AppArtworkTest, TheGlowingStatusPictureCoversMoreThanThePlainOne)
{
    const std::optional<QImage> plain = AppArtwork::statusItemImage(QStringLiteral("StatusBarIcon"), 44);
    const std::optional<QImage> glow = AppArtwork::statusItemImage(QStringLiteral("StatusBarIconGlow"), 44);
    ASSERT_TRUE(plain && glow);
    EXPECT_EQ(plain->size(), QSize(44, 44));
    const int plainCover = coveredPixels(*plain);
    // Of the 1936 pixels, the plain picture must cover more than 242 and fewer than 968.
    EXPECT_GT(plainCover, 44 * 44 / 8) << "a mark one can see";
    EXPECT_LT(plainCover, 44 * 44 / 2) << "an outline, not a block";
    EXPECT_GT(coveredPixels(*glow), plainCover);
    // A name that is not one of the two templates gives no image.
    EXPECT_FALSE(AppArtwork::statusItemImage(QStringLiteral("Other"), 44));
}

TEST(AppArtworkTest, TheApplicationIconIsAVioletTileWithAWhiteMark)
{
    const QImage icon = AppArtwork::applicationIcon(64);
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << "rounded corners";
    // (32,2) sits just inside the top edge, halfway across the tile.
    const QColor edge = icon.pixelColor(32, 2);
    EXPECT_GT(edge.blue(), edge.red());
    bool white = false;
    // Scans the middle row for one pure white pixel, which the mark must provide.
    for (int x = 0; x < 64 && !white; ++x) white = icon.pixelColor(x, 32) == QColor(Qt::white);
    EXPECT_TRUE(white);

    const QByteArray svg = AppArtwork::applicationIconSvg();
    EXPECT_TRUE(svg.startsWith("<svg xmlns=\"http://www.w3.org/2000/svg\""));
    EXPECT_TRUE(svg.contains("<path fill=\"#ffffff\""));
    EXPECT_TRUE(svg.contains(" d=\"M"));
}

} // namespace
} // namespace lq::ui
