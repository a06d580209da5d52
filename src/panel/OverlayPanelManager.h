#pragma once
// The single owner of every open answer panel: a session per panel, at most 16 (the oldest
// evictable one goes first), the recording session, the Escape key's choice of the panel to
// close, the other panels' cards for placement, and the panels' user actions forwarded to the
// request flows through callbacks the application sets once.
//
// Created shared; the callbacks it gives each panel hold it and the session weakly and do
// nothing once either is gone, and read the manager's callbacks at the moment they run. Main
// thread only.

#include "panel/AnswerPanel.h"
#include "panel/OverlayPanelController.h"

#include <QRectF>

#include <map>
#include <memory>
#include <vector>

namespace lq {

class OverlayPanelManager final : public AnswerPanelManager,
                                  public std::enable_shared_from_this<OverlayPanelManager> {
public:
    static constexpr int maxPanels = 16;
    /// Escape's key code and the device-independent Option flag.

    /// The manager, with its Escape monitor installed for its whole life.
    static std::shared_ptr<OverlayPanelManager> create(PanelServices services);
    ~OverlayPanelManager() override;
    OverlayPanelManager(const OverlayPanelManager&) = delete;
    OverlayPanelManager& operator=(const OverlayPanelManager&) = delete;

    std::shared_ptr<OverlaySession> createSession(ViewMode mode, std::optional<SelectionContext> selectionContext,
                                                  std::optional<PageContext> pageContext,
                                                  std::optional<AnchorContext> anchor) override;
    void closeSession(const std::shared_ptr<OverlaySession>& session) override;
    bool isOpen(const OverlaySession& session) const override;
    bool hasSessions() const override { return !sessions_.empty(); }
    std::shared_ptr<OverlaySession> recordingSession() const override { return recordingSession_; }
    void setRecordingSession(std::shared_ptr<OverlaySession> session) override;

    /// Closes the sessions newest first, pinned ones and the recording one only when asked;
    /// the number closed.
    int closeAll(bool includingPinned);
    /// The visible cards of every session but the one of `excluding`, in screen coordinates.
    std::vector<QRectF> visiblePanelFrames(const OverlayPanelController* excluding) const;
    /// Every session's controller, oldest first.
    std::vector<std::shared_ptr<OverlayPanelController>> controllers() const;
    /// The rectangles new panels keep clear of; empty without a provider.
    std::vector<QRectF> avoidRects() const;
    /// Our own notices and alerts on screen, kept clear by new panels; empty without a provider.
    std::vector<QRectF> ownWindowRects() const;

    /// The session becomes the newest and its panel comes to the front.
    void touchSession(const std::shared_ptr<OverlaySession>& session);
    /// Only the newest session takes keyboard focus, and never from another panel's text field.
    bool mayTakeKeyFocus(const QString& id) const;
    void evictOldestSession();
    bool isEvictable(const QString& id) const;
    /// Escape closes one panel (Option+Escape all unpinned ones); other keys and flags pass.
    std::optional<KeyEvent> handleEscapeKey(const KeyEvent& event);

    /// The controller a session of this manager was created with.
    static OverlayPanelController& controllerOf(const OverlaySession& session);
    const std::vector<QString>& sessionOrder() const { return sessionOrder_; }
    std::shared_ptr<OverlaySession> session(const QString& id) const;

    std::function<void(const std::shared_ptr<OverlaySession>&)> onFetchDetail;
    std::function<void(const std::shared_ptr<OverlaySession>&, const QString&)> onPaste;
    std::function<void(const std::shared_ptr<OverlaySession>&, const QString&)> onAskFollowup;
    /// The screen rectangles new panels must avoid (the install wizard's window); none: empty.
    std::function<std::vector<QRectF>()> avoidRectsProvider;
    /// The screen rectangles of our notices and alerts now shown; none: empty.
    std::function<std::vector<QRectF>()> ownWindowRectsProvider;

private:
    explicit OverlayPanelManager(PanelServices services);

    PanelServices services_;
    std::map<QString, std::shared_ptr<OverlaySession>> sessions_;
    std::vector<QString> sessionOrder_; // oldest first
    std::shared_ptr<OverlaySession> recordingSession_;
    std::uint64_t escapeMonitor_ = 0;
};

} // namespace lq
