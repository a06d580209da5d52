/*
 * Owns the install wizard's window from creation to close. showInstallWizard makes one window only
 * while none is shown, stores the completion and skip callbacks, hands the root builder inputs
 * wired back to this panel, installs the design environment and scheduler, fits the window onto a
 * screen, registers it with the presence and the dock, and adds a local key monitor for Escape.
 * Completing and skipping both go through closeInstallWizard, then run their own callback once and
 * drop the other. The window's close request and Escape both lead to the skip confirmation model,
 * and the resize and placement helpers keep the frame inside a screen's work area.
 */
#include "wizard/WizardPanel.h"

#include "app/DockIconService.h"
#include "base/ComponentLog.h"
#include "base/Log.h"
#include "base/Main.h"
#include "design/DSEnvironment.h"
#include "design/DSScheduler.h"
#include "onboarding/OnboardingService.h"
#include "onboarding/WizardPresence.h"
#include "panel/OverlayPlacementEngine.h"
#include "platform/FloatingPanel.h"
#include "platform/Screens.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualKeys.h"
#include "platform/WizardWindow.h"
#include "platform/Workspace.h"
#include "ui/ViewHost.h"

#include <algorithm>

namespace lq {
namespace {

constexpr auto wizardPanelLog = &componentLog<"WizardPanel">;

// "none" with no resume screen, the stored name when it has one, and "finishing" when storedName
// gives an empty string.
QString resumeName(std::optional<WizardScreen> resume)
{
    if (!resume) return QStringLiteral("none");
    const QString stored = OnboardingService::storedName(*resume);
    return stored.isEmpty() ? QStringLiteral("finishing") : stored;
}

} // namespace

WizardPanel::WizardPanel(WizardPanelEnvironment environment, RootBuilder root)
    : env_(std::move(environment)), root_(std::move(root)),
      windowDelegate_([this] { presentSkipConfirm(); })
{
}

// Unlike closeInstallWizard, the window is destroyed here at once rather than a main-loop turn
// later.
WizardPanel::~WizardPanel()
{
    if (keyMonitor_) env_.panels.removeLocalKeyMonitor(*keyMonitor_);
    if (!panel_) return;
    panel_->shouldClose = {};
    panel_->orderOut();
    env_.presence.clear();
    env_.dock.endTemporaryShow();
    // The window's views hold this panel and the application's services: they go with the panel,
    // not a main-loop turn later when those may be gone.
    panel_.reset();
}

// For example a 1440×900 screen at the origin and an 800×600 size give an origin of (320, 150).
QRectF WizardPanel::centredFrame(const QRectF& screen, QSizeF size)
{
    return {QPointF(screen.left() + (screen.width() - size.width()) / 2, screen.top() + (screen.height() - size.height()) / 2),
            size};
}

// The visible frame is preferred, the size is shrunk to fit it, the frame is centred on the full
// frame and then clamped into the work area. With a full frame of height 900, a work area starting
// at 25 and height 875, a 900-tall request becomes 875 tall, centres at top 12.5 and is clamped to
// 25.
QRectF WizardPanel::fittedFrame(const Screen& screen, QSizeF size)
{
    const QRectF area = screen.visibleFrame.isEmpty() ? screen.frame : screen.visibleFrame;
    size = size.boundedTo(area.size());
    QRectF frame = centredFrame(screen.frame, size);
    frame.moveLeft(std::clamp(frame.left(), area.left(), area.right() - size.width()));
    frame.moveTop(std::clamp(frame.top(), area.top(), area.bottom() - size.height()));
    return frame;
}

void WizardPanel::showInstallWizard(std::function<void()> onComplete, std::function<void()> onSkipped,
                                    std::optional<WizardScreen> resume)
{
    // Only one window at a time: a second call logs and keeps the first call's callbacks.
    if (panel_) {
        wizardPanelLog().debug(QStringLiteral("Wizard already showing, skipping"));
        return;
    }
    wizardPanelLog().info(QStringLiteral("Creating install wizard panel (resume: %1)").arg(resumeName(resume)));
    onComplete_ = std::move(onComplete);
    onSkipped_ = std::move(onSkipped);

    // Without a resume screen the wizard starts on welcome, and the start is stored before the
    // window exists.
    const WizardScreen start = resume.value_or(WizardScreen::welcome);
    env_.onboarding.setResumeScreen(start);

    // The model is shared by the root view's inputs and this panel, which drops its reference on
    // close.
    auto model = std::make_shared<WizardSkipConfirmModel>();
    skipConfirm_ = model;
    WizardRootInputs inputs;
    inputs.skipConfirm = model;
    // The inputs are copied into the builder and hold this panel as a raw pointer, so the window
    // must not outlive the panel; the destructor resets it for that reason.
    inputs.onComplete = [this] { completeInstallWizard(); };
    inputs.onSkipConfirmed = [this] { skipInstallWizard(); };
    inputs.initialScreen = start;
    inputs.panel = this;
    std::unique_ptr<WizardWindow> window =
        env_.windows.createWindow(kTitle, kInitialSize, [root = root_, inputs] { return root(inputs); });
    window->shouldClose = [this] { return windowDelegate_.windowShouldClose(); };

    ui::ViewHost& host = window->content();
    ui::Environment environment = host.environment();
    if (env_.defaults) installDesignEnvironment(environment, *env_.defaults, env_.motion);
    environment.set<DSSchedulerKey>(env_.scheduler);
    host.setEnvironment(environment);
    host.setScheduler(env_.scheduler);
    // The host observes isPresented, so setting it from this panel reaches the window's views.
    host.observe(model->isPresented);

    // Centred on the main screen's full frame; with no screen it keeps its first origin.
    std::optional<Screen> screen = env_.screens.mainScreen();
    // With no main screen the first listed screen is used; with none at all the window keeps its
    // current origin.
    if (!screen) {
        const std::vector<Screen> all = env_.screens.screens();
        if (!all.empty()) screen = all.front();
    }
    window->setFrame(screen ? fittedFrame(*screen, kInitialSize) : QRectF(window->frame().topLeft(), kInitialSize), false);

    panel_ = std::move(window);
    WizardWindow* shown = panel_.get();
    // The presence gets the frame, a way to bring the wizard forward and makeRoomBeside; it
    // captures the raw window pointer, which stays valid because presence is cleared on close and
    // destruction.
    env_.presence.setShown(WizardPresence::Window{[shown] { return shown->frame(); },
                                                  [this, shown] {
                                                      env_.workspace.activate(env_.workspace.currentProcessIdentifier());
                                                      shown->makeKeyAndOrderFront();
                                                  },
                                                  [this](double width) { makeRoomBeside(width); }});
    // Paired with endTemporaryShow in closeInstallWizard and the destructor.
    env_.dock.beginTemporaryShow();
    env_.workspace.activate(env_.workspace.currentProcessIdentifier());
    panel_->makeKeyAndOrderFront();
    panel_->orderFront();
    // The monitor passes on the event it returns and swallows it on nullopt.
    keyMonitor_ = env_.panels.addLocalKeyMonitor([this](const KeyEvent& event) { return handleWizardKeyDown(event); });
}

void WizardPanel::closeInstallWizard()
{
    if (keyMonitor_) {
        env_.panels.removeLocalKeyMonitor(*keyMonitor_);
        keyMonitor_.reset();
    }
    if (panel_) {
        panel_->shouldClose = {};
        panel_->orderOut();
        // Closing is often asked from inside the window's own views (a button): the window and
        // its views go a turn later, outside that call.
        Main::post([window = std::shared_ptr<WizardWindow>(std::move(panel_))] {});
        env_.presence.clear();
        env_.dock.endTemporaryShow();
    }
    skipConfirm_.reset();
    isFinishing_ = false;
}

void WizardPanel::completeInstallWizard()
{
    closeInstallWizard();
    // The callback is emptied before it runs and the other one is dropped, so a second completion
    // or skip calls nothing.
    auto complete = std::exchange(onComplete_, {});
    onSkipped_ = {};
    if (complete) complete();
}

void WizardPanel::skipInstallWizard()
{
    closeInstallWizard();
    auto skipped = std::exchange(onSkipped_, {});
    onComplete_ = {};
    if (skipped) skipped();
}

void WizardPanel::presentSkipConfirm()
{
    // Nothing is presented while finishing, without a window or model, or when the confirmation is
    // already shown.
    if (isFinishing_ || !panel_ || !skipConfirm_ || skipConfirm_->isPresented()) return;
    skipConfirm_->isPresented.set(true);
}

void WizardPanel::toggleSkipConfirm()
{
    // Escape closes an open confirmation and otherwise presents one under the same guards.
    if (skipConfirm_ && skipConfirm_->isPresented()) skipConfirm_->isPresented.set(false);
    else presentSkipConfirm();
}

void WizardPanel::resizeWizardPanel(double width, double height)
{
    if (!panel_) return;
    const QSizeF size(width, height);
    const QRectF current = panel_->frame();
    const std::vector<Screen> screens = env_.screens.screens();
    std::optional<Screen> screen;
    // The screen holding the frame's top-left corner wins, then the main screen, then the first;
    // with none the new size is centred on the current frame.
    for (const Screen& s : screens)
        if (s.frame.contains(current.topLeft())) {
            screen = s;
            break;
        }
    if (!screen) screen = env_.screens.mainScreen();
    if (!screen && !screens.empty()) screen = screens.front();
    panel_->setFrame(screen ? fittedFrame(*screen, size) : centredFrame(current, size), true);
}

// True when the fitted size differs from the request, meaning the work area would cut the window;
// the screen holding the target frame's centre decides, else the main screen.
bool WizardPanel::isCutToWorkArea(QSizeF size) const
{
    if (!panel_) return false;
    const QRectF frame = panel_->targetFrame();
    for (const Screen& s : env_.screens.screens())
        if (s.frame.contains(frame.center())) return fittedFrame(s, size).size() != size;
    const std::optional<Screen> main = env_.screens.mainScreen();
    return main && fittedFrame(*main, size).size() != size;
}

void WizardPanel::makeRoomBeside(double width)
{
    if (!panel_) return;
    const QRectF frame = panel_->targetFrame();
    std::optional<Screen> screen;
    for (const Screen& s : env_.screens.screens())
        if (s.frame.intersects(frame) && (!screen || s.frame.intersected(frame).width() > screen->frame.intersected(frame).width()))
            screen = s;
    if (!screen) return;
    const QRectF area = screen->visibleFrame.isEmpty() ? screen->frame : screen->visibleFrame;
    // A card stands a gap away from what it stands beside, and its margin from the work area's edge.
    const double room = width + OverlayPlacementEngine::gap + OverlayPlacementEngine::margin;
    // Nothing moves when the card fits on either side. With a work area 0–1440, a frame 300–1100
    // and a room of 400, neither side fits, so the frame moves to max(0, 1440 − 400 − 800) = 240.
    if (frame.right() + room <= area.right() || frame.left() - room >= area.left()) return;
    QRectF moved = frame;
    moved.moveLeft(std::max(area.left(), area.right() - room - frame.width()));
    if (moved == frame) return;
    panel_->setFrame(moved, false);
}

std::optional<KeyEvent> WizardPanel::handleWizardKeyDown(const KeyEvent& event)
{
    // Keys other than Escape pass through untouched.
    if (event.keyCode != VirtualKey::escape) return event;
    // During finishing Escape is swallowed and does nothing.
    if (isFinishing_) return std::nullopt;
    // An open answer panel takes Escape through its own monitor; the confirmation stays as it is.
    if (hasOpenAnswerPanels()) return event;
    // The toggle runs later, outside the monitor's call.
    later([](WizardPanel& panel) { panel.toggleSkipConfirm(); });
    return std::nullopt;
}

bool WizardPanel::hasOpenAnswerPanels() const
{
    return env_.hasOpenAnswerPanels && env_.hasOpenAnswerPanels();
}

void WizardPanel::later(std::function<void(WizardPanel&)> work)
{
    // The work is posted through lifetime_ and given this panel when it runs.
    lifetime_.post([this, work = std::move(work)] { work(*this); });
}

} // namespace lq
