/*
 * Shows and closes the welcome and visibility notices. show() builds a floating panel around the
 * card view, places it at the main screen's top right, and registers a key monitor, a mouse-down
 * monitor and the 15 s timer, each calling one dismiss for that kind. dismiss() undoes these,
 * hands the panel to closing_ for release a main-loop turn later, and runs the welcome handler at
 * most once. The static helpers give sizes, origin and card frame, so the monitors can test
 * presses against the card.
 */
#include "onboarding/NoticeWindows.h"

#include "design/PanelOutlineOfView.h"

#include "base/Main.h"
#include "onboarding/HelpNoticeViews.h"
#include "platform/VirtualKeys.h"
#include "ui/ViewHost.h"

namespace lq {

QSizeF NoticeWindows::cardSize(Kind kind)
{
    return kind == Kind::welcome ? QSizeF(320, 240) : QSizeF(320, 260);
}

QSizeF NoticeWindows::panelSize(Kind kind)
{
    const QSizeF card = cardSize(kind);
    // The margins surround the card: a 320 × 260 visibility card gives a panel 320 + 2 ×
    // sideMargin wide.
    return {card.width() + 2 * NoticeHostingView::sideMargin,
            card.height() + NoticeHostingView::topMargin + NoticeHostingView::bottomMargin};
}

QPointF NoticeWindows::panelOrigin(Kind kind, std::optional<QRectF> visibleFrame)
{
    // Without a main screen the panel sits at the origin.
    if (!visibleFrame) return {0, 0};
    const QSizeF card = cardSize(kind);
    // Measured from the visible frame's right and maximum-y edges, so the card's top-right corner
    // lands screenInset inside the frame's and the panel's margins lie outside that point.
    return {visibleFrame->right() - screenInset - card.width() - NoticeHostingView::sideMargin,
            visibleFrame->bottom() - screenInset - card.height() - NoticeHostingView::bottomMargin};
}

QRectF NoticeWindows::cardFrame(const QRectF& panelFrame)
{
    // AppKit space: the frame's minimum y is its bottom edge, under the 64-point margin.
    return NoticeHostingView::cardRect(panelFrame.size(), false).translated(panelFrame.topLeft());
}

std::optional<KeyEvent> NoticeWindows::handleNoticeKey(const KeyEvent& event, bool anotherWindowIsKey,
                                                        const std::function<void()>& dismiss)
{
    // Only key-down counts, so the Escape key-up still passes on.
    if (event.isKeyDown() && event.keyCode == VirtualKey::escape && !anotherWindowIsKey) {
        dismiss();
        // Returning no event swallows the Escape.
        return std::nullopt;
    }
    return event;
}

bool NoticeWindows::handleNoticeMouseDown(QPointF screenLocation, const FloatingPanel* panel,
                                          const std::function<void()>& dismiss)
{
    // A null panel, as after a dismiss, closes nothing; true lets the press go on to its window
    // either way.
    if (panel && !cardFrame(panel->frame()).contains(screenLocation)) dismiss();
    return true;
}

NoticeWindows::NoticeWindows(Services services)
    : services_(std::move(services))
{
}

NoticeWindows::~NoticeWindows()
{
    // Closing without the welcome handler: the notices go with the application.
    welcome_.onDismiss = nullptr;
    dismiss(welcome_);
    dismiss(visibility_);
    // Releases any panels still waiting for their posted clear.
    closing_.clear();
}

FloatingPanel* NoticeWindows::panel(Kind kind) const
{
    return (kind == Kind::welcome ? welcome_ : visibility_).panel.get();
}

std::vector<QRectF> NoticeWindows::shownCards() const
{
    std::vector<QRectF> cards;
    for (const Kind kind : {Kind::welcome, Kind::visibility})
        if (const FloatingPanel* shown = panel(kind); shown && shown->isVisible()) cards.push_back(cardFrame(shown->frame()));
    return cards;
}

void NoticeWindows::showWelcomeNotice(std::function<void()> onDismiss)
{
    // A second show keeps the first notice and its handler.
    if (welcome_.panel) return;
    welcome_.onDismiss = std::move(onDismiss);
    show(welcome_);
}

void NoticeWindows::showVisibilityNotice()
{
    // Same rule as the welcome notice: a second show does nothing.
    if (visibility_.panel) return;
    show(visibility_);
}

void NoticeWindows::show(Notice& notice)
{
    const Kind kind = notice.kind;
    const LifetimeWatch alive = lifetime_.watch();
    // Looks the notice up by kind at call time instead of holding the reference, and runs through
    // the lifetime watch.
    const auto dismissThis = alive.guard([this, kind] { dismiss(kind == Kind::welcome ? welcome_ : visibility_); });
    // Shortcuts are read once per show; a change later reaches only the next notice.
    const NoticeShortcuts shortcuts = NoticeShortcuts::read(services_.shortcutInEffect);
    notice.panel = services_.panels.createPanel([kind, shortcuts, dismissThis, triggers = services_.offersTriggerCommands]() -> ui::View {
        ui::View card = kind == Kind::welcome ? ui::View(WelcomeHelpView{shortcuts, dismissThis, triggers})
                                              : ui::View(VisibilityHelpView{shortcuts, dismissThis});
        return ui::View(NoticeHostingView{card});
    });
    FloatingPanel& panel = *notice.panel;
    if (services_.prepareHost) services_.prepareHost(panel.content());
    // The whole window takes the mouse: presses in the margin land on the margin catcher.
    panel.setInputRegion(std::nullopt);
    const std::optional<Screen> main = services_.screens.mainScreen();
    const QPointF origin = panelOrigin(kind, main ? std::optional(main->visibleFrame) : std::nullopt);
    panel.setFrame(QRectF(origin, panelSize(kind)));
    outlinePanelByView(panel, QStringLiteral("noticeSurface"), NoticeHostingView::cornerRadius);
    panel.orderFront();

    notice.keyMonitor = services_.panels.addLocalKeyMonitor(
        [dismissThis, anotherKey = services_.anotherWindowIsKey](const KeyEvent& event) {
            return handleNoticeKey(event, anotherKey && anotherKey(), dismissThis);
        });
    notice.mouseMonitor = services_.panels.addLocalMouseDownMonitor([this, alive, kind, dismissThis](QPointF location) {
        // Once the service is gone the press simply passes on.
        return !alive || handleNoticeMouseDown(location, this->panel(kind), dismissThis);
    });
    // The auto-dismiss timer; dismiss() cancels it first, so a manual close never lets it fire
    // later.
    notice.timer = services_.scheduler.after(autoDismissDelay, dismissThis);
}

void NoticeWindows::dismiss(Notice& notice)
{
    notice.timer.cancel();
    // Exchanging the id clears it, so a second dismiss removes no monitor twice.
    if (notice.keyMonitor) services_.panels.removeLocalKeyMonitor(*std::exchange(notice.keyMonitor, std::nullopt));
    if (notice.mouseMonitor)
        services_.panels.removeLocalMouseDownMonitor(*std::exchange(notice.mouseMonitor, std::nullopt));
    if (notice.panel) {
        notice.panel->orderOut();
        // The press or key that closed the notice may still be on its way through the panel's
        // window: the panel itself goes one main-loop turn later.
        closing_.push_back(std::move(notice.panel));
        lifetime_.post([this] { closing_.clear(); });
    }
    // The handler is cleared before it runs, so a handler that dismisses or shows again cannot
    // make it run twice.
    if (std::function<void()> handler = std::exchange(notice.onDismiss, nullptr)) handler();
}

} // namespace lq
