#pragma once
// The wizard's practice screen: the user practises explain, ask and transcribe on the real
// features, guided by the practice walkthrough model the screen owns for as long as it is shown.
// It lists the three exercises with their keycaps and marks, shows a prompt card that follows the
// model's phase, and leaves through Back, "Skip practice" or Finish (or by itself 1.2 s after the
// last exercise ends).
//
// While shown it watches key-downs, those sent to other applications (a global monitor, which the
// platform may refuse) and those typed into this application's windows (a local monitor that
// passes every key on): a press of the current exercise's shortcut reaches the model one
// main-loop turn later, when the shortcut tap's health and the phase are read; with the tap not
// healthy a press while prompting shows the Input Monitoring hint instead.
//
// Finishing (a button or the automatic finish) happens once per screen: the monitors go, the model
// is torn down, the disk-image clean-up starts without being awaited, and the wizard moves on. The
// automatic finish pending when the screen disappears is dropped with it, so Back pressed just
// after the last exercise stays where Back leads.
//
// Main thread only.

#include "app/ShortcutAction.h"
#include "app/ShortcutConfiguration.h"
#include "app/ShortcutStatus.h"
#include "base/Clock.h"
#include "base/Task.h"
#include "ui/View.h"
#include "wizard/InstallWizardView.h"
#include "wizard/PracticeWalkthroughModel.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lq {

class FloatingPanels;
class GlobalKeyMonitors;
class NotificationCenter;
class OnboardingService;
class Permissions;
class Scheduler;
class ShortcutConfiguration;

/// What the practice screen needs of the application; everything outlives the wizard.
struct PracticeStepServices {
    // The model's inputs (PracticeWalkthroughModel::Services); the model takes the application's
    // default practice routes.
    Scheduler& scheduler;
    /// Where "InstallWizardShortcutFired" arrives (the default centre).
    NotificationCenter& notifications;
    OnboardingService& onboarding;
    /// The shared shortcut store: keycaps, labels and the monitors' matching.
    ShortcutConfiguration& shortcuts;
    /// The microphone's status while there are no practice routes.
    Permissions& permissions;

    /// The local key monitors: keys typed into this application's windows (the wizard's too).
    FloatingPanels& panels;
    /// Key-downs other applications receive; where the desktop has none, only the wizard's own
    /// keys are seen.
    GlobalKeyMonitors& globalMonitors;
    /// The health of the global shortcuts (the process-wide keyboard tap's status).
    std::function<ShortcutStatus()> shortcutStatus;
    /// The disk-image clean-up started when the practice ends (never awaited); absent: none.
    std::function<Task<>()> cleanUpDiskImage;
    /// Opens the Input Monitoring pane of the system's settings (the trouble hint).
    std::function<void()> openInputMonitoringSettings;
};

struct PracticeStepView {
    using Exercise = PracticeWalkthroughModel::Exercise;
    using Outcome = PracticeWalkthroughModel::ExerciseOutcome;
    using Phase = PracticeWalkthroughModel::Phase;

    /// After the celebration starts, the screen finishes by itself this much later.
    static constexpr Duration kAutoFinishDelay{1.2};

    static inline const QString kEyebrow = QStringLiteral("Learn the three moves");
    static inline const QString kSampleSentence = QStringLiteral("Lumenquill explains whatever you select — in any app.");
    static inline const QString kFieldPlaceholder = QStringLiteral("Your words land here…");
    static inline const QString kTroubleHint = QStringLiteral("Having trouble? Enable Input Monitoring in System Settings…");
    /// Linux has no Input Monitoring to enable: the hint only says what the shortcuts need.
    static inline const QString kLinuxTroubleHint =
        QStringLiteral("Having trouble? Shortcuts need an X11 session where no other app holds their keys.");
    static inline const QString kMicrophoneGate =
        QStringLiteral("This move uses your voice — Lumenquill needs the microphone.");
    static inline const QString kCelebration = QStringLiteral("That's all three moves. Works in every app.");
    static inline const QString kPreviewedTooltip = QStringLiteral("Previewed — watched the sample, not run live");

    /// The screen the wizard's root view shows for its practice step: one per shown screen, each
    /// with a new model over `services`.
    static std::function<ui::View(const PracticeScreenCallbacks&)> screen(PracticeStepServices services);

    // --- What the screen shows: pure functions of the phase, the exercise and the store -------
    /// What the prompt card holds.
    enum class PromptKind { microphoneGate, prompt, running, celebration };
    /// A row's mark.
    enum class Mark { progress, passed, previewed, skipped, open };

    struct PromptCard {
        PromptKind kind = PromptKind::celebration;
        /// The prompt line's text before and after the keycap (prompt only).
        QString prefix;
        QString suffix;
        /// The running status text, the label inside it (running only).
        QString status;
        /// The sample sentence (explain, ask) or the practice field (transcribe) follows.
        bool showsSampleSentence = false;
        bool showsPracticeField = false;
        /// "Skip this one" (prompt only).
        bool offersSkip = false;
        friend bool operator==(const PromptCard&, const PromptCard&) = default;
    };

    struct Row {
        QString keycap;
        QString title;
        bool isCurrent = false;
        Mark mark = Mark::open;
        double opacity = 1.0;
        friend bool operator==(const Row&, const Row&) = default;
    };

    /// The configured shortcut's display text for the exercise's action, or its default's.
    static QString shortcutLabel(Exercise exercise, const ShortcutMap& shortcuts);
    static PromptCard promptCard(const Phase& phase, bool needsMicrophone, const ShortcutMap& shortcuts);
    static Mark outcomeMark(Exercise exercise, const Phase& phase, const PracticeWalkthroughModel::Outcomes& outcomes);
    static Row exerciseRow(Exercise exercise, const Phase& phase, const PracticeWalkthroughModel::Outcomes& outcomes,
                           const ShortcutMap& shortcuts);

    // --- The view -------------------------------------------------------------------------------
    PracticeScreenCallbacks callbacks;
    std::shared_ptr<PracticeStepServices> services;

    ui::View body(ui::ViewContext& ctx) const;
};

} // namespace lq
