/*
 * Builds the practice screen of the setup wizard. A PracticeSession is kept in the view's state;
 * it owns the walkthrough model, the key monitors and the timer for the automatic finish, and the
 * screen's onAppear and onDisappear drive it. Each evaluation of body passes the wizard's latest
 * callbacks to the session and lays out the screen from the model's observed values. The static
 * helpers promptCard, outcomeMark and exerciseRow turn the phase, the outcomes and the shortcuts
 * into what the screen shows. A matching key press goes through PracticeShortcutMatch, a
 * zero-delay delivery and the shortcut status check before it reaches the model.
 */
#include "wizard/PracticeStepView.h"

#include "app/ShortcutConfiguration.h"
#include "appviews/GlassButtonStyle.h"
#include "design/DSButtonStyles.h"
#include "design/DSColor.h"
#include "design/DSFont.h"
#include "design/DSLegacyMaterial.h"
#include "design/DSMotion.h"
#include "design/KeycapBadge.h"
#include "platform/DesktopConventions.h"
#include "platform/FloatingPanel.h"
#include "platform/GlobalKeyMonitors.h"
#include "ui/Button.h"
#include "ui/ButtonStyle.h"
#include "ui/ControlSize.h"
#include "ui/DefaultAction.h"
#include "ui/Image.h"
#include "ui/ModelObservation.h"
#include "ui/ProgressView.h"
#include "ui/TextField.h"
#include "ui/Transition.h"
#include "ui/Views.h"
#include "wizard/PracticeShortcutMatch.h"

#include <QHash>

#include <utility>

using namespace lq::ui;

namespace lq {

namespace {

using Model = PracticeWalkthroughModel;
using Exercise = PracticeStepView::Exercise;
using Phase = PracticeStepView::Phase;

// One shown practice screen: its model, its key monitors, whether it finished and the pending
// automatic finish. Kept in the view's state, so it lives as long as the screen's identity;
// everything that may outlive it (monitor handlers, posted deliveries, timers, buttons) holds it
// weakly.
class PracticeSession : public std::enable_shared_from_this<PracticeSession> {
public:
    // model_ is built from services_->, which has a value only because services_ is declared
    // before model_. Reordering these fields would read an empty pointer.
    explicit PracticeSession(std::shared_ptr<PracticeStepServices> services)
        : services_(std::move(services)),
          model_(std::make_shared<Model>(Model::Services{services_->scheduler, services_->notifications,
                                                         services_->onboarding, services_->shortcuts,
                                                         services_->permissions}))
    {
    }

    // Does the same cleanup as disappear, so the model and monitors are wound down even when the
    // session is dropped while still shown.
    ~PracticeSession()
    {
        autoFinish_.cancel();
        removeKeyMonitors();
        model_->teardown();
    }

    PracticeSession(const PracticeSession&) = delete;
    PracticeSession& operator=(const PracticeSession&) = delete;

    const std::shared_ptr<Model>& model() const { return model_; }
    PracticeStepServices& services() const { return *services_; }
    /// What the wizard gave the screen at its latest evaluation.
    PracticeScreenCallbacks callbacks;

    // May run again after disappear. Each run re-arms the passed handler, the monitors and the
    // phase observation.
    void appear()
    {
        const std::weak_ptr<PracticeSession> weak = weak_from_this();
        shown_ = true;
        model_->onExercisePassed = [weak] {
            const auto self = weak.lock();
            if (!self) return;
            // The callback is copied before it is called, so reassigning callbacks during the call
            // cannot destroy the function while it runs. The latest value is read at each pass,
            // not the value from the time of appear.
            const std::function<void()> detected = self->callbacks.onShortcutDetected;
            if (detected) detected();
        };
        model_->start();
        installKeyMonitors();
        // Only a change into celebration matters here. The subscription lives in phaseChange_ and
        // ends in disappear.
        phaseChange_ = model_->phase.observe([weak](const Phase& now) {
            if (!now.isCelebrating()) return;
            if (const auto self = weak.lock()) self->scheduleAutoFinish();
        });
        // Covers a model that is already celebrating when the screen appears, which the change
        // observation alone would not report.
        if (model_->phase().isCelebrating()) scheduleAutoFinish();
    }

