/*
 * Shows one shortcut notice at a time in a floating panel at the top right of the main screen,
 * closing it on a timer or through its buttons. Conflict notices yield to a notice already
 * showing, while the toast replaces it. Button actions call back into this object to record
 * dismissed conflicts or apply a suggested rebinding, and every path ends in dismissNotice.
 */
#include "appviews/ShortcutNoticeCenter.h"

#include "design/PanelOutlineOfView.h"

#include "app/ShortcutConfiguration.h"
#include "appviews/NoticeViews.h"
#include "platform/FloatingPanel.h"
#include "platform/Geometry.h"
#include "platform/Screens.h"
#include "ui/ViewHost.h"

namespace lq {

namespace {

// The notices' views are 360 wide with 40 points of panel on either side; their right edge stays
// 20 points inside the visible frame, their top 64 + 20 below its top edge.
constexpr double kRightInset = 20 + 360 + 40;
// Origin x is maxX − 420; with the view 40 in from the panel's left edge, its right edge lands at
// maxX − 20. For y the origin sits 330 below maxY for conflicts and 242 for toasts.
constexpr double kConflictTopInset = 20 + 246 + 64;
constexpr double kToastTopInset = 20 + 158 + 64;

} // namespace

ShortcutNoticeCenter::ShortcutNoticeCenter(ShortcutNoticeServices services) : s_(std::move(services)) {}

ShortcutNoticeCenter::~ShortcutNoticeCenter() = default;

void ShortcutNoticeCenter::showConflictPanel(const std::vector<MenuShortcutConflict>& conflicts,
                                             const QString& bundleIdentifier, std::function<void()> onChangeShortcut)
{
    // A showing notice wins: a new conflict list is dropped rather than queued.
    if (noticePanel_ || conflicts.empty()) return;
    shownConflicts_ = conflicts;
    std::optional<ShortcutSuggestion> suggestion = suggestAlternativeShortcut(conflicts);
    // The suggestion is dropped when its alternative is already bound to some action, which also
    // hides the "Use" button.
    if (suggestion && s_.configuration.action(suggestion->alternative)) suggestion.reset();

    ConflictNotificationView view{
        .conflicts = conflicts,
        .onKeepLumenquill = [this, bundleIdentifier] { keepDominant(bundleIdentifier); },
        .onChangeShortcut =
            [this, action = std::move(onChangeShortcut)] {
                dismissNotice();
                if (action) action();
            },
        .suggestedAlternative = suggestion ? std::optional<Shortcut>(suggestion->alternative) : std::nullopt,
        .onApplySuggestion = [this, suggestion] { applySuggestion(suggestion); },
        .onDismiss = [this] { dismissNotice(); },
    };
    auto panel = s_.panels.createPanel([view, size = kConflictSize] {
        return ui::View(view).frame(size.width(), size.height());
    });
    // How long the panel stays depends on whether a suggestion is offered.
    present(std::move(panel), kConflictSize, kConflictTopInset, suggestion ? kWithSuggestion : kWithoutSuggestion);
}

void ShortcutNoticeCenter::showDominanceToast(const QString& actionName, const Shortcut& shortcut)
{
    dismissNotice();
    ShortcutDominanceToastView view{actionName, shortcut, [this] { dismissNotice(); }};
    auto panel = s_.panels.createPanel([view, size = kToastSize] {
        return ui::View(view).frame(size.width(), size.height());
    });
    present(std::move(panel), kToastSize, kToastTopInset, kToast);
}

void ShortcutNoticeCenter::present(std::unique_ptr<FloatingPanel> panel, QSizeF size, double topInset,
                                   Duration lifetime)
{
    // prepareHost is optional and runs on the content before the panel is placed.
    if (s_.prepareHost) s_.prepareHost(panel->content());
    QPointF origin(0, 0);
    // With no main screen the panel stays at origin (0, 0).
    if (const std::optional<Screen> main = s_.screens.mainScreen()) {
        origin = {geometry::maxX(main->visibleFrame) - kRightInset, geometry::maxY(main->visibleFrame) - topInset};
    }
    panel->setFrame(QRectF(origin, size));
    outlinePanelByView(*panel, QStringLiteral("notice"), kNoticeCornerRadius);
    panel->orderFront();
    noticePanel_ = std::move(panel);
    noticeTimer_ = s_.scheduler.after(lifetime, [this] { dismissNotice(); });
}

void ShortcutNoticeCenter::dismissNotice()
{
    // Dropping the timer handle first keeps a pending auto-dismiss from acting on a later notice.
    noticeTimer_ = TimerHandle();
    if (noticePanel_) {
        noticePanel_->orderOut();
        // The panel is kept until the next scheduler turn, since dismissNotice often runs from one
        // of the panel's own button actions and must not destroy the view still running it.
        closed_.push_back(std::move(noticePanel_));
        dropClosed_ = s_.scheduler.after(Duration(0), [this] { closed_.clear(); });
    }
    shownConflicts_.clear();
}

void ShortcutNoticeCenter::keepDominant(const QString& bundleIdentifier)
{
    // This loop must run before dismissNotice, which clears shownConflicts_.
    for (const MenuShortcutConflict& conflict : shownConflicts_)
        s_.configuration.dismissConflict(conflict.shortcut, bundleIdentifier);
    dismissNotice();
}

void ShortcutNoticeCenter::applySuggestion(const std::optional<ShortcutSuggestion>& suggestion)
{
    if (suggestion) {
        const std::optional<ShortcutAction> action = s_.configuration.action(suggestion->conflict.shortcut);
        const std::optional<ShortcutAction> holder = s_.configuration.action(suggestion->alternative);
        // Rebinds only when the conflicting shortcut belongs to an action and the alternative is
        // free or already held by that same action; in every case the notice closes.
        if (action && (!holder || holder == action)) {
            ShortcutMap shortcuts = s_.configuration.shortcuts();
            shortcuts[*action] = suggestion->alternative;
            s_.configuration.shortcuts.set(shortcuts);
            s_.configuration.setShortcut(suggestion->alternative, *action);
        }
    }
    dismissNotice();
}

} // namespace lq
