/*
 * Each panel adds itself to its owner's panels_ when built and erases itself from both of the
 * owner's lists when destroyed. order_ holds the ordered-in panels from back to front, and raise
 * moves a panel to its end. Click and drag find the topmost panel that takes input and run the
 * local mouse-down monitors. They then look the panel up again, because a monitor may have closed
 * it, before driving the view host's pointer events or moving the frame. makeKey clears every
 * other panel's key flag, so at most one panel is key.
 */
#include "platform/sim/SimFloatingPanels.h"

#include "platform/Geometry.h"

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
    // Erasing from both lists keeps the owner from holding a pointer to a destroyed panel.
    std::erase(owner_.order_, this);
}

void SimFloatingPanel::setFrame(const QRectF& frame)
{
    // Only a change of origin or size posts the moved notification; setting the same frame again
    // posts nothing.
    const bool moved = frame.topLeft() != frame_.topLeft() || frame.size() != frame_.size();
    frame_ = frame;
    if (moved) postMoved();
}

void SimFloatingPanel::raise()
{
    // Erasing first keeps each panel in order_ at most once; the end of the vector is the front.
    std::erase(owner_.order_, this);
    owner_.order_.push_back(this);
}

void SimFloatingPanel::orderFront()
{
    visible_ = true;
    raise();
    ++timesOrderedFront;
}

void SimFloatingPanel::makeKey()
{
    visible_ = true;
    raise();
    owner_.anyMadeKey = true;
    // anyMadeKey is set even when the panel was already key, but the became-key notification goes
    // out only on a change, after every other panel has lost its key flag.
    if (key_) return;
    for (SimFloatingPanel* other : owner_.panels_) other->key_ = false;
    key_ = true;
    postBecameKey();
}

void SimFloatingPanel::orderOut()
{
    visible_ = false;
    key_ = false;
    // An ordered-out panel leaves the stacking order, so frontToBack and panelAt skip it until it
    // is ordered front or made key again.
    std::erase(owner_.order_, this);
}

std::optional<Screen> SimFloatingPanel::screen() const
{
    // With no screen source, no screen is reported.
    if (!owner_.screens_) return std::nullopt;
    return screenWithLargestOverlap(owner_.screens_->screens(), frame_);
}

bool SimFloatingPanel::takesInputAt(QPointF p) const
{
    // The input region is relative to the panel, so it is shifted by the frame's top-left before
    // the test; with no region the whole frame takes input.
    return visible_ && geometry::mouseInRect(p, frame_)
        && (!inputRegion_ || geometry::mouseInRect(p, inputRegion_->translated(frame_.topLeft())));
}

QPointF SimFloatingPanel::contentPoint(QPointF p) const
{
    // Flips y: with a frame at (100, 200) sized 300×400, the screen point (150, 500) becomes (50,
    // 600 − 500 = 100).
    return {p.x() - frame_.left(), frame_.bottom() - p.y()};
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

std::vector<SimFloatingPanel*> SimFloatingPanels::frontToBack() const
{
    // order_ runs back to front, so reading it in reverse gives the frontmost first.
    return {order_.rbegin(), order_.rend()};
}

SimFloatingPanel* SimFloatingPanels::keyPanel() const
{
    auto it = std::ranges::find_if(panels_, [](SimFloatingPanel* p) { return p->isKey(); });
    return it == panels_.end() ? nullptr : *it;
}

SimFloatingPanel* SimFloatingPanels::panelAt(QPointF p) const
{
    // The first panel from the front that takes input wins, so a covered panel never sees the
    // press.
    for (SimFloatingPanel* panel : frontToBack())
        if (panel->takesInputAt(p)) return panel;
    return nullptr;
}

SimFloatingPanels::Press SimFloatingPanels::click(QPointF p)
{
    SimFloatingPanel* panel = panelAt(p);
    if (!panel) return {};
    // When the local monitors do not pass the press on, the views get nothing, and the result
    // names the panel with no control taking it.
    if (!dispatchLocalMouseDown(p)) return {panel, false};
    // A monitor may have closed the panel.
    panel = panelAt(p);
    if (!panel) return {};
    // The host is updated before the hit test so hasControlAt sees the current views; the pointer
    // then moves to the point, presses and releases.
    panel->content().update();
    const QPointF local = panel->contentPoint(p);
    panel->content().pointerMove(local);
    const bool control = panel->content().hasControlAt(local);
    panel->content().pointerDown(local);
    panel->content().pointerUp(local);
    return {panel, control};
}

SimFloatingPanels::Press SimFloatingPanels::drag(QPointF from, QPointF to)
{
    SimFloatingPanel* panel = panelAt(from);
    if (!panel) return {};
    if (!dispatchLocalMouseDown(from)) return {panel, false};
    panel = panelAt(from);
    if (!panel) return {};
    const QPointF local = panel->contentPoint(from);
    // A press on a control acts as a click and the panel stays put; only a press on the background
    // moves the frame by to − from, so a press at (10, 10) dragged to (40, 25) shifts it by (30,
    // 15).
    if (panel->content().hasControlAt(local)) {
        panel->content().pointerDown(local);
        panel->content().pointerUp(local);
        return {panel, true};
    }
    panel->setFrame(panel->frame().translated(to - from));
    return {panel, false};
}

std::optional<KeyEvent> SimFloatingPanels::pressKey(const KeyEvent& event)
{
    // With no key panel, the key goes elsewhere and the local monitors are not run.
    if (!keyPanel()) return std::nullopt;
    return dispatchLocalKey(event);
}

void SimFloatingPanels::setOccluded(SimFloatingPanel& panel, bool occluded)
{
    // Only a real change updates the views and posts the occlusion notification.
    if (panel.occluded_ == occluded) return;
    panel.occluded_ = occluded;
    panel.content().setWindowOccluded(occluded);
    panel.postOcclusionChange(occluded);
}

void SimFloatingPanels::resignKey()
{
    for (SimFloatingPanel* p : panels_) p->key_ = false;
}

} // namespace lq
