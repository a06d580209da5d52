#pragma once
// The two notice windows others open: the menu-bar visibility notice and the welcome notice.
// Main thread only.

#include <QRectF>

#include <functional>
#include <vector>

namespace lq {

class NoticePresenter {
public:
    virtual ~NoticePresenter() = default;
    /// The notice at the top right of the main screen telling where the status item is.
    virtual void showVisibilityNotice() = 0;
    /// Calls `onDismiss` once when the notice closes; does nothing, keeping nothing of the
    /// handler, while a welcome notice is already shown.
    virtual void showWelcomeNotice(std::function<void()> onDismiss) = 0;
    /// The cards of the notices shown now, in screen coordinates.
    virtual std::vector<QRectF> shownCards() const { return {}; }
};

} // namespace lq
