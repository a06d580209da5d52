#pragma once
// Things that happen on the simulated desktop at set moments of virtual time while the code
// under test works: another program writes the pasteboard, the user presses keys, a selection
// changes, an application comes to the front, hangs, recovers or quits. Tests build timelines
// in C++; scenarios give them as "timeline" (resources/scenarios/README.md).

#include "base/Clock.h"
#include "base/Text.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace lq {

class SimDesktop;

struct SimTimelineEvent {
    enum class Kind { pasteboardWrite, keyPress, selectionChange, activate, hang, recover, quit };

    /// Seconds of virtual time from the start of the timeline.
    Duration at{0};
    Kind kind = Kind::keyPress;
    /// Bundle identifier of the application concerned; for a pasteboard write the writer (empty:
    /// a program the desktop does not know).
    QString application;
    /// pasteboardWrite: the new contents.
    std::vector<std::pair<QString, QByteArray>> items;
    /// keyPress: the key the user presses (down then up) with these modifier flags.
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;
    /// selectionChange: the element (by name) and its new selection (none: no selection).
    QString element;
    std::optional<text::Utf16Range> selection;
};

class SimTimeline {
public:
    /// Schedules every event at its time from now, each on the main thread in time order (ties in
    /// list order). An event whose application does not run when it falls due does nothing.
    static void play(SimDesktop& desktop, const std::vector<SimTimelineEvent>& events);
};

} // namespace lq
