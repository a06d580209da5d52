#include "platform/sim/SimGlobalKeyMonitors.h"

#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "platform/sim/SimPermissions.h"

#include <vector>

namespace lq {

SimGlobalKeyMonitors::SimGlobalKeyMonitors(SimDesktop& desktop) : desktop_(desktop)
{
    observer_ = desktop_.keyboardEvents().addDeliveryObserver(
        [this](const KeyEvent& event, std::int32_t pid) { delivered(event, pid); });
}

SimGlobalKeyMonitors::~SimGlobalKeyMonitors() { desktop_.keyboardEvents().removeDeliveryObserver(observer_); }

std::optional<std::uint64_t> SimGlobalKeyMonitors::addGlobalKeyDownMonitor(Handler handler)
{
    if (refused_ || !desktop_.permissions().isGranted(SimPermission::inputMonitoring)) return std::nullopt;
    const std::uint64_t token = nextToken_++;
    handlers_.emplace(token, std::move(handler));
    return token;
}

void SimGlobalKeyMonitors::removeMonitor(std::uint64_t token) { handlers_.erase(token); }

void SimGlobalKeyMonitors::delivered(const KeyEvent& event, std::int32_t pid)
{
    if (!event.isKeyDown() || pid == desktop_.ownApplication().pid()) return;
    // A handler may remove monitors (its own included) while being called.
    std::vector<std::uint64_t> tokens;
    for (const auto& [token, handler] : handlers_) tokens.push_back(token);
    for (auto token : tokens) {
        const auto found = handlers_.find(token);
        if (found == handlers_.end()) continue;
        auto handler = found->second;
        handler(event);
    }
}

} // namespace lq
