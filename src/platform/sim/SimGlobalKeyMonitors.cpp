/*
 * Passes key-downs that the simulated keyboard delivers to other applications on to global
 * monitors. A monitor can be installed only while input monitoring is granted and refusal is not
 * scripted. The delivery observer is registered at construction, so the desktop's keyboard must
 * exist first.
 */
#include "platform/sim/SimGlobalKeyMonitors.h"

#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "platform/sim/SimPermissions.h"

namespace lq {

SimGlobalKeyMonitors::SimGlobalKeyMonitors(SimDesktop& desktop) : desktop_(desktop)
{
    observer_ = desktop_.keyboardEvents().observeDeliveries(
        [this](const KeyEvent& event, std::int32_t pid) { delivered(event, pid); });
}

SimGlobalKeyMonitors::~SimGlobalKeyMonitors() = default;

std::optional<std::uint64_t> SimGlobalKeyMonitors::addGlobalKeyDownMonitor(Handler handler)
{
    if (refused_ || !desktop_.permissions().isGranted(SimPermission::inputMonitoring)) return std::nullopt;
    return handlers_.add(std::move(handler));
}

void SimGlobalKeyMonitors::removeMonitor(std::uint64_t token) { handlers_.remove(token); }

void SimGlobalKeyMonitors::delivered(const KeyEvent& event, std::int32_t pid)
{
    // Key-ups and key-downs delivered to this program itself never reach the handlers.
    if (!event.isKeyDown() || pid == desktop_.ownApplication().pid()) return;
    handlers_.callAll(event);
}

} // namespace lq
