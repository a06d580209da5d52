// Gaussian blur of premultiplied ARGB pixels by successive box filters.

#include "ui/Layer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace lq::ui {

namespace {

// Radii of three box filters whose succession approximates a Gaussian of `sigma`.
std::array<int, 3> boxRadii(double sigma)
{
    // Sizes for n = 3 passes: the ideal width is sqrt(12σ²/3 + 1), rounded down to an odd width
    // wl, with wu = wl + 2; mIdeal says how many of the three passes use wl. For sigma 2: ideal ≈
    // 4.12, wl = 3, wu = 5, mIdeal = 1.5 rounds to 2, giving radii {1, 1, 2}.
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int wl = int(std::floor(ideal));
    if (wl % 2 == 0) --wl;
    const int wu = wl + 2;
    const double mIdeal = (12.0 * sigma * sigma - 3.0 * wl * wl - 12.0 * wl - 9.0) / (-4.0 * wl - 4.0);
    const int m = int(std::lround(mIdeal));
    return {((0 < m ? wl : wu) - 1) / 2, ((1 < m ? wl : wu) - 1) / 2, ((2 < m ? wl : wu) - 1) / 2};
}

// Unpacked channel sums of four pixels' worth of premultiplied ARGB.
struct Sum {
    // Each channel is summed separately in 32 bits so a window of many pixels cannot carry into a
    // neighbouring channel.
    std::uint32_t a = 0, r = 0, g = 0, b = 0;
    void add(std::uint32_t p)
    {
        a += p >> 24;
        r += (p >> 16) & 0xff;
        g += (p >> 8) & 0xff;
        b += p & 0xff;
    }
    void sub(std::uint32_t p)
    {
        a -= p >> 24;
        r -= (p >> 16) & 0xff;
        g -= (p >> 8) & 0xff;
        b -= p & 0xff;
    }
    // (sum * scale) >> 24 is sum / window, rounded.
    std::uint32_t average(std::uint64_t scale) const
    {
        constexpr std::uint64_t half = std::uint64_t(1) << 23;
        // Each channel sum is multiplied by the fixed-point reciprocal and shifted back, then the
        // four results are repacked into one ARGB word.
        return std::uint32_t((a * scale + half) >> 24) << 24 | std::uint32_t((r * scale + half) >> 24) << 16 |
               std::uint32_t((g * scale + half) >> 24) << 8 | std::uint32_t((b * scale + half) >> 24);
    }
};

std::uint64_t reciprocal(int window)
{
    // 2^24 divided by the window, rounded to nearest, so multiplying and shifting by 24 replaces a
    // division per channel.
    return ((std::uint64_t(1) << 24) + std::uint64_t(window) / 2) / std::uint64_t(window);
}

// One horizontal box pass over a row; values outside count as zero. `line` is scratch.
void boxRow(std::uint32_t* row, int count, int radius, std::vector<std::uint32_t>& line)
{
    // The row is overwritten as it goes, but pixels leaving the window must be subtracted with
    // their original values, so they are read from this copy.
    line.assign(row, row + count);
    const std::uint64_t scale = reciprocal(2 * radius + 1);
    Sum sum;
    // Primes the sum with pixels 0 … radius−1; the loop then adds i + radius before writing i, so
    // the window is [i − radius, i + radius] clipped to the row.
    for (int i = 0; i < std::min(radius, count); ++i) sum.add(line[std::size_t(i)]);
    for (int i = 0; i < count; ++i) {
        if (i + radius < count) sum.add(line[std::size_t(i + radius)]);
        if (i - radius - 1 >= 0) sum.sub(line[std::size_t(i - radius - 1)]);
        // The sum is always divided by the full window, so near the ends the missing pixels act as
        // transparent and the edge fades.
        row[i] = sum.average(scale);
    }
}

// One vertical box pass over all columns at once, row by row (the memory is read in order).
void boxColumns(std::uint32_t* bits, int w, int h, int stride, int radius, std::vector<std::uint32_t>& copy,
                std::vector<Sum>& sums)
{
    // The pixels are copied into a tightly packed buffer because the image's stride can exceed its
    // width, and the vertical pass needs the unblurred rows.
    copy.resize(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        std::copy(bits + std::ptrdiff_t(y) * stride, bits + std::ptrdiff_t(y) * stride + w, copy.begin() + std::ptrdiff_t(y) * w);
    // One running sum per column, so each output row is produced by one sweep along memory.
    sums.assign(std::size_t(w), Sum{});
    const std::uint64_t scale = reciprocal(2 * radius + 1);
    auto rowOf = [&](int y) { return copy.data() + std::ptrdiff_t(y) * w; };
    for (int y = 0; y < std::min(radius, h); ++y) {
        const std::uint32_t* in = rowOf(y);
        for (int x = 0; x < w; ++x) sums[std::size_t(x)].add(in[x]);
    }
    for (int y = 0; y < h; ++y) {
        if (y + radius < h) {
            const std::uint32_t* in = rowOf(y + radius);
            for (int x = 0; x < w; ++x) sums[std::size_t(x)].add(in[x]);
        }
        if (y - radius - 1 >= 0) {
            const std::uint32_t* out = rowOf(y - radius - 1);
            for (int x = 0; x < w; ++x) sums[std::size_t(x)].sub(out[x]);
        }
        std::uint32_t* row = bits + std::ptrdiff_t(y) * stride;
        for (int x = 0; x < w; ++x) row[x] = sums[std::size_t(x)].average(scale);
    }
}

// One box pass down the columns of a w x h channel, all columns at once (the loops run along
// rows, so they vectorize); values outside count as zero.
void boxColumns16(std::vector<std::uint16_t>& a, int w, int h, int radius, std::vector<std::uint16_t>& copy,
                  std::vector<std::uint32_t>& sums)
{
    const int window = 2 * radius + 1;
    // A 16-bit fixed-point reciprocal of the window, rounded; products of sums and scale stay
    // within 32 bits for 8-bit alpha.
    const std::uint32_t scale = std::uint32_t(((1u << 16) + unsigned(window) / 2) / unsigned(window));
    copy = a;
    sums.assign(std::size_t(w), 0);
    std::uint32_t* s = sums.data();
    auto add = [&](int y) {
        const std::uint16_t* in = copy.data() + std::ptrdiff_t(y) * w;
        for (int x = 0; x < w; ++x) s[x] += in[x];
    };
    for (int y = 0; y < std::min(radius, h); ++y) add(y);
    for (int y = 0; y < h; ++y) {
        if (y + radius < h) add(y + radius);
        if (y - radius - 1 >= 0) {
            const std::uint16_t* out = copy.data() + std::ptrdiff_t(y - radius - 1) * w;
            for (int x = 0; x < w; ++x) s[x] -= out[x];
        }
        std::uint16_t* row = a.data() + std::ptrdiff_t(y) * w;
        // Adding 2^15 before the shift rounds to nearest.
        for (int x = 0; x < w; ++x) row[x] = std::uint16_t((s[x] * scale + (1u << 15)) >> 16);
    }
}

void transpose(const std::vector<std::uint16_t>& in, std::vector<std::uint16_t>& out, int w, int h)
{
    out.resize(in.size());
    // Element (x, y) moves to (y, x), so rows become columns and the column pass can blur them.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out[std::size_t(x) * std::size_t(h) + std::size_t(y)] = in[std::size_t(y) * std::size_t(w) + std::size_t(x)];
}

} // namespace

namespace {

// Replaces the image by `color` (with its alpha) times the image's coverage (alpha) blurred.
void blurCoverage(QImage& image, double sigma, QColor color)
{
    const int w = image.width(), h = image.height();
    // Per-thread scratch keeps its capacity between calls, so repeated blurs do not reallocate,
    // and threads do not share buffers.
    thread_local std::vector<std::uint16_t> alpha, copy, flipped;
    thread_local std::vector<std::uint32_t> sums;
    alpha.resize(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        std::uint16_t* out = alpha.data() + std::ptrdiff_t(y) * w;
        // Only coverage is kept; the colours of the source pixels are dropped here.
        for (int x = 0; x < w; ++x) out[x] = std::uint16_t(qAlpha(row[x]));
    }
    // At sigma 0.3 or below (or NaN) the alpha is not blurred; the image is only recoloured below.
    if (sigma > 0.3) {
        // Columns, then rows as the columns of the transposed channel.
        const auto radii = boxRadii(sigma);
        // All box passes run down the columns first; the transposed channel then takes the same
        // passes for the rows, and transposing back restores the layout.
        for (int radius : radii)
            if (radius > 0) boxColumns16(alpha, w, h, radius, copy, sums);
        transpose(alpha, flipped, w, h);
        for (int radius : radii)
            if (radius > 0) boxColumns16(flipped, h, w, radius, copy, sums);
        transpose(flipped, alpha, h, w);
    }
    const int cr = color.red(), cg = color.green(), cb = color.blue(), ca = color.alpha();
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const std::uint16_t* in = alpha.data() + std::ptrdiff_t(y) * w;
        for (int x = 0; x < w; ++x) {
            // The coverage is scaled by the colour's alpha and the colour premultiplied; coverage
            // 128 with an opaque red of 255 gives alpha 128 and red 128.
            const int a = (std::min<int>(255, in[x]) * ca + 127) / 255;
            row[x] = qRgba((cr * a + 127) / 255, (cg * a + 127) / 255, (cb * a + 127) / 255, a);
        }
    }
}

} // namespace

