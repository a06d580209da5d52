#include "platform/sim/SimFloatingPanels.h"

#include "ui/ViewHost.h"

#include <algorithm>

namespace lq {

SimFloatingPanel::SimFloatingPanel(SimFloatingPanels& owner, std::function<ui::View()> root)
    : owner_(owner), host_(std::make_unique<ui::ViewHost>(std::move(root)))
{
    owner_.panels_.push_back(this);
}

SimFloatingPanel::~SimFloatingPanel()
{
    std::erase(owner_.panels_, this);
}

void SimFloatingPanel::orderFront()
{
    visible_ = true;
    ++timesOrderedFront;
}

void SimFloatingPanel::makeKey()
{
    visible_ = true;
    key_ = true;
    owner_.anyMadeKey = true;
}

void SimFloatingPanel::orderOut()
{
    visible_ = false;
    key_ = false;
}

std::unique_ptr<FloatingPanel> SimFloatingPanels::createPanel(std::function<ui::View()> root)
{
    ++created;
    return std::make_unique<SimFloatingPanel>(*this, std::move(root));
}

std::vector<SimFloatingPanel*> SimFloatingPanels::visiblePanels() const
{
    std::vector<SimFloatingPanel*> result;
    std::ranges::copy_if(panels_, std::back_inserter(result), [](SimFloatingPanel* p) { return p->isVisible(); });
    return result;
}

} // namespace lq
