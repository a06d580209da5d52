/*
 * Carries an explain shortcut press to a streamed answer. handleExplainShortcut records the anchor
 * and posts runExplain, which checks accessibility and session readiness, then captures the
 * selection. With a selection, runExplain opens a panel and starts the stream through
 * startAnswerStream; with none it hands over to explainPage. Late capture results, Retry, detail
 * and follow-up requests all act on the same OverlaySession. After each co_await the code checks
 * the LifetimeWatch, and usually whether the manager still has the session open, before touching a
 * panel.
 */
#include "flows/ExplainFlowCoordinator.h"

#include "backend/LumenAPIClient.h"
#include "base/Main.h"
#include "base/Text.h"
#include "base/UrlText.h"
#include "capture/TextCapture.h"
#include "flows/PressAnchor.h"
#include "panel/ExplanationViewModel.h"

namespace lq {

namespace {

constexpr qsizetype kPreviewCharacters = 40;
// For example, a page of 20 characters after trimming is not usable, while one of 21 is.
constexpr qsizetype kMinimumPageCharacters = 21;
const QString kContextLost = QStringLiteral("Context lost");

// Opens an explain card with no selection or page context, showing only the message; the card is
// returned so a caller can replace it later.
std::shared_ptr<OverlaySession> showPlainError(AnswerPanelManager& manager, const AnchorContext& anchor,
                                               const QString& message)
{
    std::shared_ptr<OverlaySession> session = manager.createSession(ViewMode::explain, std::nullopt, std::nullopt, anchor);
    session->controller->showError(message, false, ViewMode::explain, ErrorKind::plain);
    return session;
}

} // namespace

QString selectionPreview(const QString& selectedText)
{
    // The preview is cut with GraphemeIndex, so a multi-code-unit character is not split at the
    // 40th place.
    QString preview = text::GraphemeIndex(selectedText).prefix(kPreviewCharacters);
    preview.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return preview;
}

bool isUsablePage(const std::optional<PageContext>& page)
{
    return page && text::characterCount(text::trimmed(page->pageContent)) >= kMinimumPageCharacters;
}

Task<void> applyLateDeepDocument(Task<std::optional<DeepDocumentContext>> task, std::weak_ptr<OverlaySession> session)
{
    const std::optional<DeepDocumentContext> document = co_await task;
    const std::shared_ptr<OverlaySession> live = session.lock();
    // Nothing is merged when the task yields nothing, the session has gone, or it holds no
    // selection context.
    if (!document || !live || !live->selectionContext) co_return;
    // The selection context is replaced by a merged copy, so a later startAnswerStream or Retry
    // sends the deep document too.
    live->selectionContext = live->selectionContext->withDeepDocument(*document);
}

Task<void> applyLateScreenContext(Task<std::optional<VisibleScreenContext>> task, std::weak_ptr<OverlaySession> session)
{
    const std::optional<VisibleScreenContext> screen = co_await task;
    const std::shared_ptr<OverlaySession> live = session.lock();
    // A screen context already present is kept; a late one only fills a gap.
    if (!screen || !live || !live->selectionContext || live->selectionContext->visibleScreenContext) co_return;
    live->selectionContext->visibleScreenContext = *screen;
}

Task<void> askFollowup(QString question, std::shared_ptr<OverlaySession> session, const LumenAPIClient& apiClient)
{
    // An answer still streaming is finished where it stands before the follow-up takes the card.
    supersedeAnswerStream(*session);
    AnswerPanel& panel = *session->controller;
    panel.beginFollowup();
    AnswerStream stream;
    if (session->selectionContext) {
        // The selection wins over the page, and ask mode is passed exactly when the session is an
        // ask session.
        stream = apiClient.streamExplanation(*session->selectionContext, question, false, session->mode == ViewMode::ask);
    } else if (session->pageContext) {
        stream = apiClient.streamPageAnswer(*session->pageContext, question);
    } else {
        panel.showFollowupError(kContextLost);
        co_return;
    }
    Task<void> streaming = runAnswerStream(std::move(stream), session, followupCallbacks(session));
    co_await streaming;
}

ExplainFlowCoordinator::ExplainFlowCoordinator(LumenServices services, FlowEnvironment environment)
    : services(services), environment_(std::move(environment))
{
}

ExplainFlowCoordinator::~ExplainFlowCoordinator() = default;

void ExplainFlowCoordinator::handleExplainShortcut(std::optional<std::int32_t> targetPID)
{
    // The anchor is taken when the press is handled, before posting, so pointer moves during the
    // later checks do not move the card.
    const AnchorContext anchor{std::nullopt, std::nullopt, environment_.mouseLocation(), environment_.now()};
    // Without a seesPointer hook the pointer counts as seen.
    const bool pointerSeen = !environment_.seesPointer || environment_.seesPointer();
    lifetime_.post([this, targetPID, anchor, pointerSeen] {
        runExplain(targetPID, anchor, pointerSeen);
    });
}

Task<void> ExplainFlowCoordinator::runExplain(std::optional<std::int32_t> targetPID, AnchorContext anchor, bool pointerSeen)
{
    // The coordinator may be destroyed while a wait is suspended, so alive is checked after every
    // co_await.
    const LifetimeWatch alive = lifetime_.watch();
    AnswerPanelManager& manager = services.overlayManager;
    // A card not beside a selection opens at the pointer, or over the front window of the target
    // where the desktop did not see the pointer.
    const auto frontAnchor = [&] {
        return anchorForUnseenPointer(anchor, pointerSeen, targetPID, environment_.frontWindowFrame);
    };
    if (!environment_.isAccessibilityTrusted()) {
        const AnchorContext errorAnchor = co_await frontAnchor();
        if (!alive.isAlive()) co_return;
        showPlainError(manager, errorAnchor, accessibilityRequiredMessage());
        // The settings are opened after the error card is shown, and the press ends there.
        environment_.openAccessibilitySettings();
        co_return;
    }
    if (!environment_.isSessionReady()) {
        const AnchorContext errorAnchor = co_await frontAnchor();
        if (!alive.isAlive()) co_return;
        const std::shared_ptr<OverlaySession> card = showPlainError(manager, errorAnchor, sessionNotReadyMessage(environment_));
        // The card is kept so explainOnceReady can close it and make the press again once the
        // session is ready.
        explainOnceReady(card, targetPID, anchor, pointerSeen);
        if (environment_.askToUnlockKeyring) environment_.askToUnlockKeyring();
        co_return;
    }

    Task<SelectionCaptureOutcome> capturing = services.textCaptureService.captureSelection(targetPID);
    const SelectionCaptureOutcome outcome = co_await capturing;
    if (!alive.isAlive()) co_return;
    // A missing or whitespace-only selection takes the page road, passing on the name of an
    // application that did not answer, if any.
    if (!outcome.fastContext || text::trimmed(outcome.fastContext->selectedText).isEmpty()) {
        const AnchorContext pageAnchor = co_await frontAnchor();
        if (!alive.isAlive()) co_return;
        Task<void> page = explainPage(targetPID, pageAnchor, outcome.unansweredApplication);
        co_await page;
        co_return;
    }
    const SelectionContext& fast = *outcome.fastContext;

    AnchorContext panelAnchor = anchor;
    panelAnchor.selectionRect = fast.selectionScreenRect;
    panelAnchor.focusedWindowFrame = fast.windowScreenRect;
    // Without a place of its own the selection is placed by the window it came from (the target's
    // front window when the read named none), also where the desktop did not see the pointer.
    Task<AnchorContext> anchored = anchorForUnseenPointer(panelAnchor, pointerSeen, targetPID, environment_.frontWindowFrame);
    panelAnchor = co_await anchored;
    if (!alive.isAlive()) co_return;
    const std::shared_ptr<OverlaySession> session =
        manager.createSession(ViewMode::explain, fast, std::nullopt, panelAnchor);
    AnswerPanel& panel = *session->controller;
    panel.showLoading(kReadingScreen, ViewMode::explain);
    services.textCaptureService.recordPanelShown(outcome.hotkeyTime);
    panel.viewModel().contextDisplay = ContextDisplayType::selection(selectionPreview(fast.selectedText));
    panel.viewModel().contextURL = withoutUserInfo(fast.url);
    panel.onRetry = scheduleStreamRetry(session);

    // While the settled capture is awaited the card shows kReadingScreen; a card closed meanwhile
    // stops the request.
    if (outcome.settled) {
        Task<SettledSelectionCapture> settling = *outcome.settled;
        const SettledSelectionCapture settled = co_await settling;
        if (!alive.isAlive() || !manager.isOpen(*session)) co_return;
        session->selectionContext = settled.context;
        // The late tasks are started without being awaited. They hold the session weakly, so a
        // closed card does not keep them going.
        if (settled.lateDeepDocument) applyLateDeepDocument(*settled.lateDeepDocument, session);
        if (settled.lateScreenContext) applyLateScreenContext(*settled.lateScreenContext, session);
    }

    panel.showLoading(kExplaining, ViewMode::explain);
    Task<void> streaming = startAnswerStream(session);
    co_await streaming;
}

void ExplainFlowCoordinator::explainOnceReady(const std::shared_ptr<OverlaySession>& card,
                                              std::optional<std::int32_t> targetPID, AnchorContext anchor, bool pointerSeen)
{
    // Without an observer hook the card simply stays, and the press is not repeated.
    if (!environment_.observeSessionReady) return;
    std::weak_ptr<OverlaySession> shown = card;
    sessionWait_ = environment_.observeSessionReady([this, shown, targetPID, anchor, pointerSeen] {
        // The observer may fire while the session is still not ready; those calls are ignored and
        // the wait continues.
        if (!environment_.isSessionReady()) return;
        // The subscription is dropped before anything else, so the press is repeated at most once.
        sessionWait_.reset();
        // A card the user closed meanwhile was an answer to that press: nothing is asked again.
        const std::shared_ptr<OverlaySession> card = shown.lock();
        if (!card || !services.overlayManager.isOpen(*card)) return;
        // The waiting card is closed and a fresh runExplain is posted with the original anchor and
        // pointerSeen.
        services.overlayManager.closeSession(card);
        lifetime_.post([this, targetPID, anchor, pointerSeen] { runExplain(targetPID, anchor, pointerSeen); });
    });
}

QString ExplainFlowCoordinator::didNotAnswer(const QString& application)
{
    // A blank name such as "  " gives "The application did not answer in time."
    const QString name = application.trimmed().isEmpty() ? QStringLiteral("The application") : application.trimmed();
    return name + QStringLiteral(" did not answer in time.");
}

Task<void> ExplainFlowCoordinator::explainPage(std::optional<std::int32_t> targetPID, AnchorContext anchor,
                                               std::optional<QString> unanswered)
{
    const LifetimeWatch alive = lifetime_.watch();
    AnswerPanelManager& manager = services.overlayManager;
    const std::shared_ptr<OverlaySession> session =
        manager.createSession(ViewMode::explain, std::nullopt, std::nullopt, anchor);
    AnswerPanel& panel = *session->controller;
    panel.showLoading(kReadingPage, ViewMode::explain);

    Task<std::optional<PageContext>> capturing = services.textCaptureService.capturePageContext(
        targetPID, kPageScrollIterations, true, kPageScrollBudget, kPageOverlapThreshold);
    const std::optional<PageContext> page = co_await capturing;
    if (!alive.isAlive() || !manager.isOpen(*session)) co_return;
    if (!isUsablePage(page)) {
        // A hung application may have text selected: the user is told it did not answer, not
        // that there was nothing to read.
        panel.showError(unanswered ? didNotAnswer(*unanswered) : kNoContentFound, false, ViewMode::explain,
                        ErrorKind::plain);
        co_return;
    }
    session->pageContext = *page;
    // No later loading text resets the card on this road: the chip stays with the answer.
    panel.viewModel().contextDisplay = ContextDisplayType::page(page->windowTitle);
    panel.viewModel().contextURL = withoutUserInfo(page->url);
    panel.onRetry = scheduleStreamRetry(session);
    Task<void> streaming = startAnswerStream(session);
    co_await streaming;
}

Task<void> ExplainFlowCoordinator::startAnswerStream(std::shared_ptr<OverlaySession> session)
{
    // A Retry can arrive after the card was closed; then nothing is requested.
    if (!services.overlayManager.isOpen(*session)) co_return;
    AnswerStream stream;
    // The context is read now, so a Retry after late context arrived sends the merged one.
    if (session->selectionContext) {
        // A plain explanation: no question, no detail, not ask mode.
        stream = services.apiClient.streamExplanation(*session->selectionContext, std::nullopt, false, false);
    } else if (session->pageContext) {
        // A page session is answered by asking for a summary with kPageQuestion.
        stream = services.apiClient.streamPageAnswer(*session->pageContext, kPageQuestion);
    } else {
        session->controller->showError(kContentNoLongerAvailableMessage, false, ViewMode::explain, ErrorKind::plain);
        co_return;
    }
    Task<void> streaming = runAnswerStream(std::move(stream), session, answerCallbacks(session, ViewMode::explain));
    co_await streaming;
}

std::function<void()> ExplainFlowCoordinator::scheduleStreamRetry(const std::shared_ptr<OverlaySession>& session)
{
    // The closure holds the session weakly and watches the coordinator's lifetime, so a Retry
    // after either is gone does nothing. The stream is started in a posted call, not inside the
    // Retry handler itself.
    return [this, alive = lifetime_.watch(), weakSession = std::weak_ptr<OverlaySession>(session)] {
        const std::shared_ptr<OverlaySession> live = weakSession.lock();
        if (!alive.isAlive() || !live) return;
        alive.post([this, live] {
            startAnswerStream(live);
        });
    };
}

Task<void> ExplainFlowCoordinator::fetchDetail(std::shared_ptr<OverlaySession> session)
{
    // A page answer has no detailed form.
    if (!session->selectionContext || !services.overlayManager.isOpen(*session)) co_return;
    supersedeAnswerStream(*session);
    AnswerPanel& panel = *session->controller;
    // The detail lamp is switched on before the request, so the card shows the wait at once.
    panel.viewModel().isLoadingDetail = true;
    panel.updateLamp();
    // The detail flag is set to true; the question and ask mode are left off.
    AnswerStream stream = services.apiClient.streamExplanation(*session->selectionContext, std::nullopt, true, false);
    Task<void> streaming = runAnswerStream(std::move(stream), session, detailCallbacks(session));
    co_await streaming;
}

AnswerCallbacks ExplainFlowCoordinator::demoStreamCallbacks(std::shared_ptr<bool> received,
                                                            const std::shared_ptr<OverlaySession>& session)
{
    const std::shared_ptr<AnswerPanel> panel = session->controller;
    AnswerCallbacks callbacks;
    // `received` is shared by both callbacks and the caller. A stream that ends without any chunk
    // leaves the card as it was instead of finishing it empty.
    callbacks.onChunk = [received, panel](const QString& text, bool isStreaming) {
        *received = true;
        panel->updateContent(text, isStreaming);
    };
    callbacks.onFinish = [received, panel] {
        if (*received) panel->finishContent();
    };
    return callbacks;
}

} // namespace lq
