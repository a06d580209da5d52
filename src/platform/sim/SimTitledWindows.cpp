/*
 * Implements windows that exist only in memory. Each window adds itself to its owner's list when
 * built and removes itself when destroyed, so the list holds only live windows, oldest first.
 * Visibility is a shared flag that the view host's root closure reads. Showing or closing a window
 * flips the flag and invalidates the host, so a hidden window renders an empty view. Key state is
 * exclusive across the owner's windows.
 */
#include "platform/sim/SimTitledWindows.h"

#include "ui/ViewHost.h"

#include <algorithm>

namespace lq {

// The root closure captures its own copy of the visible_ pointer rather than this; visible_ is
// declared before host_, so it exists when the closure is built.
SimTitledWindow::SimTitledWindow(SimTitledWindows& owner, QString title, QSizeF contentSize, std::function<ui::View()> root)
    : owner_(owner), title_(std::move(title)), contentSize_(contentSize),
      // A hidden window shows nothing, so its views' disappear handlers run on close.
      host_(std::make_unique<ui::ViewHost>([visible = visible_, root = std::move(root)] { return *visible ? root() : ui::View(); })),
      frame_(QPointF(0, 0), contentSize)
{
    host_->setProposal(ui::ProposedSize(contentSize_));
    owner_.windows_.push_back(this);
}

SimTitledWindow::~SimTitledWindow()
{
    std::erase(owner_.windows_, this);
}

void SimTitledWindow::center()
{
    ++timesCentered;
    const QRectF& screen = owner_.screen_;
    // Example: on the default 1440x900 screen, a 600x400 window goes to left 720 - 300 = 420 and
    // top (900 - 400) / 3 ≈ 166.7, a third of the way down the leftover height.
    frame_.moveTopLeft({screen.center().x() - contentSize_.width() / 2, screen.top() + (screen.height() - contentSize_.height()) / 3});
}

void SimTitledWindow::makeKeyAndOrderFront()
{
    ++timesOrderedFront;
    for (SimTitledWindow* other : owner_.windows_)
        if (other != this) other->key_ = false;
    key_ = true;
    // Only a hidden window needs its root re-evaluated; a visible one just updates.
    if (!*visible_) {
        *visible_ = true;
        host_->invalidate();
    }
    host_->update();
}

void SimTitledWindow::close()
{
    // Closing a hidden window does nothing, so onWillClose runs once per close.
    if (!*visible_) return;
    if (onWillClose) onWillClose();
    *visible_ = false;
    key_ = false;
    host_->invalidate();
    host_->update();
}

bool SimTitledWindow::userResize(QSizeF)
{
    // Every drag is refused, and the size stays as created.
    return false;
}

std::unique_ptr<TitledWindow> SimTitledWindows::createWindow(const QString& title, QSizeF contentSize,
                                                             std::function<ui::View()> root)
{
    ++created;
    return std::make_unique<SimTitledWindow>(*this, title, contentSize, std::move(root));
}

} // namespace lq
