/*
 * Keeps the open answer panels as sessions keyed by a generated id, with `sessionOrder_` running
 * from least to most recently created or touched. `createSession` builds a controller and wires
 * its callbacks back to the manager. When `maxPanels` sessions are already open, it first evicts
 * one. `closeSession` is the one way a session leaves: it cancels the stream, dismisses the panel,
 * drops the session from both the map and the order, and clears the recording session when it is
 * that one. A local key monitor added in `create` and removed in the destructor sends Escape to
 * `handleEscapeKey`.
 */
#include "panel/OverlayPanelManager.h"

#include "base/Uuid.h"
#include "platform/FloatingPanel.h"
#include "platform/Geometry.h"
#include "platform/KeyboardEvents.h"
#include "platform/Screens.h"
#include "platform/VirtualKeys.h"

#include <algorithm>

namespace lq {

std::shared_ptr<OverlayPanelManager> OverlayPanelManager::create(PanelServices services)
{
    std::shared_ptr<OverlayPanelManager> manager(new OverlayPanelManager(std::move(services)));
    // The monitor is added after construction because `weak_from_this` and the weak capture need
    // an owning `shared_ptr`. Once the manager is gone, the monitor returns each event unchanged.
    manager->escapeMonitor_ = manager->services_.panels.addLocalKeyMonitor(
        [weak = std::weak_ptr<OverlayPanelManager>(manager)](const KeyEvent& event) -> std::optional<KeyEvent> {
            // `handleEscapeKey` returns `std::nullopt` after it closed a panel, and the event
            // itself otherwise.
            if (auto self = weak.lock()) return self->handleEscapeKey(event);
            return event;
        });
    return manager;
}

OverlayPanelManager::OverlayPanelManager(PanelServices services) : services_(std::move(services)) {}

OverlayPanelManager::~OverlayPanelManager()
{
    services_.panels.removeLocalKeyMonitor(escapeMonitor_);
}

OverlayPanelController& OverlayPanelManager::controllerOf(const OverlaySession& session)
{
    // Every session of this manager is made with an OverlayPanelController.
    return static_cast<OverlayPanelController&>(*session.controller);
}

std::shared_ptr<OverlaySession> OverlayPanelManager::session(const QString& id) const
{
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<OverlaySession> OverlayPanelManager::createSession(ViewMode mode,
                                                                   std::optional<SelectionContext> selectionContext,
                                                                   std::optional<PageContext> pageContext,
                                                                   std::optional<AnchorContext> anchor)
{
    // Eviction runs before the new session exists, so the new panel can never be the one closed;
    // with `maxPanels` open, one closes and the count is back at `maxPanels` after the insert.
    if (std::ssize(sessions_) >= maxPanels) evictOldestSession();

    std::shared_ptr<OverlayPanelController> controller = OverlayPanelController::create(services_);
    controller->anchorContext = std::move(anchor);
    controller->manager = weak_from_this();

    auto session = std::make_shared<OverlaySession>();
    session->id = makeUuidString();
    session->mode = mode;
    session->controller = controller;
    session->selectionContext = std::move(selectionContext);
    session->pageContext = std::move(pageContext);
    session->lastInteractionTime = services_.scheduler.now();

    const std::weak_ptr<OverlayPanelManager> weakManager = weak_from_this();
    const std::weak_ptr<OverlaySession> weakSession = session;
    // Each callback locks both weak pointers, so the controller keeps neither the manager nor its
    // session alive. A callback arriving after either is gone does nothing.
    controller->onFetchDetail = [weakManager, weakSession] {
        auto m = weakManager.lock();
        auto s = weakSession.lock();
        if (m && s && m->onFetchDetail) m->onFetchDetail(s);
    };
    controller->onPaste = [weakManager, weakSession](const QString& text) {
        auto m = weakManager.lock();
        auto s = weakSession.lock();
        if (m && s && m->onPaste) m->onPaste(s, text);
    };
    controller->onAskFollowup = [weakManager, weakSession](const QString& text) {
        auto m = weakManager.lock();
        auto s = weakSession.lock();
        if (m && s && m->onAskFollowup) m->onAskFollowup(s, text);
    };
    controller->onDismiss = [weakManager, weakSession] {
        auto m = weakManager.lock();
        auto s = weakSession.lock();
        if (m && s) m->closeSession(s);
    };
    controller->onBringToFront = [weakManager, weakSession] {
        auto m = weakManager.lock();
        auto s = weakSession.lock();
        if (m && s) m->touchSession(s);
    };
    // Captures only the id: `mayTakeKeyFocus` compares ids against the order, so a closed
    // session's id is refused because it is no longer last.
    controller->onRequestKeyFocus = [weakManager, id = session->id] {
        auto m = weakManager.lock();
        return m && m->mayTakeKeyFocus(id);
    };

    sessions_[session->id] = session;
    // A new session joins the back of the order, counting as the most recent.
    sessionOrder_.push_back(session->id);
    return session;
}

void OverlayPanelManager::closeSession(const std::shared_ptr<OverlaySession>& session)
{
    if (!session) return;
    // The session may be the caller's only reference (a callback of its own panel).
    const std::shared_ptr<OverlaySession> keep = session;
    // The task is cancelled and released before the panel is dismissed, so the session no longer
    // holds it.
    if (keep->streamTask) {
        keep->streamTask->cancel();
        keep->streamTask.reset();
    }
    // Unlike `controllerOf`, the `dynamic_cast` tolerates a null controller and then skips the
    // dismissal.
    if (auto* controller = dynamic_cast<OverlayPanelController*>(keep->controller.get())) controller->dismiss();
    sessions_.erase(keep->id);
    std::erase(sessionOrder_, keep->id);
    // Matched by id. `onRecordingSessionDismissed` fires only when the closed session was the
    // recording one.
    if (recordingSession_ && recordingSession_->id == keep->id) {
        recordingSession_.reset();
        if (onRecordingSessionDismissed) onRecordingSessionDismissed();
    }
}

bool OverlayPanelManager::isOpen(const OverlaySession& session) const
{
    auto it = sessions_.find(session.id);
    // Compares object identity as well as id, so a session object no longer in the map reads as
    // closed.
    return it != sessions_.end() && it->second.get() == &session;
}

void OverlayPanelManager::setRecordingSession(std::shared_ptr<OverlaySession> session)
{
    recordingSession_ = std::move(session);
}

int OverlayPanelManager::closeAll(bool includingPinned)
{
    // Copied because `closeSession` erases from `sessionOrder_` during the loop; the walk goes
    // newest first. Example: three open, one pinned, `includingPinned` false gives 2.
    const std::vector<QString> order = sessionOrder_;
    int closed = 0;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const std::shared_ptr<OverlaySession> s = session(*it);
        if (!s) continue;
        if (!includingPinned) {
            const bool isRecording = recordingSession_ && recordingSession_->id == s->id;
            if (controllerOf(*s).viewModel().isPinned() || isRecording) continue;
        }
        closeSession(s);
        ++closed;
    }
    return closed;
}

std::vector<QRectF> OverlayPanelManager::visiblePanelFrames(const OverlayPanelController* excluding) const
{
    std::vector<QRectF> frames;
    // Walks the map, whose order is not the session order. Hidden panels give no frame.
    for (const auto& [id, s] : sessions_) {
        const OverlayPanelController& c = controllerOf(*s);
        if (&c == excluding) continue;
        if (const std::optional<QRectF> card = c.visibleCardFrame()) frames.push_back(*card);
    }
    return frames;
}

std::vector<std::shared_ptr<OverlayPanelController>> OverlayPanelManager::controllers() const
{
    std::vector<std::shared_ptr<OverlayPanelController>> result;
    for (const QString& id : sessionOrder_)
        if (auto s = session(id)) result.push_back(std::static_pointer_cast<OverlayPanelController>(s->controller));
    return result;
}

std::vector<QRectF> OverlayPanelManager::avoidRects() const
{
    return avoidRectsProvider ? avoidRectsProvider() : std::vector<QRectF>{};
}

std::vector<QRectF> OverlayPanelManager::ownWindowRects() const
{
    return ownWindowRectsProvider ? ownWindowRectsProvider() : std::vector<QRectF>{};
}

void OverlayPanelManager::touchSession(const std::shared_ptr<OverlaySession>& s)
{
    // A closed panel's late became-key notice must not bring its session back into the order.
    if (!s || !isOpen(*s)) return;
    // Refreshes the time, raises the window and moves the id to the back, making it the newest.
    s->lastInteractionTime = services_.scheduler.now();
    if (FloatingPanel* panel = controllerOf(*s).panel()) panel->orderFront();
    std::erase(sessionOrder_, s->id);
    sessionOrder_.push_back(s->id);
}

bool OverlayPanelManager::mayTakeKeyFocus(const QString& id) const
{
    // Only the newest session may take focus, and only while no other panel holds text focus. With
    // order [a, b], a is refused even if nothing has focus.
    if (sessionOrder_.empty() || sessionOrder_.back() != id) return false;
    return std::ranges::none_of(sessions_, [&](const auto& entry) {
        return entry.first != id && controllerOf(*entry.second).hasTextFocus();
    });
}

bool OverlayPanelManager::isEvictable(const QString& id) const
{
    if (recordingSession_ && recordingSession_->id == id) return false;
    const std::shared_ptr<OverlaySession> s = session(id);
    return s && !controllerOf(*s).viewModel().isPinned();
}

void OverlayPanelManager::evictOldestSession()
{
    // First pass: the oldest session that is neither pinned nor recording.
    for (const QString& id : sessionOrder_) {
        if (isEvictable(id)) {
            closeSession(session(id));
            return;
        }
    }
    // Every panel is pinned: the oldest pinned one goes, never the recording one.
    for (const QString& id : sessionOrder_) {
        // If the recording session is the only one, nothing is closed and `createSession` still
        // adds the new session.
        if (recordingSession_ && recordingSession_->id == id) continue;
        if (auto s = session(id)) {
            closeSession(s);
            return;
        }
    }
}

std::optional<KeyEvent> OverlayPanelManager::handleEscapeKey(const KeyEvent& event)
{
    // Anything but an Escape key-down passes through untouched.
    if (event.keyCode != VirtualKey::escape || !event.isKeyDown()) return event;
    // Device-dependent bits are masked off so only the modifiers are compared. Plain Escape closes
    // one panel; the alternate modifier alone closes all that `closeAll(false)` may close.
    const std::uint64_t flags = event.flags & ~EventFlags::deviceDependent;
    if (flags == 0) {
        // Copied so the newest-first searches read a fixed order.
        const std::vector<QString> order = sessionOrder_;
        auto newestWhere = [&](auto&& matches) -> std::shared_ptr<OverlaySession> {
            for (auto it = order.rbegin(); it != order.rend(); ++it)
                if (auto s = session(*it); s && matches(controllerOf(*s))) return s;
            return nullptr;
        };
        const QPointF mouse = services_.screens.mouseLocation();
        // The target is chosen in turn: the newest panel whose card lies under the mouse, then the
        // newest key panel, then the newest unpinned panel.
        std::shared_ptr<OverlaySession> target = newestWhere([&](const OverlayPanelController& c) {
            const std::optional<QRectF> card = c.visibleCardFrame();
            return card && geometry::mouseInRect(mouse, *card);
        });
        if (!target) target = newestWhere([](const OverlayPanelController& c) { return c.panel() && c.panel()->isKey(); });
        // Kept as designed: this pass also finds a hidden panel.
        if (!target)
            target = newestWhere([](OverlayPanelController& c) { return !c.viewModel().isPinned(); });
        // With no panel matched, the key goes on to the rest of the app.
        if (!target) return event;
        closeSession(target);
        return std::nullopt;
    }
    if (flags == EventFlags::maskAlternate) {
        // When every panel is pinned or recording, nothing closes and the key passes on.
        if (closeAll(false) > 0) return std::nullopt;
        return event;
    }
    return event;
}

} // namespace lq
