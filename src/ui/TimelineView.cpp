/*
 * Rebuilds a timeline's content with a tick kept in a per-identity record of the view graph. When
 * a tick is due, the record takes the graph's monotonic and wall times, and a frame is requested
 * for the next due tick.
 */
#include "ui/TimelineView.h"

#include "base/FrameStep.h"
#include "ui/ViewNodes.h"

#include <algorithm>

namespace lq::ui {

using namespace internal;

namespace {

struct TimelineNode final : ViewNode {
    double minimumInterval = kFrameStep.count();
    bool paused = false;
    std::function<View(const TimelineContext&)> content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

} // namespace

std::unique_ptr<Element> TimelineNode::resolve(ResolveContext& ctx) const
{
    TimelineContext tick;
    if (ViewGraph* graph = ctx.graph(); graph && !ctx.isRemoving()) {
        bool created = false;
        TimelineRecord& r = graph->timelines.touch(ctx.identity(), graph->generation, &created);
        // Intervals below one frame step are raised to it.
        const double interval = std::max(minimumInterval, kFrameStep.count());
        if (graph->now && !paused) {
            // A tick is due once the interval has passed (a little early counts: frames jitter).
            if (created || graph->now->seconds - r.lastTick.seconds >= interval - 1e-6) {
                r.lastTick = *graph->now;
                r.date = graph->wallNow;
            }
            graph->requestFrameAt(r.lastTick + Duration(interval));
        }
        // Paused or without a current time, the record's stored tick passes unchanged; without a
        // graph or while removing, the content gets an empty context.
        tick = {r.date, r.lastTick};
    }
    const View body = content ? content(tick) : View();
    return ctx.resolveContent(body);
}

View TimelineView(double minimumInterval, bool paused, std::function<View(const TimelineContext&)> content)
{
    auto node = std::make_shared<TimelineNode>();
    node->minimumInterval = minimumInterval;
    node->paused = paused;
    node->content = std::move(content);
    return View(std::move(node));
}

} // namespace lq::ui
