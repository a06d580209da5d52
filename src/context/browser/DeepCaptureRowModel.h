#pragma once
// The model behind the install wizard's row that connects the user's browser for page reading:
// it chooses the browser, asks for the Automation consent, probes that the browser runs
// JavaScript sent over Apple Events ("1+1"), and says what is missing. Main thread only.

#include "base/Lifetime.h"
#include "base/Observable.h"
#include "base/Scheduler.h"
#include "context/browser/AutomationConsentService.h"
#include "context/browser/BrowserDetector.h"
#include "context/browser/BrowserScriptRunner.h"
#include "platform/Workspace.h"

#include <QString>

#include <memory>
#include <optional>

namespace lq {

class DeepCaptureRowModel {
public:
    static constexpr Duration kAwaitingConsent{0.6};
    static constexpr Duration kProbeTimeout{4.0};
    static constexpr Duration kRetestThrottle{2.0};

    struct State {
        enum class Kind {
            unsupported,       ///< name: the first running browser's
            idle,              ///< browser
            ready,             ///< name
            jsFlagOff,         ///< browser
            needsWindow,       ///< browser
            browserNotRunning, ///< name
            noBrowser,
            probing,
            awaitingConsent,
            denied,
            transientError,
        };
        Kind kind = Kind::noBrowser;
        QString name;
        std::optional<BrowserInfo> browser;

        static State named(Kind kind, QString name) { return {kind, std::move(name), std::nullopt}; }
        static State with(Kind kind, BrowserInfo browser) { return {kind, {}, std::move(browser)}; }
        static State plain(Kind kind) { return {kind, {}, std::nullopt}; }

        /// Same case, and the same name or the same browser's bundle identifier.
        friend bool operator==(const State& a, const State& b)
        {
            return a.kind == b.kind && a.name == b.name && a.browser.has_value() == b.browser.has_value()
                   && (!a.browser || a.browser->bundleID == b.browser->bundleID);
        }
    };

    /// Every reference must outlive the model.
    DeepCaptureRowModel(BrowserDetector& detector, AutomationConsentService& consent, AppleScriptLane& lane,
                        const Workspace& workspace, Scheduler& scheduler);
    ~DeepCaptureRowModel();

    Observable<State> state{State::plain(State::Kind::noBrowser)};
    const std::optional<BrowserInfo>& target() const { return target_; }
    bool testInFlight() const { return testInFlight_; }

    /// When the row appears: chooses the target (listing the browsers on the blocking pool) and
    /// hydrates the state without any Apple Event to the browser and without a prompt. In flight
    /// until the state is known.
    void refresh();
    /// The row's button (silent false) or a retest (silent true).
    void runTest(BrowserInfo target, bool silent);
    /// The view's window became key again: a silent retest at most every 2.0 s.
    void keyWindowRegained();
    /// How page scripts are turned on where the script host is not Apple Events (none: the
    /// browser's "Allow JavaScript from Apple Events" setting).
    std::optional<QString> scriptingInstructions(const BrowserInfo& browser) const;

private:
    void applyProbeResult(const ScriptResult& result, const BrowserInfo& target);

    BrowserDetector& detector_;
    AutomationConsentService& consent_;
    AppleScriptLane& lane_;
    const Workspace& workspace_;
    Scheduler& scheduler_;
    std::optional<BrowserInfo> target_;
    bool testInFlight_ = false;
    std::optional<Instant> lastAutoRetest_;
    ScopedTimer awaitingConsentTimer_;
    Lifetime lifetime_; // tasks hold it weakly
};

} // namespace lq
