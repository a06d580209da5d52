#include "platform/linux/atspi/FrontWindowMatch.h"

namespace lq::atspi {
namespace {

/// How much of `frame` the window's extents cover, 0 to 1.
double overlap(const std::optional<QRect>& extents, const QRect& frame)
{
    if (!extents || frame.isEmpty()) return 0;
    const QRect shared = extents->intersected(frame);
    if (shared.isEmpty()) return 0;
    return double(shared.width()) * shared.height() / (double(frame.width()) * frame.height());
}

/// Of the windows `allowed` admits, the one covering most of `frame` and at least `minimum` of it.
std::optional<std::size_t> bestOverlap(const std::vector<WindowFacts>& windows, const QRect& frame, double minimum,
                                       const std::function<bool(const WindowFacts&)>& allowed)
{
    std::optional<std::size_t> best;
    double bestShare = minimum;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (!allowed(windows[i])) continue;
        const double share = overlap(windows[i].extents, frame);
        if (share > bestShare || (!best && share >= bestShare)) {
            best = i;
            bestShare = share;
        }
    }
    return best;
}

} // namespace

std::optional<std::size_t> frontWindowIndex(const std::vector<WindowFacts>& windows, const std::optional<FrontWindow>& front)
{
    if (windows.empty()) return std::nullopt;
    if (front) {
        const QString title = front->title.trimmed();
        const auto named = [&](const WindowFacts& window) { return !title.isEmpty() && window.name.trimmed() == title; };
        // Several windows may carry one title (two views of a document): the frame decides.
        if (auto found = bestOverlap(windows, front->frame, 0, named)) return found;
        // A toolkit may name its window otherwise than the title it gives the window system.
        if (auto found = bestOverlap(windows, front->frame, 0.5, [](const WindowFacts&) { return true; })) return found;
    }
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (windows[i].active) return i;
    return 0;
}

} // namespace lq::atspi
