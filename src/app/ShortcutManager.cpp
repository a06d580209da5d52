/*
 * Runs the global shortcuts: it builds one GlobalShortcutService per action, re-registers them
 * whenever the configuration's map changes, and writes keys the desktop moved back into the
 * configuration. A watchdog timer and burst checks keep the keyboard tap alive. Menu-conflict
 * scans of the front application run one at a time on a blocking pool; a newer request cancels the
 * running scan and replaces any queued one. Scheduled and posted work is tied to lifetime_, and
 * the destructor clears the tap callbacks before ending it.
 */
#include "app/ShortcutManager.h"

#include "base/ComponentLog.h"
#include "base/BlockingPool.h"
#include "base/Log.h"
#include "base/Main.h"

namespace lq {

namespace {

// Logger bound to this component's name.
constexpr auto managerLog = &componentLog<"ShortcutManager">;

// The actions that have a status bar entry; the cancel action has none.
constexpr ShortcutAction kStatusBarActions[] = {ShortcutAction::explainSelection, ShortcutAction::transcribeOnly,
                                                ShortcutAction::askAnything};

} // namespace

ShortcutManager::ShortcutManager(KeyboardEventTap& tap, ShortcutConfiguration& configuration, Workspace& workspace,
                                 Accessibility& accessibility, Scheduler& scheduler, ShortcutNotices& notices,
                                 MenuScanLimits scanLimits)
    : tap_(tap),
      configuration_(configuration),
      workspace_(workspace),
      scheduler_(scheduler),
      notices_(notices),
      scanner_(accessibility, scheduler.clock(), scanLimits)
{
    // When the desktop moves a key combination, every action bound to the old one follows it.
    tap_.onKeysMoved = [this](ShortcutKey from, ShortcutKey to) { takeDesktopKeys(from, to); };
    // A compositor's late refusal: the status item shows the shortcuts' trouble at once.
    tap_.onKeysRefused = [this](ShortcutKey) {
        if (statusBar_) statusBar_->rebuildMenu(true);
    };
}

ShortcutManager::~ShortcutManager()
{
    // The callbacks capture this, so they are cleared before the manager goes away.
    tap_.onKeysMoved = nullptr;
    tap_.onKeysRefused = nullptr;
    lifetime_.end();
    burstCheckWork_.cancel();
    scanCanceller_.cancel();
}

QString ShortcutManager::displayName(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::explainSelection: return QStringLiteral("Explainer");
    case ShortcutAction::transcribeOnly: return QStringLiteral("Transcribe");
    case ShortcutAction::askAnything: return QStringLiteral("Ask Anything");
    case ShortcutAction::cancelTranscription: return QStringLiteral("Cancel Recording");
    }
    return {};
}

std::shared_ptr<GlobalShortcutService>& ShortcutManager::serviceFor(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::explainSelection: return explainService_;
    case ShortcutAction::transcribeOnly: return transcribeService_;
    case ShortcutAction::askAnything: return askService_;
    case ShortcutAction::cancelTranscription: break;
    }
    // The cancel action, and any value outside the enum, both map to the cancel service.
    return cancelService_;
}

// --- Services ------------------------------------------------------------------------------------------

void ShortcutManager::setupShortcuts(std::function<void()> onExplain, std::function<void()> onTranscribe,
                                     std::function<void()> onAsk, std::function<void()> onCancel)
{
    // Each service starts with the action's entry in the current map, or its default when the map
    // has no entry.
    const ShortcutMap& current = configuration_.shortcuts.get();
    const auto make = [&](ShortcutAction action, std::function<void()> handler) {
        return std::make_shared<GlobalShortcutService>(tap_, shortcutInEffect(current, action), std::move(handler));
    };
    cancelService_ = make(ShortcutAction::cancelTranscription, std::move(onCancel));
    explainService_ = make(ShortcutAction::explainSelection, std::move(onExplain));
    transcribeService_ = make(ShortcutAction::transcribeOnly, std::move(onTranscribe));
    askService_ = make(ShortcutAction::askAnything, std::move(onAsk));
}

void ShortcutManager::handleInputMonitoringChange(bool granted)
{
    if (granted) {
        managerLog().info(QStringLiteral("Input Monitoring enabled, starting shortcut services..."));
        // The tap is rebuilt with a fresh attempt count before the services are started on it.
        tap_.resetRebuildAttempts();
        tap_.rebuildEventTap();
        // The cancel service is not started here, though revoking access below stops all four.
        for (auto* service : {explainService_.get(), transcribeService_.get(), askService_.get()})
            if (service) service->startMonitoring();
        managerLog().debug(QStringLiteral("Global shortcut status: %1").arg(statusText(tap_.currentStatus())));
        logRegistrationErrors();
        startHealthWatchdog();
        return;
    }
    managerLog().info(QStringLiteral("Input Monitoring disabled, stopping shortcut services..."));
    stopHealthWatchdog();
    for (auto* service : {explainService_.get(), transcribeService_.get(), askService_.get(), cancelService_.get()})
        if (service) service->stopMonitoring();
}