    void disappear()
    {
        // Presses already posted check shown_ when they are delivered, so they are dropped once
        // the screen has left.
        shown_ = false;
        // A finish still pending would move the wizard from wherever the screen's leaving took it.
        autoFinish_.cancel();
        // With the observation gone, a celebration reached after leaving cannot schedule a finish.
        phaseChange_.reset();
        removeKeyMonitors();
        model_->teardown();
    }

    /// The finishing sequence, once per screen (a button or the automatic finish).
    void finish()
    {
        // The Finish button, "Skip practice" and the automatic finish all arrive here. Only the
        // first call acts.
        if (didFinish_) return;
        didFinish_ = true;
        const auto keep = shared_from_this(); // the wizard may drop the screen while moving on
        autoFinish_.cancel();
        removeKeyMonitors();
        model_->teardown();
        // Disk image cleanup is detached, so the wizard moves on without waiting. The lambda holds
        // its own copy of the function, not the session.
        if (services_->cleanUpDiskImage) {
            detach([cleanUp = services_->cleanUpDiskImage]() -> Task<> {
                Task<> work = cleanUp();
                co_await work;
            });
        }
        const std::function<void()> onFinish = callbacks.onFinish;
        if (onFinish) onFinish();
    }

    // Back only forwards to the wizard. Teardown happens when the screen's disappear runs.
    void back()
    {
        const std::function<void()> onBack = callbacks.onBack;
        if (onBack) onBack();
    }

    bool didFinish() const { return didFinish_; }

private:
    // Removes any earlier monitors first, so repeated appears never stack handlers. The global
    // monitor is added only when the monitors report availability; the local one is always added.
    void installKeyMonitors()
    {
        removeKeyMonitors();
        const std::weak_ptr<PracticeSession> weak = weak_from_this();
        if (services_->globalMonitors.availability()) {
            globalMonitor_ = services_->globalMonitors.addGlobalKeyDownMonitor([weak](const KeyEvent& keyDown) {
                if (const auto self = weak.lock()) self->handleKeyDown(keyDown);
            });
        }
        // Observes only: every key goes on to the window's views (the practice field among them).
        localMonitor_ = services_->panels.addLocalKeyMonitor([weak](const KeyEvent& keyDown) -> std::optional<KeyEvent> {
            if (const auto self = weak.lock()) self->handleKeyDown(keyDown);
            // The event is returned unchanged, so the monitor never consumes a key.
            return keyDown;
        });
    }

    void removeKeyMonitors()
    {
        // std::exchange clears each token before it is removed. When finish and then the
        // destructor both call this, the second call finds nullopt and removes nothing.
        if (const auto token = std::exchange(globalMonitor_, std::nullopt); token)
            services_->globalMonitors.removeMonitor(*token);
        if (const auto token = std::exchange(localMonitor_, std::nullopt)) services_->panels.removeLocalKeyMonitor(*token);
    }

    void handleKeyDown(const KeyEvent& keyDown)
    {
        // Repeats, non-key-downs, other keys and a celebrating phase all end here without a
        // delivery.
        const auto exercise =
            PracticeShortcutMatch::exerciseToDeliver(model_->phase(), keyDown, services_->shortcuts.shortcuts());
        if (!exercise) return;
        // The shortcut tap's health and the phase are read when the press is delivered.
        deliveries_.push_back(services_->scheduler.after(Duration(0), [weak = weak_from_this(), exercise = *exercise] {
            if (const auto self = weak.lock()) self->deliverShortcutPress(exercise);
        }));
        // Drops the timers that have already fired, so deliveries_ does not grow with every press.
        // The timer just posted stays, because it is still active.
        std::erase_if(deliveries_, [](const ScopedTimer& t) { return !t.isActive(); });
    }

    void deliverShortcutPress(Exercise exercise)
    {
        // Ignores presses that arrive after the screen left or after finish.
        if (!shown_ || didFinish_) return;
        // Without a shortcutStatus service the tap counts as active.
        const ShortcutStatus status = services_->shortcutStatus ? services_->shortcutStatus() : ShortcutStatus::active;
        if (status == ShortcutStatus::active) {
            model_->handleShortcut(Model::action(exercise));
            return;
        }
        // With a tap that is not active, the press is never handed to the model. During a prompt
        // it raises the trouble hint; in other phases it is dropped.
        if (model_->phase().isPrompting()) model_->showTroubleHint.set(true);
    }

