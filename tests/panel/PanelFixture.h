#pragma once
// The services an answer panel runs on, all simulated and in virtual time: the simulated
// desktop's screens, mouse and pasteboard, the simulated window server for the panels, motion
// settings, pinned placements in memory, a lamp relay and a capture arbiter of the test's own.

#include "base/ManualScheduler.h"
#include "capture/CaptureArbiter.h"
#include "panel/ActivityLampRelay.h"
#include "panel/ExplanationViewModel.h"
#include "panel/OverlayPanelController.h"
#include "panel/OverlayPlacementStore.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimFloatingPanels.h"
#include "platform/sim/SimMotionPreferences.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimScreens.h"

#include <QStringList>

namespace lq::paneltest {

struct PanelFixture {
    ManualScheduler scheduler;
    SimDesktop desktop{scheduler};
    SimFloatingPanels panels{&desktop.screens()};
    SimMotionPreferences motion;
    MemoryUserDefaults defaults;
    OverlayPlacementStore placements{defaults};
    ActivityLampRelay lamp;
    CaptureArbiter arbiter;
    PanelServices services{
        .panels = panels,
        .screens = desktop.screens(),
        .scheduler = scheduler,
        .motion = motion,
        .placements = placements,
        .lamp = lamp,
        .arbiter = arbiter,
        .pasteboard = desktop.pasteboard(),
        .prepareHost = {}};

    SimFloatingPanel& simPanel(const OverlayPanelController& c) { return static_cast<SimFloatingPanel&>(*c.panel()); }
};

/// The names of the model's fields in the order they are written.
class FieldRecorder {
public:
    explicit FieldRecorder(ExplanationViewModel& model)
        : subscription_(model.observe([this](CardField f) { names << QString::fromLatin1(fieldName(f)); }))
    {
    }
    QStringList take() { return std::exchange(names, {}); }
    QStringList names;

private:
    Subscription subscription_;
};

/// The fields reset() writes, in its order.
inline QStringList resetFields()
{
    ExplanationViewModel model;
    FieldRecorder recorder(model);
    model.reset();
    return recorder.take();
}

inline QStringList fields(std::initializer_list<const char*> names)
{
    QStringList list;
    for (const char* n : names) list << QString::fromLatin1(n);
    return list;
}

} // namespace lq::paneltest
