/*
 * Implements wizard windows without a real window server. Each window registers with its
 * SimWizardWindows and deregisters on destruction. If the owner dies first, it clears every
 * window's back pointer. Key changes all go through setKeyState, which reports only real
 * transitions via keyChanged. Typed keys pass the owner's floating panels' local monitors before
 * reaching the views.
 */
#include "platform/sim/SimWizardWindows.h"

#include "ui/ViewHost.h"
#include "ui/WindowKeySource.h"

#include <algorithm>

namespace lq {

SimWizardWindow::SimWizardWindow(SimWizardWindows& owner, QString title, QSizeF contentSize, std::function<ui::View()> root)
    : WizardWindow(owner.scheduler_), owner_(&owner), title_(std::move(title)),
      host_(std::make_unique<ui::ViewHost>(std::move(root))), frame_(QPointF(0, 0), contentSize)
{
    // Views learn the window's key state through the environment, so the key source is installed
    // before anything lays out.
    ui::Environment environment = host_->environment();
    environment.set<ui::HostWindowKey>(keySource());
    host_->setEnvironment(environment);
    host_->setProposal(ui::ProposedSize(contentSize));
    owner_->windows_.push_back(this);
}

SimWizardWindow::~SimWizardWindow()
{
    // A null owner means the window server is already gone along with its list.
    if (owner_) std::erase(owner_->windows_, this);
}

void SimWizardWindow::makeKeyAndOrderFront()
{
    orderFront();
    setKeyState(true);
}

void SimWizardWindow::orderFront()
{
    ++timesOrderedFront;
    visible_ = true;
    host_->update();
}

void SimWizardWindow::orderOut()
{
    visible_ = false;
    setKeyState(false);
}

void SimWizardWindow::resignKey()
{
    setKeyState(false);
}

void SimWizardWindow::setKeyState(bool key)
{
    // Repeating the current state is a no-op, so keyChanged fires once per transition.
    if (key == key_) return;
    key_ = key;
    keyChanged(key);
}

void SimWizardWindow::applyFrame(const QRectF& frame)
{
    const bool resized = frame.size() != frame_.size();
    frame_ = frame;
    // Only a size change reproposes the layout; a pure move leaves the views alone.
    if (resized) host_->setProposal(ui::ProposedSize(frame.size()));
}

void SimWizardWindow::clickCloseButton()
{
    ++closeAttempts;
    // Both close paths count the attempt and defer to userAttemptedClose; neither hides the window
    // itself.
    userAttemptedClose();
}

void SimWizardWindow::windowManagerClose()
{
    ++closeAttempts;
    userAttemptedClose();
}

bool SimWizardWindow::drag(QPointF from, QPointF delta)
{
    if (!visible_) return false;
    // A press on a control becomes a click and the window stays put, returning false.
    if (host_->hasControlAt(from)) {
        host_->click(from);
        return false;
    }
    const QRectF moved = frame_.translated(delta);
    applyFrame(moved);
    userMoved(moved);
    return true;
}

std::optional<KeyEvent> SimWizardWindow::pressKey(const KeyEvent& key, const std::optional<ui::KeyEvent>& viewKey)
{
    if (!visible_ || !key_) return std::nullopt;
    // Without an owner, no monitors run and the key passes through unchanged.
    std::optional<KeyEvent> left = owner_ ? owner_->panels_.dispatchLocalKey(key) : std::optional<KeyEvent>(key);
    if (left && viewKey) host_->key(*viewKey);
    return left;
}

SimWizardWindows::~SimWizardWindows()
{
    // Windows can outlive the server, so they are told it is gone instead of being touched later.
    for (SimWizardWindow* window : windows_) window->owner_ = nullptr;
}

std::unique_ptr<WizardWindow> SimWizardWindows::createWindow(const QString& title, QSizeF contentSize,
                                                             std::function<ui::View()> root)
{
    ++created;
    return std::make_unique<SimWizardWindow>(*this, title, contentSize, std::move(root));
}

} // namespace lq
