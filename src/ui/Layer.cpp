/*
 * Offscreen layers aligned to device pixels, a small per-thread pool of their images, and banded
 * painting that keeps each fill small. A layer maps its local rectangle to the device, rounds it
 * out to whole pixels plus the margin, and takes an image of that size from the pool.
 * beginPainting gives a painter that uses the layer's transform, and composite draws the layer
 * back at its device origin. The destructor returns the image to the pool.
 */
#include "ui/Layer.h"

#include <QPaintDevice>

#include <algorithm>
#include <cmath>

namespace lq::ui {

namespace {

// Images of the layers just drawn, on the thread that drew them: a fresh image of a megabyte (a
// shine over an answer) is a fresh mapping of memory, page faults included, every frame.
constexpr std::size_t kSpareImages = 8;
thread_local std::vector<QImage> spareImages;

QImage takeImage(int width, int height)
{
    // Only an image of exactly the same size is reused. It is removed from the pool, so two live
    // layers never share one.
    const auto it = std::ranges::find_if(spareImages, [&](const QImage& i) { return i.width() == width && i.height() == height; });
    if (it == spareImages.end()) return QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    QImage image = std::move(*it);
    spareImages.erase(it);
    return image;
}

} // namespace

Layer::~Layer()
{
    // Kept only when nothing else holds the pixels.
    if (image_.isNull() || !image_.isDetached()) return;
    // At most kSpareImages are kept; the oldest is dropped first.
    if (spareImages.size() >= kSpareImages) spareImages.erase(spareImages.begin());
    // Reset so that the next layer to take it gets an image like a freshly made one.
    image_.setDevicePixelRatio(1);
    spareImages.push_back(std::move(image_));
}

double deviceScale(const QPainter& painter)
{
    const QTransform t = painter.deviceTransform();
    // The determinant is the transform's area scale, and its square root gives the scale along a
    // line. For example, 2× in both axes gives 4, which becomes 2. Rotation leaves the value
    // unchanged.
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
    // Rounded up so the downscaled image still covers the whole area: 101 device pixels at
    // downscale 2 give 51 pixels.
    const int w = (x1 - x0 + downscale_ - 1) / downscale_;
    const int h = (y1 - y0 + downscale_ - 1) / downscale_;
    if (w <= 0 || h <= 0) return;
    image_ = takeImage(w, h);
    image_.fill(Qt::transparent);
    deviceOrigin_ = QPoint(x0, y0);
    // Device coordinates, shifted so the rounded origin becomes pixel (0,0), then scaled by
    // 1/downscale.
    transform_ = device * QTransform::fromTranslate(-x0, -y0) * QTransform::fromScale(1.0 / downscale_, 1.0 / downscale_);
}

void paintInBands(QPainter& painter, const QRect& deviceArea, const std::function<void()>& paint, int rows)
{
    if (deviceArea.isEmpty()) return;
    const QTransform local = painter.transform();
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    for (int top = deviceArea.top(); top <= deviceArea.bottom(); top += rows) {
        // The last band is cut off at the area's bottom: 40 rows in bands of 15 give 15, 15 and
        // 10.
        const QRect band(deviceArea.left(), top, deviceArea.width(), std::min(rows, deviceArea.bottom() + 1 - top));
        painter.save();
        // The clip is set in device pixels by undoing the device pixel ratio. The original
        // transform is then restored for the paint call.
        painter.setTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
        painter.setClipRect(band, Qt::IntersectClip);
        painter.setTransform(local);
        paint();
        painter.restore();
    }
}

void fillRectInBands(QPainter& painter, const QRectF& localRect, const QBrush& brush)
{
    const QRect area = painter.deviceTransform().mapRect(localRect).toAlignedRect();
    // Antialiased edges that fall between pixels make up to three spans a row.
    paintInBands(painter, area, [&] { painter.fillRect(localRect, brush); }, kSpansPerFill / 3);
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
    // Back in logical coordinates: the device origin plus the offset, divided by the ratio. A
    // downscaled image is stretched back to its full device size.
    const QRectF target((deviceOrigin_.x() + deviceOffset.x()) / dpr, (deviceOrigin_.y() + deviceOffset.y()) / dpr,
                        image_.width() * downscale_ / dpr, image_.height() * downscale_ / dpr);
    painter.drawImage(target, image_);
    painter.restore();
}

} // namespace lq::ui
