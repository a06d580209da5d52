#pragma once
// Simulated floating panels: a scriptable window server for the application's own panels. Each
// records its frame, order, key state, alpha and input region and hosts its views without a
// window; the server keeps them in front-to-back order, one key window at a time, routes clicks
// to the topmost panel that takes input at the point, lets the user drag a panel by its
// background, occludes panels on request and announces screen changes. Notifications arrive one
// main-loop turn later, as with real windows.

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
    void setFrame(const QRectF& frame) override;
    QRectF frame() const override { return frame_; }
    void orderFront() override;
    void makeKey() override;
    void orderOut() override;
    bool isVisible() const override { return visible_; }
    bool isKey() const override { return key_; }
    void setAlpha(double alpha) override { alpha_ = alpha; }
    double alpha() const override { return alpha_; }
    std::optional<Screen> screen() const override;
    void setInputRegion(std::optional<QRectF> localRect) override { inputRegion_ = localRect; }
    std::optional<QRectF> inputRegion() const override { return inputRegion_; }
    void setVisibleOutline(std::optional<PanelOutline> outline) override { outline_ = outline; }
    std::optional<PanelOutline> visibleOutline() const override { return outline_; }

    /// Whether a press at this screen point lands on the panel.
    bool takesInputAt(QPointF screenPoint) const;
    /// A screen point in the coordinates of the hosted views (origin top left, y down).
    QPointF contentPoint(QPointF screenPoint) const;
    bool isOccluded() const { return occluded_; }

    /// How many times it was brought to the front.
    int timesOrderedFront = 0;

private:
    friend class SimFloatingPanels;
    void raise();

    SimFloatingPanels& owner_;
    std::unique_ptr<ui::ViewHost> host_;
    QRectF frame_;
    bool visible_ = false;
    bool key_ = false;
    bool occluded_ = false;
    double alpha_ = 1;
    std::optional<QRectF> inputRegion_;
    std::optional<PanelOutline> outline_;
};

class SimFloatingPanels final : public FloatingPanels {
public:
    /// `screens` (optional, outlives this) answers which screen a panel stands on.
    explicit SimFloatingPanels(const Screens* screens = nullptr) : screens_(screens) {}

    std::unique_ptr<FloatingPanel> createPanel(std::function<ui::View()> root) override;

    /// The live panels, oldest first.
    const std::vector<SimFloatingPanel*>& panels() const { return panels_; }
    /// The visible ones, oldest first.
    std::vector<SimFloatingPanel*> visiblePanels() const;
    /// The visible ones, frontmost first.
    std::vector<SimFloatingPanel*> frontToBack() const;
    /// The key panel, if one is.
    SimFloatingPanel* keyPanel() const;
    int created = 0;
    /// Whether any panel took the focus (activation of the application counts too).
    bool anyMadeKey = false;

    // --- The user and the desktop -------------------------------------------------------------
    /// Where a press went: the panel (and whether a control of its views took it), or, with no
    /// panel, whatever lies behind the application's panels.
    struct Press {
        SimFloatingPanel* panel = nullptr;
        bool takenByView = false;
    };
    /// A click at a screen point, routed to the topmost visible panel that takes input there
    /// after the local mouse-down monitors (which a press beside every panel never reaches).
    Press click(QPointF screenPoint);
    /// A press at `from` dragged to `to`: a press on a panel's background (no control there)
    /// drags the panel by the difference, as the window manager would.
    Press drag(QPointF from, QPointF to);
    /// A key-down typed while a panel is key: runs the local monitors. Returns what they left for
    /// the key panel's views (none: swallowed, or no panel is key and the key went elsewhere).
    std::optional<KeyEvent> pressKey(const KeyEvent& event);
    /// Another application's window covers the panel entirely (or no longer does).
    void setOccluded(SimFloatingPanel& panel, bool occluded);
    /// The screen list changed (the test changed the screens it gave).
    void screensChanged() { postScreensChanged(); }
    /// Another application became active: the key panel stops being key.
    void resignKey();

private:
    friend class SimFloatingPanel;
    SimFloatingPanel* panelAt(QPointF screenPoint) const;

    const Screens* screens_ = nullptr;
    std::vector<SimFloatingPanel*> panels_;
    std::vector<SimFloatingPanel*> order_; // back to front
};

} // namespace lq