void blurAlphaInto(QImage& image, double sigma, QColor color)
{
    // A null image is left as it is.
    if (image.isNull()) return;
    // Scan lines are read as premultiplied QRgb words, so any other format is converted first.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    blurCoverage(image, sigma, color);
}

void gaussianBlurCoverage(QImage& image, double sigma, QColor color)
{
    // Also rejects NaN, since the comparison is negated.
    if (!(sigma > 0.3)) return;
    // The tile's pixels already carry the colour's alpha.
    color.setAlpha(255);
    blurAlphaInto(image, sigma, color);
}

bool gaussianBlurSingleColor(QImage& image, double sigma)
{
    if (image.isNull() || image.format() != QImage::Format_ARGB32_Premultiplied) return false;
    // Reports success without change when the blur would be too small to matter.
    if (!(sigma > 0.3)) return true;
    const int w = image.width(), h = image.height();
    // The drawn pixels must all share one colour (within rounding): premultiplied values are
    // compared with those of the first well-covered pixel, cross-multiplied, without division.
    QRgb reference = 0;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = qAlpha(row[x]);
            // Faint pixels (alpha under 48) are skipped: their premultiplied channels are too
            // coarse to compare colours reliably.
            if (a < 48) continue;
            if (!reference) {
                reference = row[x];
                continue;
            }
            const int ra = qAlpha(reference);
            // Comparing c/a with r/ra by cross-multiplication: the pixel fails when its
            // unpremultiplied channel differs from the reference by more than 12 of 255.
            const int tolerance = 12 * a * ra;
            if (std::abs(qRed(row[x]) * ra - qRed(reference) * a) * 255 > tolerance ||
                std::abs(qGreen(row[x]) * ra - qGreen(reference) * a) * 255 > tolerance ||
                std::abs(qBlue(row[x]) * ra - qBlue(reference) * a) * 255 > tolerance)
                return false;
        }
    }
    const int ra = qAlpha(reference);
    // No pixel reached alpha 48, so there is no reference colour and black is used.
    if (ra == 0) blurCoverage(image, sigma, QColor(0, 0, 0));
    else blurCoverage(image, sigma, QColor(qRed(reference) * 255 / ra, qGreen(reference) * 255 / ra, qBlue(reference) * 255 / ra));
    return true;
}

void gaussianBlur(QImage& image, double sigma)
{
    if (image.isNull() || !(sigma > 0.3)) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    // The stride in 32-bit pixels, as the row passes index by pixel.
    const int stride = int(image.bytesPerLine() / 4);
    auto* bits = reinterpret_cast<std::uint32_t*>(image.bits());
    thread_local std::vector<std::uint32_t> line, copy;
    thread_local std::vector<Sum> sums;
    // Each box radius is applied across rows and then down columns; the three successive boxes
    // together approximate the Gaussian.
    for (int radius : boxRadii(sigma)) {
        if (radius <= 0) continue;
        for (int y = 0; y < h; ++y) boxRow(bits + std::ptrdiff_t(y) * stride, w, radius, line);
        boxColumns(bits, w, h, stride, radius, copy, sums);
    }
}

} // namespace lq::ui
