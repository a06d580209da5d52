/*
 * Finds how far a root pane lies from its equal-sized host, or gives a zero point otherwise.
 */
#include "platform/linux/atspi/PaneShift.h"

namespace lq::atspi {

QPoint paneShift(const std::optional<QRect>& pane, const std::optional<QRect>& host)
{
    if (!pane || !host || pane->isEmpty() || pane->size() != host->size()) return {};
    return host->topLeft() - pane->topLeft();
}

} // namespace lq::atspi
