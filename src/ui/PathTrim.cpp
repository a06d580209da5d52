#include "ui/PathTrim.h"

#include <QLineF>

#include <algorithm>
#include <array>
#include <vector>

namespace lq::ui {

namespace {

// Cubics are measured on this many chords; enough for a symbol or a rounded corner to be
// within a fraction of a percent of its arc.
constexpr int curveSamples = 24;

struct Segment {
    bool startsSubpath = false;
    bool endsSubpath = false;
    bool curve = false;
    QPointF subpathStart;
    std::array<QPointF, 4> p; // line: p[0], p[3]; cubic: all four
    double length = 0;
    std::array<double, curveSamples + 1> cumulative{}; // arc length at t = i / curveSamples (cubics)
};

QPointF cubicAt(const std::array<QPointF, 4>& p, double t)
{
    const double u = 1 - t;
    return u * u * u * p[0] + 3 * u * u * t * p[1] + 3 * u * t * t * p[2] + t * t * t * p[3];
}

void measure(Segment& s)
{
    if (!s.curve) {
        s.length = QLineF(s.p[0], s.p[3]).length();
        return;
    }
    QPointF previous = s.p[0];
    for (int i = 1; i <= curveSamples; ++i) {
        const QPointF next = cubicAt(s.p, double(i) / curveSamples);
        s.cumulative[std::size_t(i)] = s.cumulative[std::size_t(i - 1)] + QLineF(previous, next).length();
        previous = next;
    }
    s.length = s.cumulative.back();
}

std::vector<Segment> segmentsOf(const QPainterPath& path)
{
    std::vector<Segment> segments;
    QPointF current;
    bool newSubpath = true;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            current = e;
            newSubpath = true;
            continue;
        }
        Segment s;
        s.startsSubpath = newSubpath;
        s.subpathStart = newSubpath || segments.empty() ? current : segments.back().subpathStart;
        s.p[0] = current;
        if (e.isLineTo()) {
            s.p[3] = e;
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            s.curve = true;
            s.p[1] = e;
            s.p[2] = path.elementAt(i + 1);
            s.p[3] = path.elementAt(i + 2);
            i += 2;
        } else {
            continue;
        }
        current = s.p[3];
        measure(s);
        // Points (a closing line back to where the subpath began, a repeated point) add nothing.
        if (s.length <= 0) continue;
        newSubpath = false;
        segments.push_back(s);
    }
    for (std::size_t i = 0; i < segments.size(); ++i)
        segments[i].endsSubpath = i + 1 == segments.size() || segments[i + 1].startsSubpath;
    return segments;
}

// The curve parameter at arc length `d` along the segment.
double parameterAt(const Segment& s, double d)
{
    if (s.length <= 0) return 0;
    if (!s.curve) return std::clamp(d / s.length, 0.0, 1.0);
    const auto it = std::lower_bound(s.cumulative.begin(), s.cumulative.end(), d);
    if (it == s.cumulative.begin()) return 0;
    if (it == s.cumulative.end()) return 1;
    const auto i = std::size_t(it - s.cumulative.begin());
    const double lo = s.cumulative[i - 1], hi = s.cumulative[i];
    const double within = hi > lo ? (d - lo) / (hi - lo) : 0;
    return (double(i - 1) + within) / curveSamples;
}

// The cubic between parameters t0 and t1, by two de Casteljau splits.
std::array<QPointF, 4> cubicPiece(const std::array<QPointF, 4>& p, double t0, double t1)
{
    auto split = [](const std::array<QPointF, 4>& c, double t, bool keepSecond) {
        const QPointF a = c[0] + (c[1] - c[0]) * t, b = c[1] + (c[2] - c[1]) * t, d = c[2] + (c[3] - c[2]) * t;
        const QPointF ab = a + (b - a) * t, bd = b + (d - b) * t;
        const QPointF m = ab + (bd - ab) * t;
        return keepSecond ? std::array<QPointF, 4>{m, bd, d, c[3]} : std::array<QPointF, 4>{c[0], a, ab, m};
    };
    std::array<QPointF, 4> tail = t0 > 0 ? split(p, t0, true) : p;
    if (t1 >= 1) return tail;
    const double rest = t0 < 1 ? (t1 - t0) / (1 - t0) : 0;
    return split(tail, rest, false);
}

} // namespace

double pathLength(const QPainterPath& path)
{
    double total = 0;
    for (const Segment& s : segmentsOf(path)) total += s.length;
    return total;
}

QPainterPath trimmedPath(const QPainterPath& path, double from, double to)
{
    from = std::clamp(from, 0.0, 1.0);
    to = std::clamp(to, 0.0, 1.0);
    QPainterPath result;
    if (from >= to) return result;
    const std::vector<Segment> segments = segmentsOf(path);
    double total = 0;
    for (const Segment& s : segments) total += s.length;
    if (total <= 0) return result;
    const double begin = from * total, end = to * total;
    double start = 0;
    bool drawing = false; // whether the last piece added ends where the next segment begins
    bool fromSubpathStart = false;
    for (const Segment& s : segments) {
        const double finish = start + s.length;
        if (finish < begin) {
            start = finish;
            continue;
        }
        if (start > end) break;
        const double t0 = parameterAt(s, std::max(begin, start) - start);
        const double t1 = parameterAt(s, std::min(end, finish) - start);
        if (!drawing || s.startsSubpath) {
            result.moveTo(s.curve ? cubicAt(s.p, t0) : s.p[0] + (s.p[3] - s.p[0]) * t0);
            drawing = true;
            fromSubpathStart = s.startsSubpath && t0 <= 0;
        }
        if (s.curve) {
            const auto c = cubicPiece(s.p, t0, t1);
            result.cubicTo(c[1], c[2], c[3]);
        } else {
            result.lineTo(s.p[0] + (s.p[3] - s.p[0]) * t1);
        }
        // A closed outline kept whole stays closed, so its stroke joins where it began.
        if (fromSubpathStart && s.endsSubpath && t1 >= 1 && QLineF(s.p[3], s.subpathStart).length() < 1e-9)
            result.closeSubpath();
        start = finish;
    }
    return result;
}

} // namespace lq::ui
