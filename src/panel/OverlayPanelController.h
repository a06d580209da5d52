#pragma once
// One answer panel: its floating window, the card inside it and the card's model. The request
// flows drive it only through the operations of AnswerPanel; the manager creates it, sets its
// callbacks and dismisses it.
//
// The window is a 560 x 664 frame with the 480 point card 40 points from its left edge,
// hanging 40 points below its top edge (growing down) or standing 64 points above its bottom
// edge (growing up). Where that frame would reach past the visible frame of the card's screen,
// the window is cut to it: the card keeps its place and the transparent room around it shrinks
// on that side, so no window of ours stands off the screen. Only the visible card takes the
// mouse: a press in the transparent rest reaches whatever lies behind and never drags the panel.
//
// Created shared (timers, notifications and the card's actions hold it weakly and do nothing
// once it is gone); the dismissal fade holds it until its last step. Main thread only.

#include "base/Observable.h"
#include "base/Scheduler.h"
#include "panel/ActivityLampRelay.h"
#include "panel/AnswerPanel.h"
#include "panel/ExplanationViewModel.h"
#include "panel/PanelRootView.h"

#include <QMarginsF>
#include <QPointF>
#include <QRectF>

#include <memory>
#include <optional>

namespace lq {

class CaptureArbiter;
class FloatingPanel;
class FloatingPanels;
class MotionPreferences;
class OverlayPanelManager;
class OverlayPlacementStore;
class Pasteboard;
class Screens;
struct KeyEvent;

namespace ui {
class ViewHost;
}

/// What a panel uses of the platform and of the application's shared services; all outlive it.
struct PanelServices {
    FloatingPanels& panels;
    const Screens& screens;
    Scheduler& scheduler;
    const MotionPreferences& motion;
    OverlayPlacementStore& placements;
    ActivityLampRelay& lamp;
    CaptureArbiter& arbiter;
    Pasteboard& pasteboard;
    /// Prepares each panel's view host (design environment); may be empty.
    std::function<void(ui::ViewHost&)> prepareHost;
};

class OverlayPanelController final : public AnswerPanel, public std::enable_shared_from_this<OverlayPanelController> {
public:
    static constexpr double windowWidth = 560;
    static constexpr double windowHeight = 664;
    static constexpr double cardWidth = 480;
    static constexpr double leftInset = 40;
    static constexpr double topInset = 40;
    static constexpr double bottomInset = 64;
    static constexpr double minCardHeight = 76;
    static constexpr double errorPlacementHeight = 180;
    static constexpr Duration dismissFade{0.16};
    static constexpr Duration autoDismissDelay{5.0};

    /// A controller with its panel set up, not shown.
    static std::shared_ptr<OverlayPanelController> create(const PanelServices& services);
    ~OverlayPanelController() override;
    OverlayPanelController(const OverlayPanelController&) = delete;
    OverlayPanelController& operator=(const OverlayPanelController&) = delete;

    // The flows' operations, each a fixed sequence of model writes.
    void showLoading(std::optional<QString> message, ViewMode mode) override;
    void showRecording(std::optional<QString> message, ViewMode mode) override;
    void showProcessing(std::optional<QString> message) override;
    void showTranscript(const QString& text) override;
    void updateContent(const QString& text, bool isStreaming) override;
    void finishContent() override;
    void showError(const QString& message, bool autoDismiss, std::optional<ViewMode> mode, ErrorKind kind) override;
    void updateDetail(const QString& text, bool isStreaming) override;
    void beginFollowup() override;
    void updateFollowup(const QString& text, bool isStreaming) override;
    void finishFollowup() override;
    void showFollowupError(const QString& message) override;
    /// The error view's Retry: back to loading, then `onRetry`. Nothing at all without `onRetry`.
    void retry() override;
    ExplanationViewModel& viewModel() override { return model_; }
    void updateLamp() override;

