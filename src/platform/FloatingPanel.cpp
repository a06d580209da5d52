#include "platform/FloatingPanel.h"

#include "base/Easing.h"
#include "base/FrameStep.h"
#include "base/Main.h"

#include <algorithm>
#include <cmath>

namespace lq {

FloatingPanel::FloatingPanel() = default;

FloatingPanel::~FloatingPanel() = default;

void FloatingPanel::fadeAlpha(double target, Duration duration, Scheduler& scheduler, std::function<void()> done)
{
    cancelFade();
    const double from = alpha();
    const Instant start = scheduler.now();
    auto finish = [this, target, done = std::move(done)] {
        // Stop stepping before `done`, which may drop this panel.
        auto finished = done;
        cancelFade();
        setAlpha(target);
        if (finished) finished();
    };
    if (!(duration.count() > 0)) {
        finish();
        return;
    }
    fadeSteps_ = scheduler.every(kFrameStep, [this, from, target, start, duration, &scheduler] {
        const double progress = (scheduler.now() - start) / duration;
        setAlpha(from + (target - from) * easing::easeIn(progress));
    });
    // The end comes at the exact duration, whatever the step grid.
    fade_ = scheduler.after(duration, std::move(finish));
}

void FloatingPanel::cancelFade()
{
    fadeSteps_.cancel();
    fade_.cancel();
}

void FloatingPanel::postLater(std::function<void(FloatingPanel&)> work)
{
    lifetime_.post([this, work = std::move(work)] { work(*this); });
}

void FloatingPanel::postMoved()
{
    postLater([](FloatingPanel& p) {
        if (p.onMoved) p.onMoved();
    });
}

void FloatingPanel::postBecameKey()
{
    postLater([](FloatingPanel& p) {
        if (p.onBecameKey) p.onBecameKey();
    });
}

void FloatingPanel::postOcclusionChange(bool occluded)
{
    postLater([occluded](FloatingPanel& p) {
        if (p.onOcclusionChange) p.onOcclusionChange(occluded);
    });
}

std::uint64_t FloatingPanels::addLocalKeyMonitor(KeyMonitor monitor)
{
    const std::uint64_t token = nextToken_++;
    keyMonitors_.emplace_back(token, std::move(monitor));
    return token;
}

void FloatingPanels::removeLocalKeyMonitor(std::uint64_t token)
{
    std::erase_if(keyMonitors_, [token](const auto& entry) { return entry.first == token; });
}

std::optional<KeyEvent> FloatingPanels::dispatchLocalKey(const KeyEvent& event)
{
    std::optional<KeyEvent> current = event;
    // A monitor may add or remove monitors while it runs: walk a copy of the tokens.
    std::vector<std::uint64_t> tokens;
    for (const auto& entry : keyMonitors_) tokens.push_back(entry.first);
    for (std::uint64_t token : tokens) {
        auto it = std::ranges::find_if(keyMonitors_, [token](const auto& entry) { return entry.first == token; });
        if (it == keyMonitors_.end()) continue;
        KeyMonitor monitor = it->second;
        current = monitor(*current);
        if (!current) return std::nullopt;
    }
    return current;
}

std::uint64_t FloatingPanels::addLocalMouseDownMonitor(MouseDownMonitor monitor)
{
    const std::uint64_t token = nextToken_++;
    mouseDownMonitors_.emplace_back(token, std::move(monitor));
    return token;
}

void FloatingPanels::removeLocalMouseDownMonitor(std::uint64_t token)
{
    std::erase_if(mouseDownMonitors_, [token](const auto& entry) { return entry.first == token; });
}

bool FloatingPanels::dispatchLocalMouseDown(QPointF screenLocation)
{
    // A monitor may close a notice and so remove monitors while it runs: walk a copy of the tokens.
    std::vector<std::uint64_t> tokens;
    for (const auto& entry : mouseDownMonitors_) tokens.push_back(entry.first);
    for (std::uint64_t token : tokens) {
        auto it = std::ranges::find_if(mouseDownMonitors_, [token](const auto& entry) { return entry.first == token; });
        if (it == mouseDownMonitors_.end()) continue;
        MouseDownMonitor monitor = it->second;
        if (!monitor(screenLocation)) return false;
    }
    return true;
}

void FloatingPanels::postScreensChanged()
{
    lifetime_.post([this] { screensChanged_.notify(); });
}

} // namespace lq
