#pragma once
// Simulated floating panels: each records its frame, order, key state and alpha and hosts its
// views without a window, so tests lay them out, click them and read them.

#include "platform/FloatingPanel.h"

#include <memory>

#include <vector>

namespace lq {

class SimFloatingPanels;

class SimFloatingPanel final : public FloatingPanel {
public:
    SimFloatingPanel(SimFloatingPanels& owner, std::function<ui::View()> root);
    ~SimFloatingPanel() override;

    ui::ViewHost& content() override { return *host_; }
    void setFrame(const QRectF& frame) override { frame_ = frame; }
    QRectF frame() const override { return frame_; }
    void orderFront() override;
    void makeKey() override;
    void orderOut() override;
    bool isVisible() const override { return visible_; }
    bool isKey() const override { return key_; }
    void setAlpha(double alpha) override { alpha_ = alpha; }
    double alpha() const override { return alpha_; }

    /// How many times it was brought to the front.
    int timesOrderedFront = 0;

private:
    SimFloatingPanels& owner_;
    std::unique_ptr<ui::ViewHost> host_;
    QRectF frame_;
    bool visible_ = false;
    bool key_ = false;
    double alpha_ = 1;
};

class SimFloatingPanels final : public FloatingPanels {
public:
    std::unique_ptr<FloatingPanel> createPanel(std::function<ui::View()> root) override;

    /// The live panels, oldest first.
    const std::vector<SimFloatingPanel*>& panels() const { return panels_; }
    /// The visible ones, oldest first.
    std::vector<SimFloatingPanel*> visiblePanels() const;
    int created = 0;
    /// Whether any panel took the focus (activation of the application counts too).
    bool anyMadeKey = false;

private:
    friend class SimFloatingPanel;
    std::vector<SimFloatingPanel*> panels_;
};

} // namespace lq
