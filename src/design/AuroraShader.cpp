#include "design/AuroraShader.h"

#include "design/AuroraPalette.h"

#include <QColor>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <unordered_map>
#include <vector>

namespace lq {

namespace {

using ui::ShaderArgument;

constexpr int kPaletteSize = 256;
constexpr int kGlowSteps = 64;

struct Tables {
    // Premultiplied-ready RGB of each palette, 0..255 as floats.
    std::array<std::array<float, 3>, kPaletteSize> palette[2]{};
    // e^(−d/4) for d in [0, reach], the glow's fall-off outside the edge.
    std::array<float, kGlowSteps + 1> glow{};

    Tables()
    {
        for (int scheme = 0; scheme < 2; ++scheme) {
            const auto& stops = auroraGradientStops(scheme ? ui::ColorScheme::light : ui::ColorScheme::dark);
            for (int i = 0; i < kPaletteSize; ++i) {
                const double at = double(i) / (kPaletteSize - 1);
                std::size_t k = 0;
                while (k + 2 < stops.size() && stops[k + 1].location < at) ++k;
                const double span = stops[k + 1].location - stops[k].location;
                const double f = span > 0 ? std::clamp((at - stops[k].location) / span, 0.0, 1.0) : 0;
                const ui::RGBA a = stops[k].color.resolve(ui::ColorScheme::light);
                const ui::RGBA b = stops[k + 1].color.resolve(ui::ColorScheme::light);
                palette[scheme][std::size_t(i)] = {float(255 * (a.r + (b.r - a.r) * f)),
                                                   float(255 * (a.g + (b.g - a.g) * f)),
                                                   float(255 * (a.b + (b.b - a.b) * f))};
            }
        }
        // Shifted so the glow reaches exactly 0 at its reach: no visible edge where coverage ends.
        const double floor = std::exp(-kAuroraGlowReach / 4.0);
        for (int i = 0; i <= kGlowSteps; ++i)
            glow[std::size_t(i)] =
                float((std::exp(-(kAuroraGlowReach * i / kGlowSteps) / 4.0) - floor) / (1.0 - floor));
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

// atan2 within about 0.005 radians, enough to index a 256-entry palette.
inline float fastAtan2(float y, float x)
{
    const float ax = std::abs(x), ay = std::abs(y);
    const float a = std::min(ax, ay) / std::max(std::max(ax, ay), 1e-12f);
    const float s = a * a;
    float r = ((-0.0464964749f * s + 0.15931422f) * s - 0.327622764f) * s * a + a;
    if (ay > ax) r = float(std::numbers::pi / 2) - r;
    if (x < 0) r = float(std::numbers::pi) - r;
    return y < 0 ? -r : r;
}

// Signed distance from (px, py) to a rounded rectangle of half size (hx, hy) and radius r centred
// at the origin: negative inside.
inline float roundedDistance(float px, float py, float hx, float hy, float r)
{
    const float qx = std::abs(px) - hx + r, qy = std::abs(py) - hy + r;
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// The |x| a row of the layer can draw at: within `glowReach` outside the card's outline and
// `depth` inside it, widened by `margin`, so every pixel that could draw is still tested one by
// one. `outer` < 0: the row draws nothing.
struct RowReach {
    float inner = 0;
    float outer = -1;
};

RowReach rowReach(float py, float hx, float hy, float r, float depth, float glowReach, float margin)
{
    const float qy = std::abs(py) - hy + r;
    RowReach reach;
    const float outerRadius = r + glowReach;
    if (qy <= 0) reach.outer = hx + glowReach;
    else if (qy <= outerRadius) reach.outer = hx - r + std::sqrt(outerRadius * outerRadius - qy * qy);
    else if (qy <= outerRadius + margin) reach.outer = hx - r;
    else return reach;
    reach.outer += margin;
    // Inside, the outline shrunk by `depth` has corners of r − depth (none when r < depth: no
    // skipping then).
    const float innerRadius = r - depth;
    if (innerRadius > 0) {
        if (qy <= 0) reach.inner = hx - depth;
        else if (qy < innerRadius) reach.inner = hx - r + std::sqrt(innerRadius * innerRadius - qy * qy);
        reach.inner = std::max(0.0f, reach.inner - margin);
    }
    return reach;
}

// What a pixel of the band is, whatever the levels: its depth in the rim's core, its glow and
// its position along the outline (0 at the top centre, growing clockwise on screen).
struct PixelGeometry {
    int index;
    float core;
    float glow;
    float along;
};

using RowKey = std::array<float, 9>;

struct RowGeometry {
    RowKey key;
    std::vector<PixelGeometry> pixels; // the pixels of the row within the band's reach
};

// The geometry of the rows drawn lately, by row and outline. A rim redraws the same rows at up
// to 30 frames a second with only its levels changed, so the distance to the outline and the
// angle round it are worked out once per row, not once per pixel and frame. Rows come in the
// same order every frame, so the row after the last one found is tried first.
class GeometryCache {
public:
    const RowGeometry* find(const RowKey& key)
    {
        if (next_ < rows_.size() && rows_[next_].key == key) return &rows_[next_++];
        const auto found = index_.find(key);
        if (found == index_.end()) return nullptr;
        next_ = found->second + 1;
        return &rows_[found->second];
    }

    const RowGeometry& add(RowGeometry row)
    {
        // Bounded: a few cards' worth of rows (sizes change as a card grows); then start afresh.
        pixels_ += row.pixels.size();
        if (rows_.size() >= kMaxRows || pixels_ > kMaxPixels) {
            rows_.clear();
            index_.clear();
            pixels_ = row.pixels.size();
        }
        index_.insert_or_assign(row.key, rows_.size());
        rows_.push_back(std::move(row));
        next_ = rows_.size();
        return rows_.back();
    }

private:
    struct KeyHash {
        std::size_t operator()(const RowKey& key) const
        {
            std::size_t hash = 0;
            for (float v : key) {
                std::uint32_t bits;
                std::memcpy(&bits, &v, sizeof bits);
                hash = (hash ^ bits) * 0x100000001B3ULL;
            }
            return hash;
        }
    };
    // A NaN in a key never matches: such rows are computed each time.
    static constexpr std::size_t kMaxRows = 16384;
    static constexpr std::size_t kMaxPixels = std::size_t{1} << 20;
    std::vector<RowGeometry> rows_;
    std::unordered_map<RowKey, std::size_t, KeyHash> index_;
    std::size_t next_ = 0;
    std::size_t pixels_ = 0;
};

const RowGeometry& rowGeometry(const ui::ColorEffectSpan& span, float w, float h, float cardHalfW, float cardHalfH,
                               float radius, float rimWidth)
{
    thread_local GeometryCache cache;
    // Everything the geometry depends on, as the computation below sees it (+ 0 makes −0 and 0
    // one key).
    RowKey key{float(span.y), float(span.x), float(span.dx), float(span.count), w, h,
                             cardHalfW, radius, rimWidth};
    for (float& v : key) v += 0.0f;
    if (const RowGeometry* known = cache.find(key)) return *known;

    const Tables& t = tables();
    const float bandCentre = -rimWidth / 2, bandHalf = rimWidth / 2 + 0.5f;
    const float glowScale = float(kGlowSteps) / float(kAuroraGlowReach);
    RowGeometry row{key, {}};
    const float py = float(span.y) - h / 2;
    float x = float(span.x) - w / 2;
    const float dx = float(span.dx);
    const RowReach reach = rowReach(py, cardHalfW, cardHalfH, radius, rimWidth + 1.5f, float(kAuroraGlowReach),
                                    2 * std::abs(dx));
    if (reach.outer < 0) return cache.add(std::move(row));
    for (int i = 0; i < span.count; ++i, x += dx) {
        // Pixels this row cannot reach skip the distance (x still advances the same way).
        const float ax = std::abs(x);
        if (ax > reach.outer || ax < reach.inner) continue;
        const float d = roundedDistance(x, py, cardHalfW, cardHalfH, radius);
        if (d > float(kAuroraGlowReach) || d < -rimWidth - 1.5f) continue;
        const float core = std::max(0.0f, 1.0f - std::abs(d - bandCentre) / bandHalf);
        const float glow = d > 0 ? t.glow[std::size_t(std::min(d * glowScale, float(kGlowSteps)))] : (d > -rimWidth ? 1.0f : 0.0f);
        float along = fastAtan2(py, x) * float(0.5 / std::numbers::pi) + 0.25f;
        along -= std::floor(along);
        row.pixels.push_back({i, core, glow, along});
    }
    return cache.add(std::move(row));
}

void auroraRimEffect(const ui::ColorEffectSpan& span)
{
    const auto& args = span.arguments;
    if (args.size() < 10) return;
    const Tables& t = tables();
    const float w = args[0].value[0], h = args[0].value[1];
    const float inset = args[1].value[0];
    const float cardHalfW = w / 2 - inset, cardHalfH = h / 2 - inset;
    const float radius = std::min({args[2].value[0], cardHalfW, cardHalfH});
    const float rimWidth = std::max(args[3].value[0], 0.5f);
    const float phase = args[4].value[0];
    const float intensity = std::clamp(args[5].value[0], 0.0f, 1.0f);
    const float pulse = std::clamp(args[6].value[0], 0.0f, 1.0f);
    const float ignition = args[7].value[0];
    const float bloom = std::clamp(args[8].value[0], 0.0f, 1.0f);
    const bool light = args[9].value[0] > 0.5f;
    const auto& palette = t.palette[light ? 1 : 0];
    if (intensity <= 0 && ignition < 0) return;

    // The band lies inside the card's edge, one rim width deep, with a soft half-point rim; the
    // glow lies outside it. Light backgrounds take a weaker glow so it does not read as a shadow.
    const float glowGain = (light ? 0.35f : 0.5f) * (0.35f + 0.65f * bloom) + 0.45f * pulse;
    const float coreGain = 0.85f + 0.3f * pulse;
    const float igniting = ignition >= 0 ? 1.0f : 0.0f;

    const RowGeometry& row = rowGeometry(span, w, h, cardHalfW, cardHalfH, radius, rimWidth);
    for (const PixelGeometry& pixel : row.pixels) {
        const float core = pixel.core, glow = pixel.glow, along = pixel.along;
        float level = intensity;
        float head = 0;
        if (igniting > 0) {
            // The ignition's head runs round once; behind it a tail of 0.18 of the outline.
            // Its front is softened over 0.01 of the outline.
            const float behind = ignition - along;
            if (behind >= 0 && behind <= 0.18f) head = 1.0f - behind / 0.18f;
            else if (behind < 0 && behind > -0.01f) head = 1.0f + behind / 0.01f;
            level = intensity * 0.6f + head;
        }
        float alpha = std::min(1.0f, level * (core * coreGain + glow * glowGain) + head * core * 0.5f);
        if (alpha <= 0.002f) continue;
        float colourAt = along + phase;
        colourAt -= std::floor(colourAt);
        const auto& c = palette[std::size_t(colourAt * (kPaletteSize - 1))];
        const float whiten = std::min(1.0f, 0.5f * pulse * core + 0.6f * head * core);
        const float r = c[0] + (255 - c[0]) * whiten, g = c[1] + (255 - c[1]) * whiten, b = c[2] + (255 - c[2]) * whiten;
        QRgb& out = span.pixels[pixel.index];
        const QRgb under = out;
        if (under == 0) {
            // Over nothing (the layer's own fill is too faint to round above 0) the blend is the
            // colour times alpha: the same values as below, each term over `under` being 0.
            out = qRgba(int(r * alpha), int(g * alpha), int(b * alpha), int(255 * alpha));
            continue;
        }
        const float keep = 1 - alpha;
        out = qRgba(int(r * alpha + float(qRed(under)) * keep), int(g * alpha + float(qGreen(under)) * keep),
                    int(b * alpha + float(qBlue(under)) * keep), int(255 * alpha + float(qAlpha(under)) * keep));
    }
}

std::vector<ShaderArgument::Type> parameters()
{
    using T = ShaderArgument::Type;
    return {T::float2, T::float1, T::float1, T::float1, T::float1, T::float1, T::float1, T::float1, T::float1, T::float1};
}

} // namespace

ui::ShaderFunction auroraRimShaderFunction()
{
    ui::ShaderFunction f = auroraRimWholeLayerFunction();
    f.coverage = [](QSizeF size, std::span<const ShaderArgument> args) -> std::vector<QRectF> {
        if (args.size() < 10) return {};
        const double inset = args[1].value[0];
        const QRectF card = QRectF(QPointF(0, 0), size).adjusted(inset, inset, -inset, -inset);
        return ui::outlineBands(card, args[2].value[0], args[3].value[0] + 1.5, kAuroraGlowReach);
    };
    return f;
}

ui::ShaderFunction auroraRimWholeLayerFunction()
{
    ui::ShaderFunction f;
    f.name = QString::fromLatin1(kAuroraRimShaderName);
    f.parameters = parameters();
    f.colorEffect = auroraRimEffect;
    return f;
}

ui::ShaderLibrary& auroraShaderLibrary()
{
    static ui::ShaderLibrary& library = [] () -> ui::ShaderLibrary& {
        ui::ShaderLibrary& l = ui::ShaderLibrary::defaultLibrary();
        l.add(auroraRimShaderFunction());
        return l;
    }();
    return library;
}

} // namespace lq
