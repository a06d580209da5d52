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
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int wl = int(std::floor(ideal));
    if (wl % 2 == 0) --wl;
    const int wu = wl + 2;
    const double mIdeal = (12.0 * sigma * sigma - 3.0 * wl * wl - 12.0 * wl - 9.0) / (-4.0 * wl - 4.0);
    const int m = int(std::lround(mIdeal));
    return {((0 < m ? wl : wu) - 1) / 2, ((1 < m ? wl : wu) - 1) / 2, ((2 < m ? wl : wu) - 1) / 2};
}

// One box pass along `count` pixels spaced `stride` apart, four channels at once. Values outside
// the line count as zero; `line` is the scratch copy of the input.
void boxLine(std::uint32_t* pixels, int count, int stride, int radius, std::vector<std::uint32_t>& line)
{
    line.resize(std::size_t(count));
    for (int i = 0; i < count; ++i) line[std::size_t(i)] = pixels[std::ptrdiff_t(i) * stride];
    const int window = 2 * radius + 1;
    // Fixed-point reciprocal of the window: (sum * scale) >> 24 == sum / window, rounded.
    const std::uint64_t scale = ((std::uint64_t(1) << 24) + std::uint64_t(window) / 2) / std::uint64_t(window);
    std::uint32_t a = 0, r = 0, g = 0, b = 0;
    auto add = [&](std::uint32_t p) {
        a += p >> 24;
        r += (p >> 16) & 0xff;
        g += (p >> 8) & 0xff;
        b += p & 0xff;
    };
    auto sub = [&](std::uint32_t p) {
        a -= p >> 24;
        r -= (p >> 16) & 0xff;
        g -= (p >> 8) & 0xff;
        b -= p & 0xff;
    };
    for (int i = 0; i < std::min(radius, count); ++i) add(line[std::size_t(i)]);
    constexpr std::uint64_t half = std::uint64_t(1) << 23;
    for (int i = 0; i < count; ++i) {
        if (i + radius < count) add(line[std::size_t(i + radius)]);
        if (i - radius - 1 >= 0) sub(line[std::size_t(i - radius - 1)]);
        const std::uint32_t oa = std::uint32_t((a * scale + half) >> 24);
        const std::uint32_t orr = std::uint32_t((r * scale + half) >> 24);
        const std::uint32_t og = std::uint32_t((g * scale + half) >> 24);
        const std::uint32_t ob = std::uint32_t((b * scale + half) >> 24);
        pixels[std::ptrdiff_t(i) * stride] = (oa << 24) | (orr << 16) | (og << 8) | ob;
    }
}

} // namespace

void gaussianBlur(QImage& image, double sigma)
{
    if (image.isNull() || !(sigma > 0.3)) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    const int stride = int(image.bytesPerLine() / 4);
    auto* bits = reinterpret_cast<std::uint32_t*>(image.bits());
    thread_local std::vector<std::uint32_t> line;
    for (int radius : boxRadii(sigma)) {
        if (radius <= 0) continue;
        for (int y = 0; y < h; ++y) boxLine(bits + std::ptrdiff_t(y) * stride, w, 1, radius, line);
        for (int x = 0; x < w; ++x) boxLine(bits + x, h, stride, radius, line);
    }
}

} // namespace lq::ui
