#pragma once
// The one notice slot of the shortcut manager: a conflict notice or a dominance toast in a
// floating panel at the top right of the main screen, shown without focus or activation and
// closed by itself (15 s with a suggested alternative, 10 s without, 4 s for the toast). A
// conflict notice requested while any notice is up is dropped.
//
// An alternative that another action already holds is not offered: one click would bind two
// actions to the same keys.
//
// Main thread only. The facilities and the configuration must outlive the center.

#include "app/ShortcutManager.h"
#include "base/Scheduler.h"

#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lq {

class FloatingPanel;
class FloatingPanels;
class Screens;
class ShortcutConfiguration;

namespace ui {
class ViewHost;
}

struct ShortcutNoticeServices {
    FloatingPanels& panels;
    Screens& screens;
    Scheduler& scheduler;
    ShortcutConfiguration& configuration;
    /// Readies each notice's view host (colour scheme, display scale, settings readers).
    std::function<void(ui::ViewHost&)> prepareHost;
};

class ShortcutNoticeCenter final : public ShortcutNotices {
public:
    static constexpr Duration kWithSuggestion{15.0};
    static constexpr Duration kWithoutSuggestion{10.0};
    static constexpr Duration kToast{4.0};
    static constexpr QSizeF kConflictSize{440, 350};
    static constexpr QSizeF kToastSize{440, 262};
    /// The rounding of what a desktop without a compositor shows of a notice.
    static constexpr double kNoticeCornerRadius = 16;

    explicit ShortcutNoticeCenter(ShortcutNoticeServices services);
    ~ShortcutNoticeCenter() override;

    void showConflictPanel(const std::vector<MenuShortcutConflict>& conflicts, const QString& bundleIdentifier,
                           std::function<void()> onChangeShortcut) override;
    void showDominanceToast(const QString& actionName, const Shortcut& shortcut) override;

    /// Closes whatever notice is up; records nothing.
    void dismissNotice();
    /// Records every shown conflict as dismissed for `bundleIdentifier`, then closes the notice.
    void keepDominant(const QString& bundleIdentifier);
    /// Rebinds the action that holds the conflict's shortcut to the alternative (when one still
    /// does and the alternative is free), then closes the notice.
    void applySuggestion(const std::optional<ShortcutSuggestion>& suggestion);

    FloatingPanel* noticePanel() const { return noticePanel_.get(); }
    const std::vector<MenuShortcutConflict>& shownConflicts() const { return shownConflicts_; }

private:
    void present(std::unique_ptr<FloatingPanel> panel, QSizeF size, double topInset, Duration lifetime);

    ShortcutNoticeServices s_;
    std::unique_ptr<FloatingPanel> noticePanel_;
    ScopedTimer noticeTimer_;
    std::vector<MenuShortcutConflict> shownConflicts_;
    // A notice closed from one of its own buttons is still delivering that click: it is dropped
    // on the next turn.
    std::vector<std::unique_ptr<FloatingPanel>> closed_;
    ScopedTimer dropClosed_;
};

} // namespace lq
