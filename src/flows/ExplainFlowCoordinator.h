#pragma once
// A press of the explain shortcut, from the checks to the end of its answer: the selection is
// read, a panel appears beside it ("Reading your screen…"), the capture settles
// ("Explaining..."), and the answer streams in. With nothing selected the page in front is read
// and summarised instead. Late capture results are merged into the live session for its next
// request; the panel's detail and follow-up actions come back here.
//
// A request goes on after each wait only while the panel manager still lists its session: a
// panel the user closed is never brought back. Main thread only.

#include "base/Lifetime.h"
#include "base/Task.h"
#include "context/DeepDocumentContext.h"
#include "context/screen/VisibleScreenContext.h"
#include "flows/AnswerCallbacks.h"
#include "flows/FlowEnvironment.h"
#include "flows/LumenServices.h"
#include "panel/AnchorContext.h"
#include "panel/AnswerPanel.h"
#include "platform/DesktopConventions.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace lq {

class LumenAPIClient;

/// Shown while the flow asks the desktop to grant Accessibility (on Linux it switches it on).
inline QString accessibilityRequiredMessage()
{
    return desktopText(QStringLiteral("Accessibility permission required.\n\nEnable it in System Settings → Privacy & Security → Accessibility."),
                       QStringLiteral("Accessibility permission required.\n\nLumenquill has turned accessibility on for this session; "
                                      "apps opened before may need a restart."));
}
inline const QString kSessionNotReadyMessage = QStringLiteral("Session not ready. Please try again.");
/// kSessionNotReadyMessage, or the session's own reason when it gives one (the locked keyring).
inline QString sessionNotReadyMessage(const FlowEnvironment& environment)
{
    if (environment.sessionNotice)
        if (std::optional<QString> notice = environment.sessionNotice()) return *notice;
    return kSessionNotReadyMessage;
}
inline const QString kContentNoLongerAvailableMessage =
    QStringLiteral("The captured content is no longer available. Please try again.");

/// The context chip's preview of a selection: its first 40 characters, line feeds as spaces.
QString selectionPreview(const QString& selectedText);

/// Whether a captured page has enough text to answer about (21 characters once trimmed).
bool isUsablePage(const std::optional<PageContext>& page);

/// Merges a deep document that missed the settle deadline into the session's selection context.
/// Holds the session weakly and never touches the panel.
Task<void> applyLateDeepDocument(Task<std::optional<DeepDocumentContext>> task, std::weak_ptr<OverlaySession> session);
/// Sets a late screen context on a selection context that has none yet.
Task<void> applyLateScreenContext(Task<std::optional<VisibleScreenContext>> task, std::weak_ptr<OverlaySession> session);

/// A follow-up question typed in the session's panel, answered from the session's context (ask
/// mode exactly when the session is an ask session). `apiClient` outlives the request.
Task<void> askFollowup(QString question, std::shared_ptr<OverlaySession> session, const LumenAPIClient& apiClient);

class ExplainFlowCoordinator {
public:
    static constexpr int kPageScrollIterations = 20;
    static constexpr Duration kPageScrollBudget{10.0};
    static constexpr double kPageOverlapThreshold = 0.25;
    static inline const QString kReadingScreen = QStringLiteral("Reading your screen…");
    static inline const QString kExplaining = QStringLiteral("Explaining...");
    static inline const QString kReadingPage = QStringLiteral("Reading page...");
    static inline const QString kNoContentFound =
        QStringLiteral("No content found. Try selecting text or wait for the page to load.");
    static inline const QString kPageQuestion = QStringLiteral("Summarize what this page is about.");
    /// Said instead of "No content found" when the application did not answer the selection read.
    static QString didNotAnswer(const QString& application);

    ExplainFlowCoordinator(LumenServices services, FlowEnvironment environment);
    ~ExplainFlowCoordinator();
    ExplainFlowCoordinator(const ExplainFlowCoordinator&) = delete;
    ExplainFlowCoordinator& operator=(const ExplainFlowCoordinator&) = delete;

    /// Takes the anchor (mouse location, now) and starts the request; returns at once.
    void handleExplainShortcut(std::optional<std::int32_t> targetPID);
    /// One request, from the checks to the end of its answer stream.
    /// `pointerSeen`: whether the anchor's mouse location was where the pointer was.
    Task<void> runExplain(std::optional<std::int32_t> targetPID, AnchorContext anchor, bool pointerSeen = true);
    /// The road taken when nothing is selected, or nothing could be read from an application that
    /// did not answer in time (`unanswered`: its name).
    Task<void> explainPage(std::optional<std::int32_t> targetPID, AnchorContext anchor,
                           std::optional<QString> unanswered = std::nullopt);
    /// Requests and streams the answer for what the session holds at this moment.
    Task<void> startAnswerStream(std::shared_ptr<OverlaySession> session);
    /// The panel's Retry for an explain session: the session's context is sent again.
    std::function<void()> scheduleStreamRetry(const std::shared_ptr<OverlaySession>& session);
    /// The detailed form of a selection answer, streamed into the card's detail area.
    Task<void> fetchDetail(std::shared_ptr<OverlaySession> session);
    /// The try-it demo's chunk and finish: the card is finished only when a chunk arrived.
    AnswerCallbacks demoStreamCallbacks(std::shared_ptr<bool> received, const std::shared_ptr<OverlaySession>& session);

    LumenServices services;

private:
    /// The card saying the session waits for the keyring goes once the session is ready, and the
    /// press it refused is made again.
    void explainOnceReady(const std::shared_ptr<OverlaySession>& card, std::optional<std::int32_t> targetPID,
                          AnchorContext anchor, bool pointerSeen);

    FlowEnvironment environment_;
    Subscription sessionWait_;
    Lifetime lifetime_;
};

} // namespace lq
