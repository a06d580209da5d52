/*
 * Drives a row that shows whether deep capture can reach a browser, publishing each step through
 * state. refresh picks a running browser that takes JavaScript, preferring the system default, and
 * reads its consent without prompting. runTest asks for consent, prompting unless silent, checks
 * that the browser still runs and sends the probe "1+1", and applyProbeResult turns the reply into
 * a state and a persisted status. testInFlight_ allows one refresh or test at a time, and each
 * coroutine checks the lifetime watch after every await, so a destroyed model is never touched.
 */
#include "context/browser/DeepCaptureRowModel.h"

#include "base/ComponentLog.h"
#include "base/BlockingPool.h"
#include "base/Log.h"
#include "base/Task.h"

#include <algorithm>
#include <iterator>

namespace lq {

namespace {

constexpr auto rowLog = &componentLog<"DeepCaptureRow">;

using StateKind = DeepCaptureRowModel::State::Kind;
using State = DeepCaptureRowModel::State;
using Consent = AutomationConsentService::AutomationConsent;
using Status = AutomationConsentService::DeepCaptureStatus;

} // namespace

DeepCaptureRowModel::DeepCaptureRowModel(BrowserDetector& detector, AutomationConsentService& consent,
                                         AppleScriptLane& lane, const Workspace& workspace, Scheduler& scheduler)
    : detector_(detector), consent_(consent), lane_(lane), workspace_(workspace), scheduler_(scheduler)
{
}

DeepCaptureRowModel::~DeepCaptureRowModel() = default;

void DeepCaptureRowModel::refresh()
{
    // A refresh requested while a refresh or test is running is dropped, not queued.
    if (testInFlight_)
        return;
    testInFlight_ = true;
    detach([this, alive = lifetime_.watch()]() -> Task<> {
        // Listing the browsers and asking the desktop for its default one may run external
        // commands (xdg-mime): never on the main thread.
        struct Found {
            std::vector<BrowserInfo> running;
            std::optional<QString> preferred;
        };
        Task<Found> listed = runBlocking([detector = &detector_] {
            return Found{detector->runningBrowsers(), detector->defaultBrowserBundleID()};
        });
        const Found found = co_await listed;
        // If the model was destroyed during the await, this returns without touching any member.
        if (!alive.isAlive())
            co_return;
        std::vector<BrowserInfo> scriptable;
        std::copy_if(found.running.begin(), found.running.end(), std::back_inserter(scriptable),
                     [](const BrowserInfo& info) { return supportsJavaScript(info.type); });
        // For example, with Firefox, Chrome and Safari running and Safari the default, Safari is
        // chosen. With Firefox as the default it is Chrome, the first scriptable browser in
        // workspace order.
        const auto chosen = std::find_if(scriptable.begin(), scriptable.end(), [&](const BrowserInfo& info) {
            return found.preferred && info.bundleID == *found.preferred;
        });
        std::optional<BrowserInfo> candidate;
        if (chosen != scriptable.end())
            candidate = *chosen;
        else if (!scriptable.empty())
            candidate = scriptable.front();
        // With no candidate, the state is noBrowser when no known browser runs, and otherwise
        // unsupported, naming the first running browser (for example when only Firefox runs).
        if (!candidate) {
            target_.reset();
            testInFlight_ = false;
            state.set(found.running.empty() ? State::plain(StateKind::noBrowser)
                                            : State::named(StateKind::unsupported, found.running.front().appName));
            co_return;
        }
        target_ = candidate;
        const BrowserInfo browser = *candidate;
        // false means this only reads the consent and never prompts.
        Task<Consent> asked = consent_.determineConsent(browser.bundleID, false);
        const Consent consent = co_await asked;
        if (!alive.isAlive())
            co_return;
        testInFlight_ = false;
        switch (consent) {
        case Consent::granted:
            // Granted consent plus a persisted ready status shows ready without sending any Apple
            // Event. Otherwise idle keeps the browser so a test can be started from it.
            if (consent_.persistedStatus(browser.bundleID) == Status::ready) {
                rowLog().info(QStringLiteral("Hydrated ready for %1 from persisted status \u2014 zero Apple events")
                                  .arg(browser.bundleID));
                state.set(State::named(StateKind::ready, browser.appName));
            } else {
                state.set(State::with(StateKind::idle, browser));
            }
            break;
        case Consent::denied: state.set(State::plain(StateKind::denied)); break;
        default: state.set(State::with(StateKind::idle, browser)); break;
        }
    });
}

std::optional<QString> DeepCaptureRowModel::scriptingInstructions(const BrowserInfo& browser) const
{
    return lane_.host().scriptingInstructions(browser.appName);
}

void DeepCaptureRowModel::runTest(BrowserInfo target, bool silent)
{
    if (testInFlight_)
        return;
    testInFlight_ = true;
    // A silent test leaves the state alone until it finishes. A visible one shows probing at once,
    // and shows awaitingConsent if consent has not arrived after kAwaitingConsent while the test
    // still runs.
    if (!silent) {
        state.set(State::plain(StateKind::probing));
        awaitingConsentTimer_ = lifetime_.afterIfAlive(scheduler_, kAwaitingConsent, [this] {
            if (testInFlight_)
                state.set(State::plain(StateKind::awaitingConsent));
        });
    }
    detach([this, alive = lifetime_.watch(), target, silent]() -> Task<> {
        Task<Consent> asked = consent_.determineConsent(target.bundleID, !silent);
        const Consent consent = co_await asked;
        if (!alive.isAlive())
            co_return;
        // Cancelled here so the timer cannot later overwrite a newer state with awaitingConsent.
        awaitingConsentTimer_.cancel();
        if (consent == Consent::denied) {
            consent_.persist(Status::automationDenied, target.bundleID);
            rowLog().info(QStringLiteral("Consent denied for %1").arg(target.bundleID));
        }
        // A silent test also stops when consent is undetermined or unavailable and shows idle with
        // the target; a visible test goes on to the probe in those cases.
        if (consent == Consent::denied || consent == Consent::notRunning
            || (silent && (consent == Consent::undetermined || consent == Consent::unavailable))) {
            testInFlight_ = false;
            if (consent == Consent::denied)
                state.set(State::plain(StateKind::denied));
            else if (consent == Consent::notRunning)
                state.set(State::named(StateKind::browserNotRunning, target.appName));
            else
                state.set(State::with(StateKind::idle, target));
            co_return;
        }
        // Checked again just before probing, since the browser may have quit after it was picked;
        // a match needs the exact bundle identifier.
        const std::vector<RunningApplication> running = workspace_.runningApplications();
        if (std::none_of(running.begin(), running.end(),
                         [&](const RunningApplication& app) { return app.bundleIdentifier == target.bundleID; })) {
            testInFlight_ = false;
            state.set(State::named(StateKind::browserNotRunning, target.appName));
            co_return;
        }
        // The awaitingConsent timer may have replaced probing while consent was pending, so
        // probing is shown again.
        if (!silent)
            state.set(State::plain(StateKind::probing));
        BrowserScriptRunner runner(lane_, scheduler_);
        // A working connection must answer "2". The runner can be a local, because the run it
        // starts keeps only pointers to the lane's host and the scheduler.
        Task<ScriptResult> probe = runner.executeScript(QStringLiteral("1+1"), target, kProbeTimeout.count());
        const ScriptResult result = co_await probe;
        if (!alive.isAlive())
            co_return;
        testInFlight_ = false;
        applyProbeResult(result, target);
    });
}

void DeepCaptureRowModel::applyProbeResult(const ScriptResult& result, const BrowserInfo& target)
{
    using ErrorKind = ScriptRunnerError::Kind;
    if (result.content) {
        // Any reply other than "2", once trimmed, is persisted and shown as jsFlagOff.
        if (result.content->trimmed() == u"2") {
            consent_.persist(Status::ready, target.bundleID);
            rowLog().info(QStringLiteral("Stage B passed for %1 \u2014 connected").arg(target.bundleID));
            state.set(State::named(StateKind::ready, target.appName));
        } else {
            consent_.persist(Status::jsFlagOff, target.bundleID);
            state.set(State::with(StateKind::jsFlagOff, target));
        }
        return;
    }
    // A result with neither content nor error is treated as an empty result.
    const ScriptRunnerError error = result.error.value_or(ScriptRunnerError::of(ErrorKind::emptyResult));
    switch (error.kind) {
    // A timeout persists nothing, and its state carries no browser, so keyWindowRegained will not
    // retest it.
    case ErrorKind::timeout: state.set(State::plain(StateKind::transientError)); return;
    case ErrorKind::noBrowserWindow: state.set(State::with(StateKind::needsWindow, target)); return;
    case ErrorKind::permissionDenied:
        consent_.persist(Status::automationDenied, target.bundleID);
        state.set(State::plain(StateKind::denied));
        return;
    case ErrorKind::appleScriptError:
        // A browser that timed out, quit or closed its connection tells nothing about its
        // JavaScript setting: what was known stays.
        if (error.number == AppleEventStatus::errAETimeout || error.number == -609
            || error.number == AppleEventStatus::procNotFound) {
            state.set(State::plain(StateKind::transientError));
            return;
        }
        // Every other AppleScript error falls through and marks JavaScript as off.
        break;
    case ErrorKind::emptyResult:
    case ErrorKind::unsupportedBrowser: break;
    }
    // Empty results, unsupported browsers and other AppleScript errors all end here, persisted as
    // jsFlagOff.
    consent_.persist(Status::jsFlagOff, target.bundleID);
    state.set(State::with(StateKind::jsFlagOff, target));
}

void DeepCaptureRowModel::keyWindowRegained()
{
    if (testInFlight_)
        return;
    const Instant now = scheduler_.now();
    // At most one automatic retest or refresh runs per kRetestThrottle, measured from the last one
    // started. The first is never throttled, because lastAutoRetest_ is still empty.
    if (lastAutoRetest_ && now - *lastAutoRetest_ < kRetestThrottle)
        return;
    const State current = state.get();
    // Only jsFlagOff and needsWindow keep a browser to retest, and noBrowser refreshes instead;
    // every other state is left as it is.
    if ((current.kind == StateKind::jsFlagOff || current.kind == StateKind::needsWindow) && current.browser) {
        lastAutoRetest_ = now;
        rowLog().debug(QStringLiteral("Key regained \u2014 silent retest for %1").arg(current.browser->bundleID));
        runTest(*current.browser, true);
    } else if (current.kind == StateKind::noBrowser) {
        lastAutoRetest_ = now;
        refresh();
    }
}

} // namespace lq
