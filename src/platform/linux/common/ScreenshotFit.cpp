/*
 * Computes a centred, proportion-keeping placement of a picture within an output size, then uses
 * it to scale the picture and letterbox it onto a white canvas of exactly that size.
 */
#include "platform/linux/common/ScreenshotFit.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lq::screenshotfit {

QRect placement(QSize picture, QSize output)
{
    if (picture.isEmpty() || output.isEmpty()) return {};
    // Example: an 800×600 picture into 320×320 gives scale min(0.4, 0.533) = 0.4, so 320×240
    // placed at (0, 40).
    const double scale = std::min(double(output.width()) / picture.width(), double(output.height()) / picture.height());
    // Rounded, and never past the output: the side that decides the scale fills it exactly.
    const int width = std::clamp(int(std::lround(picture.width() * scale)), 1, output.width());
    // The lower bound of 1 keeps a sliver visible: a 1×1000 picture in 100×100 would otherwise
    // round to 0 wide.
    const int height = std::clamp(int(std::lround(picture.height() * scale)), 1, output.height());
    return QRect((output.width() - width) / 2, (output.height() - height) / 2, width, height);
}

QImage fitted(QImage picture, QSize output)
{
    if (output.isEmpty() || picture.isNull() || picture.size() == output) return picture;
    const QRect place = placement(picture.size(), output);
    QImage scaled = picture.scaled(place.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // When the placement fills the whole output, no canvas is needed.
    if (place.size() == output) return scaled;
    // RGB32 has no alpha, so transparent parts of the picture end up over white.
    QImage canvas(output, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.drawImage(place.topLeft(), scaled);
    painter.end();
    return canvas;
}

} // namespace lq::screenshotfit
