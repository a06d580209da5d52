/*
 * Schedules timeline events on the simulated desktop and, as each falls due, applies it to the
 * pasteboard, the keyboard, the workspace or the named application.
 */
#include "platform/sim/SimTimeline.h"

#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimWorkspace.h"

namespace lq {

namespace {

void happen(SimDesktop& desktop, const SimTimelineEvent& event)
{
    using Kind = SimTimelineEvent::Kind;
    // The application is looked up when the event fires, so one that has quit by then is null and
    // its events do nothing.
    SimApplication* app = event.application.isEmpty() ? nullptr : desktop.application(event.application);
    switch (event.kind) {
    case Kind::pasteboardWrite: {
        // A named writer that is not running drops the write; an empty name writes with no owning
        // process id.
        if (!event.application.isEmpty() && !app) return;
        desktop.pasteboard().setContents(event.items, app ? std::optional(app->pid()) : std::nullopt);
        return;
    }
    case Kind::keyPress:
        desktop.keyboardEvents().pressKey(event.keyCode, event.flags);
        return;
    case Kind::selectionChange:
        if (app) app->setSelection(app->element(event.element), event.selection);
        return;
    case Kind::activate:
        if (app) desktop.workspace().activate(app->pid());
        return;
    case Kind::hang:
    case Kind::recover:
        // Hang and recover share one call, passing true only for hang.
        if (app) app->setHung(event.kind == Kind::hang);
        return;
    case Kind::quit:
        if (app) desktop.terminate(app->pid());
        return;
    }
}

} // namespace

void SimTimeline::play(SimDesktop& desktop, const std::vector<SimTimelineEvent>& events)
{
    // Each event is copied into its closure, so the list may be discarded after scheduling; the
    // desktop is captured by reference.
    for (const auto& event : events) desktop.runAfter(event.at, [&desktop, event] { happen(desktop, event); });
}

} // namespace lq
