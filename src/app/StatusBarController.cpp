/*
 * Creates and keeps the status-bar item: its icon with fallbacks, a brief glow on flash, an accent
 * tint while the activity lamp is on, the tooltip, and a menu built from the menu model whose
 * actions all route through perform. The three shortcuts shown are cached copies; setShortcut only
 * stores them, so the shortcut manager must follow with rebuildMenu or updateTooltip for a change
 * to appear. Delayed work captures this and lives in ScopedTimer members owned by the controller.
 */
#include "app/StatusBarController.h"

#include "app/KeyboardEventTap.h"
#include "app/PermissionManager.h"
#include "base/ComponentLog.h"
#include "base/Log.h"
#include "platform/Geometry.h"
#include "platform/Screens.h"
#include "platform/UserDefaults.h"

#include <utility>

namespace lq {

namespace {

constexpr auto statusLog = &componentLog<"StatusBar">;

} // namespace

StatusBarController::StatusBarController(StatusBarServices services, Shortcut explain, Shortcut transcribe,
                                         Shortcut ask, StatusBarActions actions)
    : s_(std::move(services)), explainShortcut_(explain), transcribeShortcut_(transcribe), askShortcut_(ask),
      actions_(std::move(actions))
{
}

void StatusBarController::setUpStatusItem()
{
    if (const Availability bar = s_.statusBar.availability(); !bar) {
        // std::exchange sets the flag and returns its old value, so the unavailability reason is
        // logged on the first attempt only.
        if (!std::exchange(toldMissingBar_, true)) statusLog().info(bar.reason);
        return;
    }
    statusItem_ = s_.statusBar.createItem();
    // With no item every drawing and menu method returns early.
    if (!statusItem_) return;
    statusItem_->setAutosaveName(kAutosaveName);
    statusItem_->setVisible(true);
    // Kept so recreateStatusItem can refuse to tear down a menu that is open.
    statusItem_->setMenuVisibilityObserver([this](bool open) { isMenuOpen_ = open; });
    statusIcon();
    rebuildMenu(false);
    // The first build has no attention items; the zero-delay second build runs on a later
    // scheduler turn and adds them, which reads tap status and permissions.
    secondBuild_ = s_.scheduler.after(Duration(0), [this] { rebuildMenu(true); });
}

void StatusBarController::recreateStatusItem()
{
    // While the menu is open nothing is recreated; a caller must try again later.
    if (isMenuOpen_) return;
    if (statusItem_) {
        statusItem_->setAutosaveName(QString());
        statusItem_.reset();
    }
    setUpStatusItem();
}

bool StatusBarController::isStatusItemOnScreen() const
{
    if (!statusItem_) return false;
    const std::optional<QRectF> frame = statusItem_->buttonFrame();
    // A tray that does not tell where its icon is gets the benefit of the doubt.
    if (!frame) return true;
    // A frame left of zero counts as off-screen even if it would touch a screen; otherwise any
    // intersection with a screen frame counts as on-screen.
    if (geometry::minX(*frame) < 0) return false;
    for (const Screen& screen : s_.screens.screens())
        if (frame->intersects(screen.frame)) return true;
    return false;
}

void StatusBarController::statusIcon()
{
    if (!statusItem_) return;
    // Fallback order: the asset image, then the sparkles symbol at size 16, then the text title.
    if (!statusItem_->setAssetImage(isGlowState_ ? kGlowIcon : kIcon)
        && !statusItem_->setSymbolImage(QStringLiteral("sparkles"), QStringLiteral("Lumenquill"), 16))
        statusItem_->setTitle(QStringLiteral("LQ"));
    // Reapplied here so a newly created item matches the current lamp state.
    statusItem_->setTint(isActivityLampActive_ ? std::optional<TintColor>(accentColor()) : std::nullopt);
    updateTooltip();
}

void StatusBarController::setGlow(bool on)
{
    isGlowState_ = on;
    // Only the asset image is swapped; unlike statusIcon there is no symbol or title fallback.
    if (statusItem_) statusItem_->setAssetImage(on ? kGlowIcon : kIcon);
}

void StatusBarController::crossFadeGlow(bool on)
{
    // The fade applies to the image change that setGlow makes right after.
    if (statusItem_) statusItem_->fadeNextImageChange(crossFadeLength);
    setGlow(on);
}

void StatusBarController::flash()
{
    // A pending end from an earlier flash is cancelled so it cannot switch the glow off early
    // during this one.
    flashEnd_.cancel();
    // An unset reduceMotion counts as off; with Reduce Motion the glow switches without a fade and
    // lasts 0.3 s instead of 0.18 s.
    if (s_.reduceMotion && s_.reduceMotion()) {
        setGlow(true);
        flashEnd_ = s_.scheduler.after(reducedMotionFlashLength, [this] { setGlow(false); });
    } else {
        crossFadeGlow(true);
        flashEnd_ = s_.scheduler.after(flashLength, [this] { crossFadeGlow(false); });
    }
}

void StatusBarController::setActivityLamp(bool active)
{
    // An unchanged state returns before touching the tint.
    if (active == isActivityLampActive_) return;
    isActivityLampActive_ = active;
    if (statusItem_) statusItem_->setTint(active ? std::optional<TintColor>(accentColor()) : std::nullopt);
}

void StatusBarController::updateTooltip()
{
    if (statusItem_) statusItem_->setToolTip(statusItemTooltip(askShortcut_, explainShortcut_, transcribeShortcut_));
}

void StatusBarController::setShortcut(ShortcutAction action, const Shortcut& shortcut)
{
    switch (action) {
    case ShortcutAction::explainSelection: explainShortcut_ = shortcut; break;
    case ShortcutAction::transcribeOnly: transcribeShortcut_ = shortcut; break;
    case ShortcutAction::askAnything: askShortcut_ = shortcut; break;
    case ShortcutAction::cancelTranscription: break; // the item shows no cancel shortcut
    }
}

std::vector<StatusMenuEntry> StatusBarController::menuModel(bool withAttentionItems) const
{
    StatusMenuInputs in;
    in.askShortcut = askShortcut_;
    in.explainShortcut = explainShortcut_;
    in.transcribeShortcut = transcribeShortcut_;
    in.withAttentionItems = withAttentionItems;
    in.hasAnswerPanels = hasAnswerPanels();
    // Tap status, permissions and defaults are read only for the attention build, so the first
    // build reads none of them.
    if (withAttentionItems) {
        in.tapStatus = s_.tap.currentStatus();
        in.accessibilityGranted = s_.permissions.isAccessibilityGranted();
        in.inputMonitoringGranted = s_.permissions.isInputMonitoringGranted();
        // A missing default counts as a wizard not yet completed.
        in.installWizardCompleted = s_.defaults.boolValue(QStringLiteral("installWizardCompleted")).value_or(false);
        in.runningFromApplications = s_.permissions.isRunningFromApplications();
        in.permissionResetOffered = s_.permissions.offersPermissionReset();
        if (s_.sessionNotice) in.sessionNotice = s_.sessionNotice();
    }
    return buildStatusMenu(in);
}

bool StatusBarController::hasAnswerPanels() const
{
    // With no counter set there are never panels, so Close All Panels stays disabled.
    return s_.answerPanelCount && s_.answerPanelCount() > 0;
}

void StatusBarController::rebuildMenu(bool withAttentionItems)
{
    if (!statusItem_) return;
    std::vector<StatusBarMenuItem> items;
    for (const StatusMenuEntry& e : menuModel(withAttentionItems)) {
        StatusBarMenuItem item;
        item.isSeparator = e.isSeparator;
        item.title = e.title;
        item.symbol = e.symbol;
        item.symbolDescription = e.symbolDescription;
        if (e.keyEquivalent) {
            item.key = e.keyEquivalent->key;
            item.keyModifiers = e.keyEquivalent->modifiers;
        }
        item.enabled = e.enabled;
        // The validator rechecks panels each time the menu validates, not the count at build time.
        if (e.command == StatusMenuCommand::closeAllPanels) item.validate = [this] { return hasAnswerPanels(); };
        // Separators get no action; each other item captures its command by value and dispatches
        // through perform.
        if (!e.isSeparator) item.action = [this, command = e.command] { perform(command); };
        items.push_back(std::move(item));
    }
    statusItem_->setMenu(std::move(items));
}

void StatusBarController::perform(StatusMenuCommand command)
{
    // Unset callbacks are skipped without effect.
    auto call = [](const std::function<void()>& f) {
        if (f) f();
    };
    switch (command) {
    case StatusMenuCommand::none: break;
    case StatusMenuCommand::ask: call(actions_.onAsk); break;
    case StatusMenuCommand::explain: call(actions_.onExplain); break;
    case StatusMenuCommand::transcribe: call(actions_.onTranscribe); break;
    case StatusMenuCommand::closeAllPanels: call(s_.closeAllPanels); break;
    case StatusMenuCommand::preferences: call(actions_.onPreferences); break;
    case StatusMenuCommand::quit: call(actions_.onQuit); break;
    case StatusMenuCommand::shortcutStatus: handleShortcutStatusAction(); break;
    case StatusMenuCommand::requestAccessibility: s_.permissions.requestAccessibility(); break;
    case StatusMenuCommand::requestInputMonitoring: requestInputMonitoringPermissions(); break;
    case StatusMenuCommand::resumeSetup: call(onResumeSetupAction); break;
    case StatusMenuCommand::resetPermissions: s_.permissions.showResetPermissionsHelp(); break;
    case StatusMenuCommand::moveToApplications: call(s_.moveToApplications); break;
    case StatusMenuCommand::restart: call(s_.restartApp); break;
    }
}

void StatusBarController::handleShortcutStatusAction()
{
    // The action follows the tap status at click time, not the status the menu was built with;
    // active does nothing.
    switch (s_.tap.currentStatus()) {
    case ShortcutStatus::inputMonitoringRequired: s_.permissions.requestInputMonitoring(); break;
    case ShortcutStatus::tapFailed:
        if (s_.restartApp) s_.restartApp();
        break;
    case ShortcutStatus::notInApplications: s_.permissions.promptMoveToApplicationsIfNeeded(); break;
    case ShortcutStatus::noShortcutsRegistered:
        if (actions_.onPreferences) actions_.onPreferences();
        break;
    case ShortcutStatus::active: break;
    }
}

void StatusBarController::requestInputMonitoringPermissions()
{
    s_.permissions.requestInputMonitoring();
    // Three seconds after the request the grant is checked once; only if granted are the tap's
    // rebuild attempts reset, the tap rebuilt and the menu rebuilt with attention items, and a
    // refusal gets no retry.
    inputMonitoringRecheck_ = s_.scheduler.after(inputMonitoringRecheckDelay, [this] {
        if (!s_.permissions.isInputMonitoringGranted()) return;
        s_.tap.resetRebuildAttempts();
        s_.tap.rebuildEventTap();
        rebuildMenu(true);
    });
}

} // namespace lq