void ShortcutManager::logRegistrationErrors() const
{
    // Only the three main services report registration errors.
    const std::pair<const GlobalShortcutService*, const char*> services[] = {
        {explainService_.get(), "Explain shortcut registration error: %1"},
        {transcribeService_.get(), "Transcribe shortcut registration error: %1"},
        {askService_.get(), "Ask shortcut registration error: %1"},
    };
    for (const auto& [service, format] : services)
        if (service && service->registrationError())
            managerLog().error(QString::fromUtf8(format).arg(*service->registrationError()));
}

void ShortcutManager::stopAll()
{
    stopHealthWatchdog();
    for (auto* service : {explainService_.get(), transcribeService_.get(), askService_.get(), cancelService_.get()})
        if (service) service->stopMonitoring();
}

// --- Rebinding ------------------------------------------------------------------------------------------

void ShortcutManager::startObservingShortcuts()
{
    // Each map is posted through the lifetime watch rather than applied inside the observer call,
    // and the posted work is tied to the manager's lifetime.
    const auto deliver = [this, life = lifetime_.watch()](ShortcutMap shortcuts) {
        life.post([this, shortcuts = std::move(shortcuts)] { applyShortcuts(shortcuts); });
    };
    shortcutObserver_ = configuration_.shortcuts.observe(deliver);
    // Like a published value, the subscription also delivers the value it starts with.
    deliver(configuration_.shortcuts.get());
}

std::optional<ShortcutAction> ShortcutManager::firstChangedAction(const ShortcutMap& shortcuts)
{
    std::optional<ShortcutAction> changed;
    // The first map only records a baseline and returns none, so no toast appears at startup.
    if (!hasObservedInitialShortcuts_) {
        hasObservedInitialShortcuts_ = true;
    } else {
        // Returns the first action in case order whose shortcut is new or different. Example: if
        // explain and ask both change, explainSelection is returned. Actions missing from the new
        // map are skipped.
        for (auto action : kAllShortcutActions) {
            const auto now = shortcuts.find(action);
            if (now == shortcuts.end()) continue;
            const auto before = lastObservedShortcuts_.find(action);
            if (before == lastObservedShortcuts_.end() || before->second != now->second) {
                changed = action;
                break;
            }
        }
    }
    lastObservedShortcuts_ = shortcuts;
    return changed;
}

void ShortcutManager::reregister(GlobalShortcutService* service, const Shortcut& shortcut)
{
    if (!service) return;
    // A registered service is stopped, updated and restarted under the new key; an unregistered
    // one only takes the new key for its next start.
    if (service->isRegistered()) {
        service->stopMonitoring();
        service->setCurrentShortcut(shortcut);
        service->startMonitoring();
    } else {
        service->setCurrentShortcut(shortcut);
    }
}

void ShortcutManager::applyShortcuts(const ShortcutMap& shortcuts)
{
    const std::optional<ShortcutAction> changed = firstChangedAction(shortcuts);

    // The status bar entry, menu and tooltip are refreshed for each main action present in the
    // map.
    for (auto action : kStatusBarActions) {
        const auto found = shortcuts.find(action);
        if (found == shortcuts.end()) continue;
        reregister(serviceFor(action).get(), found->second);
        if (statusBar_) {
            statusBar_->setShortcut(action, found->second);
            statusBar_->rebuildMenu(true);
            statusBar_->updateTooltip();
        }
    }
    if (const auto cancel = shortcuts.find(ShortcutAction::cancelTranscription); cancel != shortcuts.end())
        reregister(cancelService_.get(), cancel->second);

    // Shows the toast for at most one change per delivery.
    if (changed) notices_.showDominanceToast(displayName(*changed), shortcuts.at(*changed));
}

void ShortcutManager::takeDesktopKeys(ShortcutKey from, ShortcutKey to)
{
    ShortcutMap shortcuts = configuration_.shortcuts.get();
    std::vector<ShortcutAction> moved;
    // Matches on the effective shortcut, so an action with no map entry is moved too if its
    // default equals `from`.
    for (auto action : kAllShortcutActions)
        if (ShortcutKey::of(shortcutInEffect(shortcuts, action)) == from) moved.push_back(action);
    if (moved.empty()) return;
    const Shortcut taken{to.keyCode, to.modifiers};
    for (auto action : moved) shortcuts[action] = taken;
    // Assigning the map triggers applyShortcuts through the observer, and each moved action is
    // then stored with setShortcut, as the configuration expects of callers.
    configuration_.shortcuts.set(shortcuts);
    for (auto action : moved) configuration_.setShortcut(taken, action);
    managerLog().info(QStringLiteral("Shortcut changed in the desktop's settings: now %1")
                          .arg(ShortcutConfiguration::displayString(taken)));
}

// --- Health ---------------------------------------------------------------------------------------------

void ShortcutManager::startHealthWatchdog()
{
    // Stopping first leaves at most one timer and resets the failure count.
    stopHealthWatchdog();
    healthWatchdogTimer_ = lifetime_.everyWhileAlive(scheduler_, watchdogInterval, [this] { runHealthCheck(); });
    managerLog().info(QStringLiteral("Health watchdog started (60s interval)"));
}