    /// Once per answer: "T+%.1fs · %d words" from the request's start.
    void recordTelemetry();
    /// Hides the panel (a 0.16 s ease-in fade unless Reduce Motion is on) and empties the card.
    void dismiss();
    /// Shows the panel; places it first when it is hidden.
    void present();
    /// After a height report: lifts a growing card whose bottom left the visible frame.
    void keepCardOnScreen();
    void togglePin();
    /// A move notification of the panel: the user's when more than 0.25 s after our own last move.
    void handleWindowMoved();

    /// The visible card in screen coordinates; none while the panel is hidden.
    std::optional<QRectF> visibleCardFrame() const;
    /// Its top-left corner, the origin stored for a pinned panel.
    std::optional<QPointF> cardTopLeft() const;
    /// The whole 560 x 664 frame around the panel's window, the parts cut off to stay on the
    /// screen included.
    QRectF wholeWindowFrame() const;

    /// Where a press at a screen point goes inside the window: the card's own views, the margin
    /// catcher (which never drags the window), or, while the panel is hidden, the hosting view's
    /// ordinary hit test.
    enum class HitTarget { ordinary, card, marginCatcher };
    HitTarget hitTest(QPointF screenPoint) const;

    FloatingPanel* panel() const { return panel_.get(); }
    const PanelCardActions& cardActions() const { return cardActions_; }
    ControllerId id() const { return id_; }
    bool userMovedSinceShow() const { return userMovedSinceShow_; }
    std::optional<Instant> requestStartedAt() const { return requestStartedAt_; }
    bool hasPendingAutoDismiss() const { return dismissTimer_.isActive(); }
    /// Whether a typing text view with a selection or focus holds the key panel's focus.
    bool hasTextFocus() const;

    std::function<void()> onFetchDetail;
    std::function<void(const QString&)> onPaste;
    std::function<void(const QString&)> onAskFollowup;
    /// The panel became the key window.
    std::function<void()> onBringToFront;
    /// Asked before a finished answer takes keyboard focus; false refuses.
    std::function<bool()> onRequestKeyFocus;
    std::optional<AnchorContext> anchorContext;
    /// The other panels and the rectangles to avoid, for placement; set by the manager.
    std::weak_ptr<const OverlayPanelManager> manager;

private:
    explicit OverlayPanelController(const PanelServices& services);
    void setupPanel();
    std::optional<KeyEvent> handleKey(const KeyEvent& event);
    void heightChanged(double height);
    /// Stamps the move as our own, then moves the panel to the part of the whole 560 x 664
    /// `frame` that lies within the visible frame of the card's screen.
    void moveProgrammatically(const QRectF& frame);
    /// The card's rectangle for a whole 560 x 664 window frame, at the current height and direction.
    QRectF cardFrameIn(const QRectF& windowFrame) const;
    /// How much of the whole frame each side of the window gives up.
    QMarginsF windowCut() const;
    void updateInputRegion();
    void copyToPasteboard(const QString& text);
    void screensChanged();

    PanelServices services_;
    ExplanationViewModel model_;
    ControllerId id_ = ControllerId::make();
    std::unique_ptr<FloatingPanel> panel_;
    PanelCardActions cardActions_;
    Subscription modelObservation_;
    std::uint64_t keyMonitor_ = 0;
    Subscription screensObserver_;
    ScopedTimer dismissTimer_;
    std::optional<Instant> requestStartedAt_;
    bool followupScrollPending_ = false;
    double currentVisibleHeight_ = minCardHeight;
    bool userMovedSinceShow_ = false;
    /// How much of the whole window each side gives up to stay on the screen (left, above, right, below).
    QMarginsF windowCut_;
    Instant lastProgrammaticMoveAt_{-1e12};
    /// Kept while the dismissal fade runs, so the fade always ends by ordering the panel out.
    std::shared_ptr<OverlayPanelController> fadeKeepsAlive_;
    /// A show that found no screen: presented once a screen appears, until dismissed.
    bool awaitingScreen_ = false;
    std::optional<Task<void>> lastCopy_;
};

} // namespace lq
