#include "ui/Layer.h"

#include <QPaintDevice>

#include <algorithm>
#include <array>
#include <cmath>

namespace lq::ui {

double deviceScale(const QPainter& painter)
{
    const QTransform t = painter.deviceTransform();
    return std::sqrt(std::abs(t.determinant()));
}

Layer::Layer(const QPainter& painter, const QRectF& localRect, int margin, int downscale) : downscale_(std::max(1, downscale))
{
    const QTransform device = painter.deviceTransform();
    const QRectF d = device.mapRect(localRect);
    if (d.isEmpty()) return;
    const int x0 = int(std::floor(d.left())) - margin;
    const int y0 = int(std::floor(d.top())) - margin;
    const int x1 = int(std::ceil(d.right())) + margin;
    const int y1 = int(std::ceil(d.bottom())) + margin;
    const int w = (x1 - x0 + downscale_ - 1) / downscale_;
    const int h = (y1 - y0 + downscale_ - 1) / downscale_;
    if (w <= 0 || h <= 0) return;
    image_ = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    image_.fill(Qt::transparent);
    deviceOrigin_ = QPoint(x0, y0);
    transform_ = device * QTransform::fromTranslate(-x0, -y0) * QTransform::fromScale(1.0 / downscale_, 1.0 / downscale_);
}

void Layer::beginPainting(QPainter& layerPainter)
{
    layerPainter.begin(&image_);
    layerPainter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    layerPainter.setTransform(transform_);
}

void Layer::composite(QPainter& painter, QPointF deviceOffset) const
{
    if (image_.isNull()) return;
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.save();
    painter.resetTransform();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, downscale_ > 1);
    const QRectF target((deviceOrigin_.x() + deviceOffset.x()) / dpr, (deviceOrigin_.y() + deviceOffset.y()) / dpr,
                        image_.width() * downscale_ / dpr, image_.height() * downscale_ / dpr);
    painter.drawImage(target, image_);
    painter.restore();
}

namespace {

// Widths of three box filters whose succession approximates a Gaussian of `sigma`.
std::array<int, 3> boxesForGauss(double sigma)
{
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int wl = int(std::floor(ideal));
    if (wl % 2 == 0) --wl;
    const int wu = wl + 2;
    const double mIdeal = (12.0 * sigma * sigma - 3.0 * wl * wl - 12.0 * wl - 9.0) / (-4.0 * wl - 4.0);
    const int m = int(std::lround(mIdeal));
    return {0 < m ? wl : wu, 1 < m ? wl : wu, 2 < m ? wl : wu};
}

// One box pass over rows (stride 1) or columns; values outside count as zero.
void boxPass(const std::vector<std::uint16_t>& in, std::vector<std::uint16_t>& out, int w, int h, int radius,
             bool horizontal)
{
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const int step = horizontal ? 1 : w;
    const int window = 2 * radius + 1;
    for (int line = 0; line < lines; ++line) {
        const int base = horizontal ? line * w : line;
        int sum = 0;
        for (int i = 0; i < std::min(radius, length); ++i) sum += in[std::size_t(base + i * step)];
        for (int i = 0; i < length; ++i) {
            const int add = i + radius;
            const int drop = i - radius - 1;
            if (add < length) sum += in[std::size_t(base + add * step)];
            if (drop >= 0) sum -= in[std::size_t(base + drop * step)];
            out[std::size_t(base + i * step)] = std::uint16_t((sum + window / 2) / window);
        }
    }
}

} // namespace

void blurAlphaInto(QImage& image, double sigma, QColor color)
{
    if (image.isNull()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    std::vector<std::uint16_t> a(std::size_t(w) * std::size_t(h)), tmp(a.size());
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) a[std::size_t(y * w + x)] = std::uint16_t(qAlpha(row[x]));
    }
    if (sigma > 0.3) {
        for (int box : boxesForGauss(sigma)) {
            const int r = (box - 1) / 2;
            if (r <= 0) continue;
            boxPass(a, tmp, w, h, r, true);
            boxPass(tmp, a, w, h, r, false);
        }
    }
    const double cr = color.redF(), cg = color.greenF(), cb = color.blueF(), ca = color.alphaF();
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double alpha = std::min<double>(255, a[std::size_t(y * w + x)]) * ca;
            row[x] = qRgba(int(cr * alpha + 0.5), int(cg * alpha + 0.5), int(cb * alpha + 0.5), int(alpha + 0.5));
        }
    }
}

} // namespace lq::ui
