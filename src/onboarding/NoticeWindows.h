#pragma once
// The welcome and visibility notices: a card at the top right of the main screen in a
// transparent floating panel that never takes the focus. Each closes on "Got it", on Escape, on a
// press in one of our windows outside its card (its own margin included), or after 15 s; at most
// one of each kind is shown, and a show while one is up does nothing.
//
// Escape is taken only while no other window of ours is key: an Escape meant for an answer panel,
// the wizard or the settings window goes there and the notice stays. Main thread only.

#include "app/Shortcut.h"
#include "app/ShortcutAction.h"
#include "base/Lifetime.h"
#include "base/Scheduler.h"
#include "onboarding/NoticePresenter.h"
#include "platform/FloatingPanel.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lq {

namespace ui {
class ViewHost;
}

class NoticeWindows final : public NoticePresenter {
public:
    enum class Kind { welcome, visibility };

    static constexpr Duration autoDismissDelay{15.0};
    /// The distance of the card's top-right corner from that of the main screen's visible frame.
    static constexpr double screenInset = 20;

    static QSizeF panelSize(Kind kind);
    static QSizeF cardSize(Kind kind);
    /// The panel's origin (AppKit space) on a main screen's visible frame; (0, 0) without one.
    static QPointF panelOrigin(Kind kind, std::optional<QRectF> visibleFrame);
    /// The card in screen coordinates for a panel frame.
    static QRectF cardFrame(const QRectF& panelFrame);

    struct Services {
        FloatingPanels& panels;
        const Screens& screens;
        Scheduler& scheduler;
        /// The shortcut in effect for an action (read when a card is built).
        ShortcutsInEffect shortcutInEffect;
        /// Whether another window of ours (an answer panel, the wizard, settings) is key.
        std::function<bool()> anotherWindowIsKey;
        /// Prepares each panel's view host (design environment); may be empty.
        std::function<void(ui::ViewHost&)> prepareHost;
        /// The desktop gives programs no global shortcuts: the welcome card names the
        /// `lumenquill --trigger` commands instead of keys.
        bool offersTriggerCommands = false;
    };

    explicit NoticeWindows(Services services);
    ~NoticeWindows() override;
    NoticeWindows(const NoticeWindows&) = delete;
    NoticeWindows& operator=(const NoticeWindows&) = delete;

    void showVisibilityNotice() override;
    void showWelcomeNotice(std::function<void()> onDismiss) override;
    std::vector<QRectF> shownCards() const override;
    void dismissWelcomeNotice() { dismiss(welcome_); }
    void dismissVisibilityNotice() { dismiss(visibility_); }

    /// The shown notice's panel, none while it is hidden.
    FloatingPanel* panel(Kind kind) const;

    /// The notices' local key monitor: Escape closes and is swallowed unless another window of
    /// ours is key; every other key passes on.
    static std::optional<KeyEvent> handleNoticeKey(const KeyEvent& event, bool anotherWindowIsKey,
                                                   const std::function<void()>& dismiss);
    /// The notices' local mouse-down monitor: a press outside the card closes the notice; the
    /// press passes on either way.
    static bool handleNoticeMouseDown(QPointF screenLocation, const FloatingPanel* panel,
                                      const std::function<void()>& dismiss);

private:
    struct Notice {
        Kind kind;
        std::unique_ptr<FloatingPanel> panel;
        ScopedTimer timer;
        std::optional<std::uint64_t> keyMonitor;
        std::optional<std::uint64_t> mouseMonitor;
        std::function<void()> onDismiss;
    };
    void show(Notice& notice);
    void dismiss(Notice& notice);

    Services services_;
    Notice welcome_{Kind::welcome, {}, {}, {}, {}, {}};
    Notice visibility_{Kind::visibility, {}, {}, {}, {}, {}};
    /// Panels ordered out and released one main-loop turn later.
    std::vector<std::unique_ptr<FloatingPanel>> closing_;
    Lifetime lifetime_;
};

} // namespace lq
