#pragma once
// An animation timeline: while it is in the tree and not paused, its content is rebuilt with the
// current date on the host's frames, at most once per `minimumInterval` seconds. Conditions that
// add or remove the timeline start and stop its ticking; a paused timeline keeps its last date.
//
//     if (clockRuns)
//         layers.push_back(TimelineView(1.0 / 30, false, [phase](const TimelineContext& t) {
//             return Color::clear().onChange(t.date, [phase, t] { phase.set(cyclePosition(t.date)); });
//         }));
//
// Time comes from the host's scheduler (virtual time in tests); without one the timeline does not
// tick.

#include "base/Clock.h"
#include "ui/View.h"

#include <QDateTime>

#include <functional>

namespace lq::ui {

struct TimelineContext {
    QDateTime date; // wall-clock time of the tick (UTC)
    Instant time;   // the same tick on the monotonic clock
};

View TimelineView(double minimumInterval, bool paused, std::function<View(const TimelineContext&)> content);

} // namespace lq::ui
