/*
 * Drives one floating answer panel: it creates the window and its view host around an
 * ExplanationViewModel, exposes the operations the request flows call, and keeps the window placed
 * on screen. Each operation writes model fields; the model observer invalidates the host, and most
 * operations then refresh the busy lamp from rimState. Placement runs in present when the panel is
 * hidden. Afterwards the card's reported height reaches heightChanged, which updates the input
 * region and may lift the window. Window callbacks, the key monitor and the screen observer hold
 * the controller only weakly, which is why create must build it inside a shared_ptr before
 * setupPanel runs.
 */
#include "panel/OverlayPanelController.h"

#include "base/ComponentLog.h"
#include "base/Log.h"
#include "capture/CaptureArbiter.h"
#include "design/DSScheduler.h"
#include "panel/ExplanationView.h"
#include "panel/OverlayPanelManager.h"
#include "panel/OverlayPlacementEngine.h"
#include "panel/OverlayPlacementStore.h"
#include "platform/FloatingPanel.h"
#include "platform/Geometry.h"
#include "platform/KeyboardEvents.h"
#include "platform/MotionPreferences.h"
#include "platform/Pasteboard.h"
#include "platform/Screens.h"
#include "platform/VirtualKeys.h"
#include "ui/ViewHost.h"

#include <algorithm>
#include <mutex>

