#pragma once
// Offscreen layers for effects that need the drawn pixels: masks of non-rectangular clips and
// blurred shadows. A layer covers part of the current painter's area, aligned to its device
// pixels, so compositing it back never resamples (except a deliberately downscaled layer).

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <functional>
#include <vector>

namespace lq::ui {

class Layer {
public:
    /// A layer for `localRect` (in the painter's current coordinates) grown by `margin` device
    /// pixels, at 1/`downscale` of the device resolution.
    Layer(const QPainter& painter, const QRectF& localRect, int margin = 0, int downscale = 1);
    /// Gives its image back for the next layer of the same size (an animation's layers come back
    /// every frame).
    ~Layer();
    Layer(Layer&&) noexcept = default;
    Layer& operator=(Layer&&) noexcept = default;

    bool isEmpty() const { return image_.isNull(); }
    QImage& image() { return image_; }
    /// Maps the painter's local coordinates (as given to the constructor) onto the layer.
    const QTransform& transform() const { return transform_; }
    /// A painter on the layer whose coordinates are the original local ones.
    void beginPainting(QPainter& layerPainter);
    /// Draws the layer back where it came from, shifted by `deviceOffset` device pixels.
    void composite(QPainter& painter, QPointF deviceOffset = {}) const;

private:
    QImage image_;
    QTransform transform_;
    QPoint deviceOrigin_;
    int downscale_ = 1;
};

/// Device pixels per local unit of the painter's current transform.
double deviceScale(const QPainter& painter);

/// Qt 6 splits a fill of about a hundred spans or more across its global thread pool and waits
/// for it, which costs the main thread a wake-up per piece and, on a busy machine, a wait for a
/// free CPU. Fills cut into bands of rows stay under that: a rectangle has one span a row, an
/// antialiased outline up to three, a stroked one up to six.
inline constexpr int kSpansPerFill = 90;
inline constexpr int kRowsPerFill = kSpansPerFill / 6;

/// Calls `paint` once for each band of `rows` device rows of `deviceArea`, the painter clipped to
/// the band on whole device pixels (bands neither overlap nor leave seams) and its transform as it
/// was: the pixels of one call, all painted on this thread.
void paintInBands(QPainter& painter, const QRect& deviceArea, const std::function<void()>& paint,
                  int rows = kRowsPerFill);

/// Fills `localRect` (the painter's current coordinates) with `brush` in such bands.
void fillRectInBands(QPainter& painter, const QRectF& localRect, const QBrush& brush);

/// Replaces the layer's pixels by `color` (premultiplied ARGB) times their alpha blurred with a
/// Gaussian of standard deviation `sigma` pixels (three box passes).
void blurAlphaInto(QImage& image, double sigma, QColor color);

/// Blurs the image's pixels (premultiplied ARGB) with a Gaussian of standard deviation `sigma`
/// pixels: three box passes per axis; pixels outside the image count as transparent. Meant for
/// small tiles (a glyph, a layer of a few hundred pixels a side).
void gaussianBlur(QImage& image, double sigma);

/// The same blur for an image drawn in one colour (a glyph, a tinted glyph): only its coverage is
/// blurred, four times faster. Returns false, leaving the image unchanged, when the drawn pixels
/// do not share one colour.
bool gaussianBlurSingleColor(QImage& image, double sigma);
/// The same for an image known to be drawn in `color` alone.
void gaussianBlurCoverage(QImage& image, double sigma, QColor color);

} // namespace lq::ui