    // Assigning autoFinish_ replaces any earlier pending finish. The timer checks the phase again
    // when it fires, so a phase that left celebration during kAutoFinishDelay does not finish the
    // screen.
    void scheduleAutoFinish()
    {
        autoFinish_ = services_->scheduler.after(PracticeStepView::kAutoFinishDelay, [weak = weak_from_this()] {
            const auto self = weak.lock();
            if (self && self->model_->phase().isCelebrating()) self->finish();
        });
    }

    std::shared_ptr<PracticeStepServices> services_;
    std::shared_ptr<Model> model_;
    // Tokens of the installed monitors. nullopt means none is installed.
    std::optional<std::uint64_t> globalMonitor_;
    std::optional<std::uint64_t> localMonitor_;
    bool didFinish_ = false;
    // True between appear and disappear.
    bool shown_ = false;
    ScopedTimer autoFinish_;
    // Pending zero-delay key deliveries. Fired ones are pruned in handleKeyDown.
    std::vector<ScopedTimer> deliveries_;
    Subscription phaseChange_;
};

const QString kSkipPractice = QStringLiteral("Skip practice");
const QString kFinish = QStringLiteral("Finish");

// For example "practice.row." and ask give "practice.row.ask".
QString identifier(const char* prefix, Exercise exercise)
{
    return QString::fromLatin1(prefix) + rawValue(exercise);
}

/// A plain-style text button in the footnote size.
View footnoteButton(const QString& title, const Color& color, std::function<void()> action)
{
    return Button(Text(title).font(DSFont::footnote).foregroundColor(color), std::move(action)).buttonStyle(PlainButtonStyle{});
}

View hairlineBorder(double cornerRadius, double displayScale)
{
    return RoundedRectangle(cornerRadius, RoundedCornerStyle::continuous)
        .strokeBorder(DSColor::hairline, StrokeStyle{hairlineWidth(displayScale)});
}

View wrappingText(const QString& text)
{
    return Text(text).font(DSFont::callout).foregroundColor(DSColor::textPrimary).fixedSize(false, true);
}

// Maps each row mark to its symbol. Only previewed carries a tooltip, and progress is a small
// spinner rather than a symbol.
View markView(PracticeStepView::Mark mark)
{
    using Mark = PracticeStepView::Mark;
    const auto symbol = [](const char* name, const Color& color) {
        return Image::systemName(QString::fromLatin1(name)).font(Font::system(16)).foregroundColor(color);
    };
    switch (mark) {
    case Mark::progress: return ProgressView().controlSize(ControlSize::small);
    case Mark::passed: return symbol("checkmark.circle.fill", DSColor::success);
    case Mark::previewed: return symbol("eye.circle.fill", DSColor::textSecondary).help(PracticeStepView::kPreviewedTooltip);
    case Mark::skipped: return symbol("minus.circle", DSColor::textTertiary);
    case Mark::open: return symbol("circle", DSColor::textTertiary);
    }
    // Reached only by a Mark value outside the listed cases.
    return EmptyView();
}

// Packs kind, exercise and run into one animation value, so the card fades whenever any of them
// changes. For example, ask (1) with a kind of 2 and a run of 1 gives 2·16 + 1·2 + 1 = 35.
std::uint64_t phaseKey(const Phase& phase)
{
    return std::uint64_t(phase.kind) * 16 + std::uint64_t(phase.exercise) * 2 + std::uint64_t(phase.run);
}

// --- Subviews of the screen ------------------------------------------------------------------------

void observeScreenModels(ViewContext& ctx, Model& model, ShortcutConfiguration& store)
{
    // Any change to the phase, outcomes, nudge, trouble hint, microphone status, field text or the
    // shortcut store re-evaluates the screen. Because the store is observed, keycaps follow a
    // remapped shortcut.
    observeModels(ctx, "practice", [&](ModelSubscriptions& subs, const std::function<void()>& changed) {
        subs.push_back(model.phase.observe([changed](const Phase&) { changed(); }));
        subs.push_back(model.outcomes.observe([changed](const Model::Outcomes&) { changed(); }));
        subs.push_back(model.nudge.observe([changed](const std::optional<QString>&) { changed(); }));
        subs.push_back(model.showTroubleHint.observe([changed](bool) { changed(); }));
        subs.push_back(model.micAuthorization.observe([changed](AuthorizationStatus) { changed(); }));
        subs.push_back(model.practiceFieldText.observe([changed](const QString&) { changed(); }));
        subs.push_back(store.shortcuts.observe([changed](const ShortcutMap&) { changed(); }));
    });
}

/// A button action that calls `call` on the model while it lives.
std::function<void()> onModel(const std::weak_ptr<Model>& weakModel, void (Model::*call)())
{
    return [weakModel, call] {
        if (const auto m = weakModel.lock()) ((*m).*call)();
    };
}

// Holds the session weakly, like every other control on the screen.
View backButton(const std::weak_ptr<PracticeSession>& weak)
{
    return Button(HStack(4, VerticalAlignment::center(),
                         {Image::systemName(QStringLiteral("chevron.left")), Text(QStringLiteral("Back"))}),
                  [weak] {
                      if (const auto s = weak.lock()) s->back();
                  })
        .buttonStyle(DSGhostButtonStyle{})
        .accessibilityIdentifier(QStringLiteral("practice.back"));
}

View eyebrow()
{
    return Text(PracticeStepView::kEyebrow.toUpper()).font(DSFont::eyebrow).tracking(0.6).foregroundColor(DSColor::textSecondary);
}

View exerciseList(const Model& model, const Phase& phase, const ShortcutMap& shortcuts)
{
    std::vector<View> rows;
    // One row per entry of kAllExercises, in that order.
    for (const Exercise exercise : Model::kAllExercises) {
        const PracticeStepView::Row row = PracticeStepView::exerciseRow(exercise, phase, model.outcomes(), shortcuts);
        rows.push_back(HStack(8, VerticalAlignment::center(),
                              {View(KeycapBadge{row.keycap}),
                               Text(row.title)
                                   .font(DSFont::callout)
                                   .fontWeight(row.isCurrent ? FontWeight::semibold : FontWeight::regular)
                                   .foregroundColor(row.isCurrent ? DSColor::textPrimary : DSColor::textSecondary),
                               Spacer(), markView(row.mark).accessibilityIdentifier(identifier("practice.mark.", exercise))})
                           .opacity(row.opacity)
                           .accessibilityIdentifier(identifier("practice.row.", exercise)));
    }
    return VStack(8, HorizontalAlignment::leading(), std::move(rows));
}

View sampleSentence()
{
    return Text(PracticeStepView::kSampleSentence)
        .font(DSFont::body)
        .lineSpacing(6)
        .foregroundColor(DSColor::textPrimary)
        .textSelection(true)
        .accessibilityIdentifier(QStringLiteral("practice.sampleSentence"));
}

// The binding reads an empty string once the model is gone and drops writes after that.
View practiceField(const std::weak_ptr<Model>& weakModel, double scale)
{
    const Binding<QString> fieldText(
        [weakModel] {
            const auto m = weakModel.lock();
            return m ? m->practiceFieldText() : QString();
        },
        [weakModel](QString text) {
            // The model follows its field itself (practiceFieldChanged).
            if (const auto m = weakModel.lock()) m->practiceFieldText.set(std::move(text));
        });
    // The minimum height of 2 · 18 keeps room for two lines before any text is typed.
    return TextField(PracticeStepView::kFieldPlaceholder, fieldText)
        .font(DSFont::body)
        .accessibilityIdentifier(QStringLiteral("practice.field"))
        .frame({.minHeight = 2 * 18.0, .alignment = Alignment::topLeading()})
        .padding(8)
        .background(View(DSColor::windowBackground))
        .clipShape(ShapeGeometry::roundedRectangle(10, RoundedCornerStyle::continuous))
        .overlay(hairlineBorder(10, scale));
}

// Shown instead of the whole prompt while the model needs the microphone. Both of its buttons
// reach the model through onModel.
View microphoneGate(const std::weak_ptr<Model>& model)
{
    return VStack(8, HorizontalAlignment::leading(),
                  {wrappingText(PracticeStepView::kMicrophoneGate),
                   HStack(8, VerticalAlignment::center(),
                          {Button(QStringLiteral("Allow microphone"), onModel(model, &Model::requestMicrophone))
                               .buttonStyle(DSSecondaryButtonStyle{})
                               .accessibilityIdentifier(QStringLiteral("practice.allowMicrophone")),
                           Button(QStringLiteral("Watch a preview instead"), onModel(model, &Model::playPreview))
                               .buttonStyle(DSGhostButtonStyle{})
                               .accessibilityIdentifier(QStringLiteral("practice.preview"))})})
        .accessibilityIdentifier(QStringLiteral("practice.microphoneGate"));
}

View promptLine(const PracticeStepView::PromptCard& card, const QString& keycap)
{
    // Aligning on the first text baseline keeps the keycap in line with the prefix when the suffix
    // wraps.
    return HStack(6, VerticalAlignment::firstTextBaseline(),
                  {Text(card.prefix).font(DSFont::callout).fontWeight(FontWeight::semibold).foregroundColor(DSColor::textPrimary),
                   View(KeycapBadge{keycap}),
                   Text(card.suffix)
                       .font(DSFont::callout)
                       .fontWeight(FontWeight::semibold)
                       .foregroundColor(DSColor::textPrimary)
                       .fixedSize(false, true)})
        .accessibilityIdentifier(QStringLiteral("practice.promptLine"));
}

View runningStatus(const PracticeStepView::PromptCard& card)
{
    return HStack(8, VerticalAlignment::center(), {ProgressView().controlSize(ControlSize::small), wrappingText(card.status)})
        .accessibilityIdentifier(QStringLiteral("practice.status"));
}

View celebration()
{
    return HStack(8, VerticalAlignment::center(),
                  {Image::systemName(QStringLiteral("checkmark.circle.fill")).font(Font::system(16)).foregroundColor(DSColor::success),
                   wrappingText(PracticeStepView::kCelebration)})
        .accessibilityIdentifier(QStringLiteral("practice.celebration"));
}

/// The card's first line: what the card is about in this phase.
View promptHeadline(const PracticeStepView::PromptCard& card, const Phase& phase, const ShortcutMap& shortcuts,
                    const std::weak_ptr<Model>& model)
{
    switch (card.kind) {
    case PracticeStepView::PromptKind::microphoneGate: return microphoneGate(model);
    case PracticeStepView::PromptKind::prompt:
        // While celebrating, the prompt line gets an empty keycap instead of a shortcut label.
        return promptLine(card, phase.isCelebrating() ? QString() : PracticeStepView::shortcutLabel(phase.exercise, shortcuts));
    case PracticeStepView::PromptKind::running: return runningStatus(card);
    case PracticeStepView::PromptKind::celebration: return celebration();
    }
    // Reached only by a PromptKind value outside the listed cases.
    return celebration();
}

View promptCardView(const std::shared_ptr<Model>& model, const Phase& phase, const ShortcutMap& shortcuts, double scale,
                    const std::optional<Animation>& fade)
{
    // The card's parts are added in a fixed order: headline, sample sentence or practice field,
    // then "Skip this one" when the card offers it.
    const PracticeStepView::PromptCard card = PracticeStepView::promptCard(phase, model->needsMicrophone(), shortcuts);
    std::vector<View> children{promptHeadline(card, phase, shortcuts, model)};
    if (card.showsSampleSentence) children.push_back(sampleSentence());
    if (card.showsPracticeField) children.push_back(practiceField(model, scale));
    if (card.offersSkip) {
        children.push_back(footnoteButton(QStringLiteral("Skip this one"), DSColor::textTertiary,
                                          onModel(model, &Model::skipCurrentExercise))
                               .accessibilityIdentifier(QStringLiteral("practice.skipOne")));
    }
    return VStack(12, HorizontalAlignment::leading(), std::move(children))
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .padding(12)
        .background(View(DSColor::fillSubtle))
        .clipShape(ShapeGeometry::roundedRectangle(12, RoundedCornerStyle::continuous))
        .overlay(hairlineBorder(12, scale))
        .animation(fade, phaseKey(phase))
        .accessibilityIdentifier(QStringLiteral("practice.card"));
}

View hintText(const QString& text, const char* identifier)
{
    return Text(text)
        .font(DSFont::footnote)
        .foregroundColor(DSColor::textSecondary)
        .fixedSize(false, true)
        .transition(Transition::opacity())
        .accessibilityIdentifier(QString::fromLatin1(identifier));
}

/// A nudge hides the trouble hint while it is set.
View hintArea(const Model& model, const std::function<void()>& openInputMonitoringSettings,
              const std::optional<Animation>& fade)
{
    // Precedence: a nudge comes first. The trouble hint is a settings button on macOS and plain
    // text elsewhere, and otherwise the area is empty.
    const std::optional<QString> nudge = model.nudge();
    View hint;
    if (nudge) {
        hint = hintText(*nudge, "practice.nudge");
    } else if (model.showTroubleHint() && DesktopConventions::current().isMacOS) {
        hint = footnoteButton(PracticeStepView::kTroubleHint, DSColor::textSecondary,
                              [open = openInputMonitoringSettings] {
                                  if (open) open();
                              })
                   .transition(Transition::opacity())
                   .accessibilityIdentifier(QStringLiteral("practice.troubleHint"));
    } else if (model.showTroubleHint()) {
        hint = hintText(PracticeStepView::kLinuxTroubleHint, "practice.troubleHint");
    }
    // The animation value is 0 without a nudge and the nudge's hash plus one with one. A new nudge
    // text fades in, and the offset keeps a nudge whose hash is 0 distinct from no nudge.
    return ZStack({hint}).animation(fade, nudge ? std::uint64_t(qHash(*nudge)) + 1 : 0);
}

/// "Skip practice", and Finish once an exercise has an outcome.
View footer(bool hasRecordedOutcome, bool legacyMaterial, const std::function<void()>& finish)
{
    // "Skip practice" is always shown and calls the same finish as Finish, so both run the
    // once-only sequence in PracticeSession::finish.
    std::vector<View> items{Button(kSkipPractice, finish)
                                .buttonStyle(DSGhostButtonStyle{})
                                .accessibilityIdentifier(QStringLiteral("practice.skipPractice")),
                            Spacer()};
    if (hasRecordedOutcome) {
        View finishButton = Button(kFinish, finish);
        // Legacy material gets the primary style; otherwise the accent glass style is used.
        finishButton = legacyMaterial ? finishButton.buttonStyle(DSPrimaryButtonStyle{false})
                                      : finishButton.buttonStyle(GlassButtonStyle{Color(DSColor::accent)});
        items.push_back(defaultAction(finishButton).accessibilityIdentifier(QStringLiteral("practice.finish")));
    }
    return HStack(8, VerticalAlignment::center(), std::move(items));
}

} // namespace

// --- What the screen shows ------------------------------------------------------------------------

QString PracticeStepView::shortcutLabel(Exercise exercise, const ShortcutMap& shortcuts)
{
    // shortcutInEffect falls back to the action's default shortcut when the map has no entry, so a
    // label is produced either way.
    return ShortcutConfiguration::displayString(shortcutInEffect(shortcuts, Model::action(exercise)));
}

PracticeStepView::PromptCard PracticeStepView::promptCard(const Phase& phase, bool needsMicrophone, const ShortcutMap& shortcuts)
{
    PromptCard card;
    // Celebration returns the card untouched, with no status, prompt or skip.
    if (phase.isCelebrating()) return card;
    const Exercise exercise = phase.exercise;
    const QString label = shortcutLabel(exercise, shortcuts);
    // The sample sentence belongs to explain and ask; transcribe shows the practice field instead.
    card.showsSampleSentence = exercise != Exercise::transcribe;
    card.showsPracticeField = exercise == Exercise::transcribe;
    // Running is checked before the microphone, so a running exercise shows its status even while
    // the model reports it needs the microphone. For example, ask with label L reads "Listening —
    // ask your question, then press L to finish."
    if (phase.isRunning()) {
        card.kind = PromptKind::running;
        switch (exercise) {
        case Exercise::explain: card.status = QStringLiteral("Watch the answer appear next to this window."); break;
        case Exercise::ask:
            card.status = QStringLiteral("Listening — ask your question, then press ") + label + QStringLiteral(" to finish.");
            break;
        case Exercise::transcribe:
            card.status = QStringLiteral("Listening — say a sentence, then press ") + label + QStringLiteral(" to finish.");
            break;
        }
        return card;
    }
    if (needsMicrophone) {
        // The gate stands alone: no prompt, no sentence or field, no "Skip this one".
        card.kind = PromptKind::microphoneGate;
        card.showsSampleSentence = false;
        card.showsPracticeField = false;
        return card;
    }
    // Only this plain prompt offers "Skip this one".
    card.kind = PromptKind::prompt;
    card.offersSkip = true;
    switch (exercise) {
    case Exercise::explain:
        card.prefix = QStringLiteral("Press");
        card.suffix = QStringLiteral("on this sentence.");
        break;
    case Exercise::ask:
        card.prefix = QStringLiteral("Press");
        card.suffix = QStringLiteral("and ask out loud \"What does this mean?\" — then press it again.");
        break;
    case Exercise::transcribe:
        card.prefix = QStringLiteral("Click the field, press");
        card.suffix = QStringLiteral("and say a sentence — Lumenquill types it for you.");
        break;
    }
    return card;
}

PracticeStepView::Mark PracticeStepView::outcomeMark(Exercise exercise, const Phase& phase, const Model::Outcomes& outcomes)
{
    // The running exercise shows the spinner even if it already has a recorded outcome.
    if (phase.isRunning() && phase.exercise == exercise) return Mark::progress;
    const auto found = outcomes.find(exercise);
    if (found == outcomes.end()) return Mark::open;
    switch (found->second) {
    case Outcome::passed: return Mark::passed;
    case Outcome::previewed: return Mark::previewed;
    case Outcome::skipped: return Mark::skipped;
    // A pending outcome looks the same as no entry.
    case Outcome::pending: return Mark::open;
    }
    return Mark::open;
}

PracticeStepView::Row PracticeStepView::exerciseRow(Exercise exercise, const Phase& phase, const Model::Outcomes& outcomes,
                                                    const ShortcutMap& shortcuts)
{
    Row row;
    row.keycap = shortcutLabel(exercise, shortcuts);
    row.title = Model::title(exercise);
    row.isCurrent = phase.currentExercise() == exercise;
    row.mark = outcomeMark(exercise, phase, outcomes);
    const auto found = outcomes.find(exercise);
    // Only rows that are not current and have no outcome, or a pending one, are dimmed. For
    // example, with explain passed, ask current and transcribe untouched, the opacities are 1, 1
    // and 0.6.
    const bool open = found == outcomes.end() || found->second == Outcome::pending;
    row.opacity = row.isCurrent || !open ? 1.0 : 0.6;
    return row;
}

// --- The view --------------------------------------------------------------------------------------

std::function<View(const PracticeScreenCallbacks&)> PracticeStepView::screen(PracticeStepServices services)
{
    // The services are moved once into a shared pointer. Every screen this maker builds, and every
    // session, shares them, which keeps them alive as long as any holder.
    auto shared = std::make_shared<PracticeStepServices>(std::move(services));
    return [shared](const PracticeScreenCallbacks& callbacks) { return View(PracticeStepView{callbacks, shared}); };
}

View PracticeStepView::body(ViewContext& ctx) const
{
    // The session is created on the first evaluation and then reused for as long as the view's
    // state lives.
    const State<std::shared_ptr<PracticeSession>> held = ctx.state("session", std::shared_ptr<PracticeSession>());
    if (!*held) held.set(std::make_shared<PracticeSession>(services));
    const std::shared_ptr<PracticeSession> session = *held;
    // Refreshed on every evaluation, so the session always calls the wizard's latest callbacks.
    session->callbacks = callbacks;
    const std::shared_ptr<Model> model = session->model();
    observeScreenModels(ctx, *model, services->shortcuts);

    const std::weak_ptr<PracticeSession> weak = session;
    const Phase phase = model->phase();
    const ShortcutMap& shortcuts = services->shortcuts.shortcuts();
    // Under Reduce Motion the card and hint changes are not animated.
    const std::optional<Animation> fade = ctx.reduceMotion() ? std::nullopt : std::optional<Animation>(DSMotion::fade);
    const auto finish = [weak] {
        if (const auto s = weak.lock()) s->finish();
    };

    return VStack(16, HorizontalAlignment::leading(),
                  {HStack(0, VerticalAlignment::center(), {backButton(weak), Spacer()}), eyebrow(),
                   exerciseList(*model, phase, shortcuts), promptCardView(model, phase, shortcuts, ctx.displayScale(), fade),
                   hintArea(*model, services->openInputMonitoringSettings, fade), Spacer(0),
                   footer(model->hasRecordedOutcome(), isLegacyMaterialOn(ctx.environment()), finish)})
        .padding(24)
        .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
        .accessibilityIdentifier(QStringLiteral("practice"))
        .onAppear([weak] {
            if (const auto s = weak.lock()) s->appear();
        })
        .onDisappear([weak] {
            if (const auto s = weak.lock()) s->disappear();
        });
}

} // namespace lq