void ShortcutManager::stopHealthWatchdog()
{
    healthWatchdogTimer_.cancel();
    consecutiveHealthFailures_ = 0;
}

void ShortcutManager::runHealthCheck()
{
    tap_.ensureTapEnabled();
    // An active status clears the failure streak.
    if (tap_.currentStatus() == ShortcutStatus::active) {
        consecutiveHealthFailures_ = 0;
        return;
    }
    ++consecutiveHealthFailures_;
    managerLog().error(QStringLiteral("Health check failed (%1 consecutive)").arg(consecutiveHealthFailures_));
    // Only a streak of at least failuresBeforeAttention consecutive failures rebuilds the status
    // menu.
    if (consecutiveHealthFailures_ < failuresBeforeAttention) return;
    managerLog().error(QStringLiteral("Shortcuts inactive for 2+ consecutive checks"));
    if (statusBar_) statusBar_->rebuildMenu(true);
}

void ShortcutManager::scheduleBurstChecks()
{
    // Earlier burst checks are cancelled before new ones are scheduled at each offset.
    burstCheckWork_.cancel();
    for (double offset : burstCheckOffsets)
        burstCheckWork_ = lifetime_.afterIfAlive(scheduler_, Duration(offset), [this, offset] { burstCheck(offset); });
}

void ShortcutManager::burstCheck(double offsetSeconds)
{
    // A valid tap needs nothing; otherwise the offset is logged with six decimals and recovery
    // runs.
    if (tap_.isTapValid()) return;
    managerLog().error(QStringLiteral("Burst check: tap unhealthy at +%1s — recovering").arg(offsetSeconds, 0, 'f', 6));
    tap_.verifyAndRecover();
}

// --- Menu conflicts -----------------------------------------------------------------------------------------

void ShortcutManager::checkMenuConflicts(const RunningApplication& application)
{
    ScanRequest request{application, configuration_.shortcuts.get()};
    if (scanInFlight_) {
        // The running scan is for an application the user has left: stop it early and scan
        // the newest one when it ends. Requests in between are dropped, so scans never pile up.
        scanCanceller_.cancel();
        pendingScan_ = std::move(request);
        return;
    }
    startScan(std::move(request));
}

void ShortcutManager::startScan(ScanRequest request)
{
    scanInFlight_ = true;
    // A fresh source for each scan keeps the cancellation of an earlier scan from affecting this
    // one.
    scanCanceller_ = CancellationSource();
    const CancellationToken token = scanCanceller_.token();
    // The worker gets its own copy of the scanner and of the request, so it does not read members
    // while it runs.
    MenuConflictScanner scanner = scanner_;
    auto scan = runBlocking([scanner, request, token] {
        return scanner.scanMenuConflicts(request.application, request.shortcuts, token);
    });
    // The result is handled only while the manager is alive.
    scan.then(lifetime_.guard([this, application = request.application](const std::vector<MenuShortcutConflict>& conflicts) {
        finishScan(conflicts, application);
    }));
}

void ShortcutManager::finishScan(const std::vector<MenuShortcutConflict>& conflicts,
                                 const RunningApplication& application)
{
    // The scan has ended, whether it finished or was cancelled.
    scanInFlight_ = false;
    if (pendingScan_) {
        // A newer activation arrived meanwhile; this result is stale.
        ScanRequest next = std::move(*pendingScan_);
        pendingScan_.reset();
        startScan(std::move(next));
        return;
    }
    applyMenuConflicts(conflicts, application);
}

void ShortcutManager::applyMenuConflicts(const std::vector<MenuShortcutConflict>& conflicts,
                                         const RunningApplication& application)
{
    const std::optional<RunningApplication> front = workspace_.frontmostApplication();
    // A result for an application that is no longer frontmost is dropped.
    if (!front || front->processIdentifier != application.processIdentifier) return; // the user moved on

    // The conflicts are stored and shown on the status bar even when the application has no bundle
    // identifier.
    currentShortcutConflicts_ = conflicts;
    if (statusBar_) statusBar_->setShortcutConflicts(conflicts);
    if (!application.bundleIdentifier) return;
    const QString& bundleIdentifier = *application.bundleIdentifier;

    const QStringList dismissed = configuration_.dismissedConflicts();
    std::vector<MenuShortcutConflict> kept;
    for (const MenuShortcutConflict& conflict : conflicts) {
        // Conflicts on fixed default shortcuts, and conflicts the user dismissed for this
        // application, are left out of the panel.
        if (isFixedDefaultShortcut(conflict.shortcut)) continue;
        if (dismissed.contains(ShortcutConfiguration::conflictKey(conflict.shortcut, bundleIdentifier))) continue;
        kept.push_back(conflict);
    }
    if (kept.empty()) return;
    // The panel opens only when at least one conflict remains, and its button reaches
    // onOpenPreferences only while the manager is alive.
    notices_.showConflictPanel(kept, bundleIdentifier, lifetime_.guard([this] { openPreferencesFromConflict(); }));
}

void ShortcutManager::openPreferencesFromConflict()
{
    if (onOpenPreferences) onOpenPreferences();
}

} // namespace lq
