#pragma once
// The install wizard's permission step as a state machine: it leads the user through the two
// permissions the global shortcuts need (Accessibility and Input Monitoring, "tier 1"), then
// offers Screen Recording and the microphone with Allow and Skip. For each permission it decides
// between the one-shot system prompt and the permission's settings pane, watches the state once a
// second and whenever the application becomes active, brings the wizard back when a permission
// the user went to grant arrives, and falls back to the start when a tier-1 permission is taken
// away.
//
// Everything that touches the system goes through `status` and `routes`; without them the model
// uses the permission service's. Main thread only. The poll, the activation observer and the
// microphone's answer (which may come on any thread) run `refresh` one main-loop turn later and
// only while the model exists; releasing the model stops its poll and observer.

#include "app/PermissionManager.h"
#include "base/Lifetime.h"
#include "base/Observable.h"
#include "base/Scheduler.h"
#include "platform/Permissions.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lq {

class OnboardingService;
class UserDefaults;
class WizardPresence;
class Workspace;

class PermissionWalkthroughModel {
public:
    using Step = PermissionStep;

    static constexpr Duration pollInterval{1.0};
    /// "PermissionPromptSpent." + the step's raw value: its one-shot prompt has been used.
    static QString promptSpentKey(Step step);
    /// "accessibility", "inputMonitoring", "screenRecording", "microphone".
    static QString rawValue(Step step);

    /// The permission state read at one moment.
    struct Snapshot {
        bool accessibility = false;
        bool inputMonitoring = false;
        bool screenRecording = false;
        bool microphone = false;
        AuthorizationStatus microphoneAuthorization = AuthorizationStatus::notDetermined;

        bool tier1Complete() const { return accessibility && inputMonitoring; }
        bool isGranted(Step step) const;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    /// Where the walkthrough stands; `step` means something in `waiting` and `offering`,
    /// `awaiting` only in `offering`.
    struct Phase {
        enum class Kind { waiting, offering, idle, settled };
        Kind kind = Kind::idle;
        Step step = Step::accessibility;
        bool awaiting = false;

        static Phase waiting(Step step) { return {Kind::waiting, step, false}; }
        static Phase offering(Step step, bool awaiting) { return {Kind::offering, step, awaiting}; }
        static Phase idle() { return {}; }
        static Phase settled() { return {Kind::settled, Step::accessibility, false}; }

        bool isWaiting() const { return kind == Kind::waiting; }
        bool isOffering() const { return kind == Kind::offering; }
        bool isOffering(Step s) const { return kind == Kind::offering && step == s; }
        friend bool operator==(const Phase& a, const Phase& b)
        {
            if (a.kind != b.kind) return false;
            if (a.kind == Kind::waiting) return a.step == b.step;
            if (a.kind == Kind::offering) return a.step == b.step && a.awaiting == b.awaiting;
            return true;
        }
    };

    using Status = std::function<Snapshot()>;

    /// How the model reaches the system; each runs on the main thread.
    struct Routes {
        std::function<void(Step)> firePrompt;
        std::function<void(Step)> openSettings;
        /// Asks for the microphone in place; the completion receives whether it was granted.
        std::function<void(std::function<void(bool granted)>)> requestMicrophone;
        /// Brings the wizard window to the front.
        std::function<void()> bringForward;
    };

    /// What the model is built over. Every reference outlives the model.
    struct Services {
        UserDefaults& defaults;
        Scheduler& scheduler;
        /// Its did-become-active notification.
        Workspace& workspace;
        /// The owner of the walkthrough flag's key.
        const OnboardingService& onboarding;
        /// The system's status and routes, needed only by a model given none.
        PermissionManager* permissions = nullptr;
        Permissions* microphone = nullptr;
        const WizardPresence* wizard = nullptr;
    };

    /// The system's state: the permission service's checks and the microphone's authorization.
    static Status defaultStatus(PermissionManager& permissions, Permissions& microphone);
    /// Through the permission service; bringForward brings the wizard forward while it is shown.
    static Routes defaultRoutes(PermissionManager& permissions, const WizardPresence& wizard);

    /// Reads the first snapshot and chooses the first phase; fires nothing.
    explicit PermissionWalkthroughModel(Services services, std::optional<Status> status = std::nullopt,
                                        std::optional<Routes> routes = std::nullopt);
    ~PermissionWalkthroughModel();
    PermissionWalkthroughModel(const PermissionWalkthroughModel&) = delete;
    PermissionWalkthroughModel& operator=(const PermissionWalkthroughModel&) = delete;

    /// Published: the welcome screen's footer and the permission rows follow them.
    Observable<Phase> phase;
    Observable<Snapshot> snapshot;

    /// The user asked to grant access; acts only in `idle`.
    void start();
    /// Opens the settings pane of the permission waited for again; acts only in `waiting`.
    void reopenSettings();
    /// Allow on an optional permission's row.
    void allow(Step step);
    /// Skip on an optional permission's row.
    void skip(Step step);
    void startPolling();
    void stopPolling();
    bool isPolling() const { return pollTimer_.isActive(); }
    /// Reads the state once and applies the transition rules.
    void refresh();

private:
    Snapshot refreshSnapshot();
    void activate(Step step, bool chained);
    void firstOffer(const Snapshot& s);
    void advanceOffers(Step from, const Snapshot& s);
    void settle();
    bool promptSpent(Step step) const;
    void setPhase(Phase next) { phase.set(next); }
    /// `refresh` one main-loop turn later, while the model exists.
    std::function<void()> laterRefresh();

    Services services_;
    Status status_;
    Routes routes_;
    QString walkthroughActiveKey_;
    ScopedTimer pollTimer_;
    std::optional<Subscription> didBecomeActiveObserver_;
    Lifetime lifetime_;
};

} // namespace lq