namespace lq {

namespace {

/// Each placement's basis, with the rule they all follow told once.
void logPlacement(PlacementBasis basis)
{
    const Logger& log = componentLog<"Placement">();
    static std::once_flag told;
    // The rule is logged only once per process, however many controllers place panels; the basis
    // is logged on every call.
    std::call_once(told, [&log] { log.info(QString::fromUtf8(OverlayPlacementEngine::rule)); });
    log.info(OverlayPlacementEngine::describePlacement(basis));
}

} // namespace

namespace {

// The tallest card that the mouse-anchored and stored placements allow; equal to the model's
// initial maximum height.
constexpr double kMaxCardHeight = 560;
constexpr double kMouseOffset = 20;
constexpr double kCascadeStep = 12;
constexpr int kCascadeLimit = 16;
constexpr double kCardClearance = 8; // around other cards and the selection
// Moves reported within this time after a programmatic move count as the controller's own, not the
// user's (see handleWindowMoved).
constexpr Duration kOwnMoveWindow{0.25};
/// `r` with the room a card keeps clear around it.
QRectF withClearance(const QRectF& r)
{
    // Example: (100, 100, 480, 200) becomes (92, 92, 496, 216).
    return r.adjusted(-kCardClearance, -kCardClearance, kCardClearance, kCardClearance);
}

// Words are maximal runs of characters that are not Unicode whitespace.
int countWords(const QString& text)
{
    int words = 0;
    bool inWord = false;
    for (QChar c : text) {
        const bool space = c.isSpace();
        // A word is counted at its first non-space character. Example: "  two  words " counts 2,
        // and an empty string counts 0.
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return words;
}

Task<void> writePasteboard(Pasteboard& pasteboard, QString text)
{
    // A coroutine, so the arbiter can run it as one queued operation; it completes without
    // suspending.
    pasteboard.clearContents();
    pasteboard.setString(text);
    co_return;
}

} // namespace

std::shared_ptr<OverlayPanelController> OverlayPanelController::create(const PanelServices& services)
{
    // Ownership by a shared_ptr must exist before setupPanel, because weak_from_this is empty
    // until a shared_ptr owns the object.
    std::shared_ptr<OverlayPanelController> controller(new OverlayPanelController(services));
    controller->setupPanel();
    return controller;
}

OverlayPanelController::OverlayPanelController(const PanelServices& services) : services_(services) {}

OverlayPanelController::~OverlayPanelController()
{
    // Unhooks the key monitor and the screen observer and clears this panel's busy flag in the
    // lamp.
    services_.panels.removeLocalKeyMonitor(keyMonitor_);
    screensObserver_.reset();
    services_.lamp.setBusy(id_, false);
    // However the session ended, no window of ours stays on screen, at alpha 0 or not.
    if (panel_) {
        // The window's callbacks are cleared before it is ordered out.
        panel_->onMoved = nullptr;
        panel_->onBecameKey = nullptr;
        panel_->orderOut();
    }
}

void OverlayPanelController::setupPanel()
{
    const std::weak_ptr<OverlayPanelController> weak = weak_from_this();
    // Wraps each card action so it runs only while the controller is alive; a click after the
    // controller is gone does nothing.
    auto guarded = [weak](auto action) {
        return [weak, action](auto&&... args) {
            if (auto self = weak.lock()) action(*self, std::forward<decltype(args)>(args)...);
        };
    };
    cardActions_ = PanelCardActions{
        .dismiss = guarded([](OverlayPanelController& c) {
            if (c.onDismiss) c.onDismiss();
        }),
        .fetchDetail = guarded([](OverlayPanelController& c) {
            if (c.onFetchDetail) c.onFetchDetail();
        }),
        .paste = guarded([](OverlayPanelController& c, const QString& text) {
            if (c.onPaste) c.onPaste(text);
        }),
        .askFollowup = guarded([](OverlayPanelController& c, const QString& text) {
            if (c.onAskFollowup) c.onAskFollowup(text);
        }),
        .togglePin = guarded([](OverlayPanelController& c) { c.togglePin(); }),
        .retry = guarded([](OverlayPanelController& c) { c.retry(); }),
        .visibleHeightChanged = guarded([](OverlayPanelController& c, double height) { c.heightChanged(height); }),
    };

    // The panel and its host live inside this controller: the root may read it directly.
    // A window cut on its left or top side shows the whole window's views moved by the cut.
    panel_ = services_.panels.createPanel([this] {
        // Read on every evaluation of the root, so the invalidate in moveProgrammatically redraws
        // the views with the new cut.
        const QMarginsF cut = windowCut();
        return makePanelRootView(model_, cardActions_).offset(-cut.left(), -cut.top());
    });
    // Starts at the whole window size at the origin; present moves it before it is shown.
    panel_->setFrame(QRectF(0, 0, windowWidth, windowHeight));
    ui::ViewHost& host = panel_->content();
    host.setScheduler(&services_.scheduler);
    host.setProposal(ui::ProposedSize(QSizeF(windowWidth, windowHeight)));
    // The card reads the scheduler, pasteboard and arbiter through these keys; without them its
    // copy and timed resets do nothing.
    ui::Environment environment = host.environment();
    environment.set<DSSchedulerKey>(&services_.scheduler);
    environment.set<CardPasteboardKey>(&services_.pasteboard);
    environment.set<CardArbiterKey>(&services_.arbiter);
    host.setEnvironment(std::move(environment));
    // prepareHost runs after the keys are set, so it sees this environment and may add to it.
    if (services_.prepareHost) services_.prepareHost(host);
    // Every model field write invalidates the host; the subscription is held in modelObservation_
    // for as long as that member keeps it.
    modelObservation_ = model_.observe([this](CardField) { panel_->content().invalidate(); });
    // Sets the input region once for the initial height, before any height has been reported.
    updateInputRegion();

    panel_->onMoved = [weak] {
        if (auto self = weak.lock()) self->handleWindowMoved();
    };
    panel_->onBecameKey = [weak] {
        auto self = weak.lock();
        if (self && self->onBringToFront) self->onBringToFront();
    };
    // Once the controller is gone, every event passes through unchanged.
    keyMonitor_ = services_.panels.addLocalKeyMonitor([weak](const KeyEvent& event) -> std::optional<KeyEvent> {
        if (auto self = weak.lock()) return self->handleKey(event);
        return event;
    });
    screensObserver_ = services_.panels.observeScreens([weak] {
        if (auto self = weak.lock()) self->screensChanged();
    });
}

// MARK: Geometry

QRectF OverlayPanelController::cardFrameIn(const QRectF& f) const
{
    // Coordinates are y-up, so f.bottom() is the window's upper edge. Growing down, the card's
    // upper edge sits topInset below it and the card extends h below that; growing up, the card's
    // lower edge sits bottomInset above the window's lower edge.
    const double h = currentVisibleHeight_;
    const double y = model_.growthDirection() == PanelGrowthDirection::up ? f.top() + bottomInset
                                                                          : f.bottom() - topInset - h;
    return {f.left() + leftInset, y, cardWidth, h};
}

QMarginsF OverlayPanelController::windowCut() const
{
    // The cut belongs to the window as we sized it; a window at the whole size has nothing cut.
    if (!panel_ || panel_->frame().size() == QSizeF(windowWidth, windowHeight)) return {};
    // The stored cut applies only while the frame differs from the whole window size.
    return windowCut_;
}

QRectF OverlayPanelController::wholeWindowFrame() const
{
    // AppKit space: above is the maximum y.
    const QMarginsF cut = windowCut();
    // Widens the clipped frame back by the cut on each side: the bottom cut extends it downward
    // (lower y) and the top cut upward.
    return panel_->frame().adjusted(-cut.left(), -cut.bottom(), cut.right(), cut.top());
}

std::optional<QRectF> OverlayPanelController::visibleCardFrame() const
{
    if (!panel_ || !panel_->isVisible()) return std::nullopt;
    return cardFrameIn(wholeWindowFrame());
}

std::optional<QPointF> OverlayPanelController::cardTopLeft() const
{
    const std::optional<QRectF> card = visibleCardFrame();
    if (!card) return std::nullopt;
    // In y-up space a rect's bottom() is its upper edge, so this is the visible card's top-left
    // corner, the point saved for a pinned placement.
    return QPointF(card->left(), card->bottom());
}

OverlayPanelController::HitTarget OverlayPanelController::hitTest(QPointF screenPoint) const
{
    const std::optional<QRectF> card = visibleCardFrame();
    if (!card) return HitTarget::ordinary;
    // Any point off the card counts as the margin catcher while the panel is visible, not only
    // points inside the window.
    return geometry::mouseInRect(screenPoint, *card) ? HitTarget::card : HitTarget::marginCatcher;
}

void OverlayPanelController::updateInputRegion()
{
    if (!panel_) return;
    // The window's own coordinates: its lower-left corner lies the cut inside the whole frame's.
    const QMarginsF cut = windowCut();
    // In the window's own coordinates the whole frame starts at minus the left and bottom cuts, so
    // the region lands where the card is drawn in the clipped window.
    const QRectF card = cardFrameIn(QRectF(-cut.left(), -cut.bottom(), windowWidth, windowHeight));
    panel_->setInputRegion(card);
    panel_->setVisibleOutline(PanelOutline{card, ExplanationView::cornerRadius});
}

void OverlayPanelController::moveProgrammatically(const QRectF& frame)
{
    // Stamped before setFrame, so the move notification this causes falls within kOwnMoveWindow
    // and is not taken as the user's.
    lastProgrammaticMoveAt_ = services_.scheduler.now();
    // The screen is chosen by where the card would be, not by the whole window, whose margins
    // around the card may lie on another screen.
    std::optional<Screen> screen = screenWithLargestOverlap(services_.screens.screens(), cardFrameIn(frame));
    if (!screen) screen = services_.screens.mainScreen();
    // keepWindowOnScreen may clip the frame; the cut it returns is stored so drawing and input
    // shift back by it. With no screen at all, the frame is used unchanged with no cut.
    const OverlayPlacementEngine::WindowOnScreen kept =
        screen ? OverlayPlacementEngine::keepWindowOnScreen(frame, screen->visibleFrame)
               : OverlayPlacementEngine::WindowOnScreen{frame, {}};
    windowCut_ = kept.cut;
    panel_->setFrame(kept.frame);
    updateInputRegion();
    // Invalidated so the root's offset picks up the new cut.
    panel_->content().invalidate();
}

void OverlayPanelController::heightChanged(double height)
{
    // Only the window's input region and placement follow the card's height; the view itself
    // measured it, so evaluating it again would draw the same card.
    currentVisibleHeight_ = height;
    updateInputRegion();
    // Runs after the region update, since the lift is measured from the card at its new height.
    keepCardOnScreen();
}

void OverlayPanelController::keepCardOnScreen()
{
    // Only a visible, downward-growing, unpinned card that the user has not moved since it was
    // shown is lifted.
    if (model_.growthDirection() != PanelGrowthDirection::down || !panel_ || !panel_->isVisible() || model_.isPinned()
        || userMovedSinceShow_)
        return;
    const std::optional<QRectF> card = visibleCardFrame();
    if (!card) return;
    std::optional<Screen> screen = panel_->screen();
    if (!screen) screen = services_.screens.mainScreen();
    if (!screen) return;
    // A growing card keeps the margin every placement keeps from the visible frame's edges.
    const QRectF vf = screen->visibleFrame.adjusted(OverlayPlacementEngine::margin, OverlayPlacementEngine::margin,
                                                    -OverlayPlacementEngine::margin, -OverlayPlacementEngine::margin);
    // In y-up space vf.top() is the lower margin line, and overflow is how far the card's lower
    // edge falls below it. Differences of a point or less are ignored.
    const double overflow = vf.top() - card->top();
    if (overflow <= 1) return;
    // The lift is capped by the room above the card, so its upper edge never passes the upper
    // margin. Example: overflow 30 with 10 points of room gives a lift of 10.
    const double lift = std::min(overflow, vf.bottom() - card->bottom());
    const QRectF moved = wholeWindowFrame().translated(0, lift);
    if (anchorContext && anchorContext->selectionRect
        && cardFrameIn(moved).intersects(withClearance(*anchorContext->selectionRect))) {
        // Lifting would cover the selection: the card stops at the visible frame's bottom and
        // scrolls, rather than stand partly off screen.
        model_.maxCardHeight = std::max(minCardHeight, card->bottom() - vf.top());
        return;
    }
    moveProgrammatically(moved);
}

void OverlayPanelController::togglePin()
{
    // Pinning saves the visible card's corner for the current mode; unpinning clears the stored
    // corner. A hidden panel has no corner, so pinning saves nothing.
    model_.isPinned = !model_.isPinned();
    if (model_.isPinned()) {
        if (const std::optional<QPointF> origin = cardTopLeft())
            services_.placements.save(model_.mode(), origin->x(), origin->y());
    } else {
        services_.placements.clear(model_.mode());
    }
}

void OverlayPanelController::handleWindowMoved()
{
    // Assigned on every move: a move more than kOwnMoveWindow after the last programmatic one
    // counts as the user's and stops keepCardOnScreen until the next show, while an own move sets
    // the flag back to false.
    userMovedSinceShow_ = services_.scheduler.now() - lastProgrammaticMoveAt_ > kOwnMoveWindow;
    // A pinned panel follows the drag: each move overwrites the saved corner.
    if (model_.isPinned()) {
        if (const std::optional<QPointF> origin = cardTopLeft())
            services_.placements.save(model_.mode(), origin->x(), origin->y());
    }
}

// MARK: Keys

bool OverlayPanelController::hasTextFocus() const
{
    return panel_ && panel_->isKey() && panel_->content().hasFocus();
}

std::optional<KeyEvent> OverlayPanelController::handleKey(const KeyEvent& event)
{
    if (!panel_ || !event.isKeyDown()) return event;
    // Only Command with no other modifier qualifies; device-dependent bits are ignored in the
    // comparison.
    const bool commandAlone = (event.flags & ~EventFlags::deviceDependent) == EventFlags::maskCommand;
    // Returning the event lets it continue on; returning nullopt consumes it.
    if (!commandAlone || !panel_->isKey()) return event;
    if (event.keyCode == VirtualKey::c) {
        // A text view copies its own selection.
        if (panel_->content().focusedSelection()) return event;
        const std::optional<QString> text = model_.copyableText();
        // Outside the content state there is nothing to copy, and Command-C goes on unhandled.
        if (!text) return event;
        copyToPasteboard(*text);
        return std::nullopt;
    }
    // Command-L focuses the follow-up field only on an answer card outside transcribe mode; the
    // view reacts to the trigger's fresh value.
    if (event.keyCode == VirtualKey::l && model_.mode() != ViewMode::transcribe && model_.state().isContent()) {
        model_.focusInputTrigger.fire();
        return std::nullopt;
    }
    return event;
}

void OverlayPanelController::copyToPasteboard(const QString& text)
{
    // Queued behind every earlier pasteboard operation of the application; not awaited.
    Pasteboard& pasteboard = services_.pasteboard;
    // Storing the returned task in lastCopy_ replaces the previous copy's task; the text is
    // captured by value.
    lastCopy_.emplace(services_.arbiter.run([&pasteboard, text] { return writePasteboard(pasteboard, text); }));
}

// MARK: Lamp, retry, dismissal

void OverlayPanelController::updateLamp()
{
    const RimState rim = model_.rimState();
    // Only the in-progress rim states mark this panel busy; done, idle and error clear the flag.
    services_.lamp.setBusy(id_, rim == RimState::thinking || rim == RimState::streaming || rim == RimState::recording);
}

void OverlayPanelController::retry()
{
    // With no retry handler nothing changes. Otherwise the card is returned to loading, with no
    // error kind and no message, before onRetry starts the new request.
    if (!onRetry) return;
    dismissTimer_.cancel();
    model_.errorKind = ErrorKind::plain;
    model_.loadingMessage = std::nullopt;
    model_.state = ExplanationState::loading();
    // Restarts the clock that telemetry measures from.
    requestStartedAt_ = services_.scheduler.now();
    updateLamp();
    onRetry();
}

void OverlayPanelController::dismiss()
{
    services_.lamp.setBusy(id_, false);
    dismissTimer_.cancel();
    // Dismissal ends any wait for a screen, so a screen that appears later does not show the
    // panel.
    awaitingScreen_ = false;
    // With Reduce Motion on, or with the panel hidden, the panel is ordered out and the model
    // reset at once.
    if (panel_ && panel_->isVisible() && !services_.motion.reduceMotion()) {
        // The fade keeps this controller until it has ordered the panel out, even when the
        // session that owned it is gone by then.
        fadeKeepsAlive_ = shared_from_this();
        panel_->fadeAlpha(0, dismissFade, services_.scheduler, [this] {
            // Moving the keep-alive into a local releases it when this callback returns, after the
            // order-out and the reset.
            const std::shared_ptr<OverlayPanelController> keep = std::move(fadeKeepsAlive_);
            panel_->orderOut();
            // Alpha is restored so the next show starts opaque.
            panel_->setAlpha(1);
            model_.reset();
        });
        return;
    }
    if (panel_) panel_->orderOut();
    model_.reset();
}

// MARK: The flows' operations

void OverlayPanelController::showLoading(std::optional<QString> message, ViewMode mode)
{
    // A pending auto-dismiss belongs to the error shown before; it must not close this request.
    dismissTimer_.cancel();
    // Each request starts from the empty card. reset leaves isPinned alone, but present clears it
    // when it places a hidden panel; a visible panel keeps its place.
    model_.reset();
    model_.mode = mode;
    model_.state = ExplanationState::loading();
    model_.loadingMessage = std::move(message);
    requestStartedAt_ = services_.scheduler.now();
    followupScrollPending_ = false;
    present();
    updateLamp();
}

void OverlayPanelController::showRecording(std::optional<QString> message, ViewMode mode)
{
    dismissTimer_.cancel();
    model_.reset();
    model_.mode = mode;
    model_.state = ExplanationState::loading();
    model_.loadingMessage = std::move(message);
    model_.isRecording = true;
    // No clock runs while recording; showProcessing starts it when the recording ends.
    requestStartedAt_.reset();
    followupScrollPending_ = false;
    present();
    updateLamp();
}

void OverlayPanelController::showProcessing(std::optional<QString> message)
{
    // Keeps the mode and the rest of the card; only the recording fields are zeroed.
    model_.state = ExplanationState::loading();
    model_.loadingMessage = std::move(message);
    model_.recordingElapsed = 0;
    model_.recordingMaxDuration = 0;
    model_.audioLevel = 0.0f;
    model_.audioBands = std::vector<float>{};
    model_.isRecording = false;
    requestStartedAt_ = services_.scheduler.now();
    updateLamp();
}

void OverlayPanelController::showTranscript(const QString& text)
{
    model_.mode = ViewMode::transcribe;
    model_.isRecording = false;
    model_.isStreaming = false;
    // The streaming and recording flags are cleared first, so updateLamp sees the done rim.
    model_.state = ExplanationState::content(text);
    updateLamp();
}

void OverlayPanelController::updateContent(const QString& text, bool isStreaming)
{
    model_.state = ExplanationState::content(text);
    model_.isStreaming = isStreaming;
    // chunkTick counts streamed chunks; a final, non-streaming update leaves it unchanged.
    if (isStreaming) model_.chunkTick = model_.chunkTick() + 1;
    updateLamp();
}

void OverlayPanelController::finishContent()
{
    model_.isStreaming = false;
    recordTelemetry();
    updateLamp();
    // An answer card may take key focus so Command-C and Command-L reach it; transcribe cards and
    // suppressKeyGrab never take it, and onRequestKeyFocus may refuse.
    if (model_.mode() != ViewMode::transcribe && !suppressKeyGrab) {
        const bool mayTake = !onRequestKeyFocus || onRequestKeyFocus();
        if (mayTake && panel_) panel_->makeKey();
    }
    // Called last, after telemetry and the lamp are updated.
    if (onContentFinalized) onContentFinalized();
}

void OverlayPanelController::recordTelemetry()
{
    // Telemetry is written at most once per request (reset clears it), and only when a start time
    // exists and the card holds an answer.
    if (model_.telemetry() || !requestStartedAt_ || !model_.state().isContent()) return;
    const double seconds = (services_.scheduler.now() - *requestStartedAt_).count();
    const int words = countWords(model_.state().text);
    // Example: 2.34 s and 57 words gives "T+2.3s · 57 words".
    model_.telemetry = QString::asprintf("T+%.1fs \u00b7 %d words", seconds, words);
}

void OverlayPanelController::updateDetail(const QString& text, bool isStreaming)
{
    model_.detailedText = text;
    // The detail shares isStreaming and chunkTick with the answer and the follow-up.
    model_.isStreaming = isStreaming;
    if (isStreaming) model_.chunkTick = model_.chunkTick() + 1;
}

void OverlayPanelController::beginFollowup()
{
    model_.isLoadingFollowup = true;
    model_.followupResponse = std::nullopt;
    model_.followupError = std::nullopt;
    // Makes the first follow-up chunk scroll the card to it (see updateFollowup).
    followupScrollPending_ = true;
    updateLamp();
}

void OverlayPanelController::updateFollowup(const QString& text, bool isStreaming)
{
    model_.followupResponse = text;
    model_.isStreaming = isStreaming;
    if (isStreaming) model_.chunkTick = model_.chunkTick() + 1;
    // Fires only once per follow-up, on its first chunk.
    if (followupScrollPending_) {
        followupScrollPending_ = false;
        model_.scrollTrigger.fire();
    }
}

void OverlayPanelController::finishFollowup()
{
    model_.isLoadingFollowup = false;
    model_.isStreaming = false;
    // The input is cleared only on success; a follow-up error keeps the typed question.
    model_.followupInput = QString();
    updateLamp();
}

void OverlayPanelController::showFollowupError(const QString& message)
{
    model_.isLoadingFollowup = false;
    model_.isStreaming = false;
    followupScrollPending_ = false;
    model_.followupError = message;
    updateLamp();
}

void OverlayPanelController::showError(const QString& message, bool autoDismiss, std::optional<ViewMode> mode,
                                       ErrorKind kind)
{
    if (mode) model_.mode = *mode;
    // A network error offers retry only when a retry handler exists; otherwise it is shown as
    // plain.
    const ErrorKind effective = kind == ErrorKind::network && !onRetry ? ErrorKind::plain : kind;
    model_.errorKind = effective;
    model_.isStreaming = false;
    model_.isRecording = false;
    model_.state = ExplanationState::error(message);
    // A hidden panel is placed for errorPlacementHeight (see present); a visible one only comes to
    // the front.
    present();
    updateLamp();
    // Any earlier auto-dismiss is cancelled, and only plain errors start a new one, so a retryable
    // network error stays until the user acts.
    dismissTimer_.cancel();
    if (autoDismiss && effective == ErrorKind::plain) {
        // The timer holds the controller weakly and calls onDismiss, leaving the close to the
        // owner.
        dismissTimer_ = services_.scheduler.after(autoDismissDelay, [weak = weak_from_this()] {
            auto self = weak.lock();
            if (self && self->onDismiss) self->onDismiss();
        });
    }
}

// MARK: Presentation

void OverlayPanelController::screensChanged()
{
    // awaitingScreen_ is set only by a present that found no screen.
    if (awaitingScreen_ && panel_ && !panel_->isVisible()) present();
}

void OverlayPanelController::present()
{
    if (!panel_) return;
    // A visible panel keeps its place and only comes to the front; placement runs only when the
    // panel is shown.
    if (panel_->isVisible()) {
        panel_->orderFront();
        return;
    }
    userMovedSinceShow_ = false;
    // Each show starts unpinned and unmoved, so keepCardOnScreen may lift the card.
    model_.isPinned = false;
    const std::shared_ptr<const OverlayPanelManager> peers = manager.lock();
    const std::vector<QRectF> avoid = peers ? peers->avoidRects() : std::vector<QRectF>{};
    // The height to place: a fixed height for errors, otherwise the last reported height but at
    // least minCardHeight.
    const double h0 = model_.state().isError() ? errorPlacementHeight : std::max(currentVisibleHeight_, minCardHeight);
    const ViewMode mode = model_.mode();

    // The engine handles an anchored request outside transcribe mode, or any request while there
    // are areas to avoid; if it finds no place, the fallbacks below run.
    if ((anchorContext && mode != ViewMode::transcribe) || !avoid.empty()) {
        // Without an anchor, one is built from the current mouse location and wall-clock time,
        // with no selection and no window.
        const AnchorContext anchor = anchorContext
            ? *anchorContext
            : AnchorContext{std::nullopt, std::nullopt, services_.screens.mouseLocation(),
                            services_.scheduler.clock().wallNow()};
        const std::vector<QRectF> occupied = peers ? peers->visiblePanelFrames(this) : std::vector<QRectF>{};
        const std::vector<QRectF> own = peers ? peers->ownWindowRects() : std::vector<QRectF>{};
        if (const auto placed = OverlayPlacementEngine::placePanel(services_.screens, h0, anchor, occupied, avoid, own)) {
            logPlacement(placed->basis);
            model_.growthDirection = placed->direction;
            model_.maxCardHeight = placed->fit;
            moveProgrammatically(placed->windowFrame);
            panel_->orderFront();
            awaitingScreen_ = false;
            return;
        }
    }

    const std::vector<Screen> screens = services_.screens.screens();
    // Transcribe mode, with nothing to avoid and no selection, reopens at the stored corner if
    // that point lies on a connected screen.
    if (mode == ViewMode::transcribe && avoid.empty() && !(anchorContext && anchorContext->selectionRect)) {
        if (const std::optional<QPointF> stored = services_.placements.placement(ViewMode::transcribe)) {
            auto on = std::ranges::find_if(screens, [&](const Screen& s) { return geometry::containsPoint(s.frame, *stored); });
            if (on != screens.end()) {
                const QRectF vf = on->visibleFrame;
                // A stored y below vf.top() + minCardHeight rises to that line, and one above
                // vf.bottom() drops to it, so at least minCardHeight fits below the top.
                const double top = std::min(std::max(stored->y(), vf.top() + minCardHeight), vf.bottom());
                model_.growthDirection = PanelGrowthDirection::down;
                // The card may grow down to the frame's lower edge, within the range minCardHeight
                // to kMaxCardHeight.
                model_.maxCardHeight = std::clamp(top - vf.top(), minCardHeight, kMaxCardHeight);
                const double left = std::min(std::max(stored->x(), vf.left()), vf.right() - cardWidth);
                // Converts the card's top-left to the window frame: the window's origin lies
                // leftInset to the left and windowHeight below top + topInset.
                moveProgrammatically(QRectF(left - leftInset, top + topInset - windowHeight, windowWidth, windowHeight));
                panel_->orderFront();
                awaitingScreen_ = false;
                return;
            }
        }
    }

    // The pointer at trigger time when there is an anchor, otherwise the current pointer.
    QPointF p = anchorContext ? anchorContext->mouseAtTrigger : services_.screens.mouseLocation();
    // A pointer the desktop did not see is where it was long ago: without a window to stand for
    // it, the middle of the main screen does.
    if (anchorContext && !anchorContext->pointerSeen && !anchorContext->focusedWindowFrame)
        if (const auto main = services_.screens.mainScreen()) p = main->visibleFrame.center();
    auto on = std::ranges::find_if(screens, [&](const Screen& s) { return geometry::containsPoint(s.frame, p); });
    // A point on no screen falls back to the main screen.
    const std::optional<Screen> screen = on != screens.end() ? std::optional<Screen>(*on) : services_.screens.mainScreen();
    if (!screen) {
        // Shown as soon as a screen appears, while the session is open.
        awaitingScreen_ = true;
        return;
    }
    const QRectF vf = screen->visibleFrame;
    model_.growthDirection = PanelGrowthDirection::down;
    model_.maxCardHeight = kMaxCardHeight;
    double x = p.x() + kMouseOffset;
    // Flips to the pointer's left when 20 + 480 points to its right would pass the frame's right
    // edge.
    if (p.x() + kMouseOffset + cardWidth > vf.right()) x = p.x() - cardWidth - kMouseOffset;
    // Example in y-up space: pointer (1000, 500) and h0 200 give x 1020 and y 280, so the card's
    // upper edge sits 20 points below the pointer; a card that would drop under the frame goes
    // above the pointer instead.
    double y = p.y() - kMouseOffset - h0;
    if (y < vf.top()) y = p.y() + kMouseOffset;
    // A card that would rise past the frame's upper edge is pulled down, 20 points below it.
    if (y + h0 > vf.bottom()) y = vf.bottom() - h0 - kMouseOffset;

    if (peers) {
        const auto others = peers->controllers();
        // Cascades up to 16 steps, each 12 points right and 12 down, until the card clears every
        // other visible card by kCardClearance; after the last step it keeps that position.
        for (int step = 0; step < kCascadeLimit; ++step) {
            const QRectF candidate(x, y, cardWidth, h0);
            const bool blocked = std::ranges::any_of(others, [&](const std::shared_ptr<OverlayPanelController>& c) {
                const std::optional<QRectF> card = c->visibleCardFrame();
                return card && candidate.intersects(withClearance(*card));
            });
            if (!blocked) break;
            x += kCascadeStep;
            y -= kCascadeStep;
        }
    }

    lastProgrammaticMoveAt_ = services_.scheduler.now();
    // Wholly within the visible frame, a margin from its edges.
    const double margin = OverlayPlacementEngine::margin;
    // The final clamp can undo part of the cascade but keeps the card a margin inside the visible
    // frame; when the frame is too small, the upper bound wins.
    y = std::min(std::max(y, vf.top() + margin), vf.bottom() - h0 - margin);
    x = std::min(std::max(x, vf.left() + margin), vf.right() - cardWidth - margin);
    // The same card-to-window conversion as the stored placement, with y + h0 as the card's upper
    // edge.
    moveProgrammatically(QRectF(x - leftInset, y + h0 + topInset - windowHeight, windowWidth, windowHeight));
    panel_->orderFront();
    awaitingScreen_ = false;
}

} // namespace lq
