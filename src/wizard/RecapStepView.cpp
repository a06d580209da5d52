/*
 * Builds the wizard's recap screen. It loads the stored practice outcomes into screen state and
 * shows one row per exercise, with a keycap card of the three moves, a desktop-specific hint and a
 * Finish button. The screen rebuilds when the shortcut map changes, so the keycaps follow the
 * configuration. On each appearance it reloads the outcomes and posts the recap-shown
 * notification. Unless reduced motion is on, it then calls onCelebrate and schedules the celebrate
 * flag after kCelebrateDelay, which bursts the passed check marks.
 */
#include "wizard/RecapStepView.h"

#include "app/ShortcutConfiguration.h"
#include "appviews/GlassButtonStyle.h"
#include "base/Scheduler.h"
#include "design/DSButtonStyles.h"
#include "design/DSColor.h"
#include "design/DSFont.h"
#include "design/DSLegacyMaterial.h"
#include "onboarding/OnboardingService.h"
#include "onboarding/ShortcutKeycapRow.h"
#include "onboarding/WizardPresence.h"
#include "platform/DesktopConventions.h"
#include "platform/NotificationCenter.h"
#include "ui/Button.h"
#include "ui/DefaultAction.h"
#include "ui/Image.h"
#include "ui/ModelObservation.h"
#include "ui/Transition.h"
#include "ui/Views.h"

#include <memory>

using namespace lq::ui;

namespace lq {

namespace {

using Exercise = PracticeWalkthroughModel::Exercise;
using Outcome = PracticeWalkthroughModel::ExerciseOutcome;

// Label and description are plain C strings, converted with QString::fromUtf8 where movesCard
// builds each row.
struct Move {
    Exercise exercise;
    const char* label;
    const char* description;
};

// The card's order and wording; the shortcut shown is the configured one or the exercise's default.
constexpr Move kMoves[] = {
    {Exercise::explain, "Explain", "Explain selected text"},
    {Exercise::ask, "Ask", "Ask anything about a selection"},
    {Exercise::transcribe, "Transcribe", "Speak — Lumenquill types it"},
};

// done sets both the title colour and the row's opacity in outcomeRow.
struct OutcomeLook {
    const char* symbol;
    Color color;
    /// "Previewed" / "Skipped"; none for the others.
    const char* note;
    bool done;
};

// Previewed counts as done and gets full opacity; skipped and pending are dimmed. A skipped row
// shows minus.circle in the tertiary colour with the note "Skipped" at opacity 0.6.
OutcomeLook lookOf(Outcome outcome)
{
    switch (outcome) {
    case Outcome::passed: return {"checkmark.circle.fill", DSColor::success, nullptr, true};
    case Outcome::previewed: return {"eye.circle.fill", DSColor::textSecondary, "Previewed", true};
    case Outcome::skipped: return {"minus.circle", DSColor::textTertiary, "Skipped", false};
    case Outcome::pending: break;
    }
    // Pending, and any value outside the switch, gets an empty circle.
    return {"circle", DSColor::textTertiary, nullptr, false};
}

View outcomeRow(Exercise exercise, Outcome outcome, bool celebrate)
{
    // Every identifier extends this one, e.g. the prefix plus ".icon", ".title" or ".note".
    const QString id = QStringLiteral("recap.outcome.") + rawValue(exercise);
    const OutcomeLook look = lookOf(outcome);
    View icon = Image::systemName(QString::fromUtf8(look.symbol)).font(Font::system(16)).foregroundColor(look.color);
    if (outcome == Outcome::previewed) icon = icon.help(RecapStepView::kPreviewTooltip);
    // Every passed check mark bursts once, when the celebration flag turns on.
    if (outcome == Outcome::passed)
        icon = icon.changeEffect(ChangeEffect::burst(QStringLiteral("sparkle"), DSColor::success), celebrate ? 1 : 0);
    std::vector<View> parts{
        icon.accessibilityIdentifier(id + QStringLiteral(".icon")),
        Text(PracticeWalkthroughModel::title(exercise))
            .font(DSFont::callout)
            .fontWeight(FontWeight::medium)
            .foregroundColor(look.done ? DSColor::textPrimary : DSColor::textSecondary)
            .accessibilityIdentifier(id + QStringLiteral(".title")),
        Spacer()};
    if (look.note)
        parts.push_back(Text(QString::fromUtf8(look.note))
                            .font(DSFont::footnote)
                            .foregroundColor(DSColor::textTertiary)
                            .accessibilityIdentifier(id + QStringLiteral(".note")));
    return HStack(8, VerticalAlignment::center(), std::move(parts))
        .opacity(look.done ? 1.0 : 0.6)
        .id(rawValue(exercise))
        .accessibilityIdentifier(id);
}

// Each keycap shows the shortcut in effect for the exercise's action in the given map. The border
// uses the screen's hairline width.
View movesCard(const ShortcutMap& configured, double hairline)
{
    std::vector<View> rows;
    for (const Move& move : kMoves) {
        const ShortcutAction action = PracticeWalkthroughModel::action(move.exercise);
        const Shortcut shortcut = shortcutInEffect(configured, action);
        rows.push_back(View(ShortcutKeycapRow{ShortcutConfiguration::displayString(shortcut), QString::fromUtf8(move.label),
                                              QString::fromUtf8(move.description)})
                           .accessibilityIdentifier(QStringLiteral("recap.move.") + rawValue(action)));
    }
    const RoundedRectangle card(12, RoundedCornerStyle::continuous);
    return VStack(8, HorizontalAlignment::leading(), std::move(rows))
        .padding(12)
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .background(DSColor::fillSubtle, card)
        .clipShape(card)
        .overlay(card.strokeBorder(DSColor::hairline, hairline))
        .accessibilityIdentifier(QStringLiteral("recap.moves"));
}

// Legacy material gets the primary style and anything else the accent glass style; the button is
// wrapped as the screen's default action.
View finishButton(const std::function<void()>& onFinish, bool legacy)
{
    View button = legacy ? Button(QStringLiteral("Finish"), onFinish).buttonStyle(DSPrimaryButtonStyle{false})
                         : Button(QStringLiteral("Finish"), onFinish).buttonStyle(GlassButtonStyle{Color(DSColor::accent)});
    return defaultAction(button.accessibilityIdentifier(QStringLiteral("recap.finish")));
}

} // namespace

// A missing or unrecognised stored value becomes pending, so the map always holds all three
// exercises.
PracticeWalkthroughModel::Outcomes loadPracticeOutcomes(const OnboardingService& onboarding)
{
    const QMap<QString, QString> stored = onboarding.practiceOutcomes();
    PracticeWalkthroughModel::Outcomes outcomes;
    for (const Exercise exercise : PracticeWalkthroughModel::kAllExercises) {
        const auto it = stored.constFind(rawValue(exercise));
        const std::optional<Outcome> outcome = it != stored.constEnd() ? practiceOutcomeFromRaw(*it) : std::nullopt;
        outcomes[exercise] = outcome.value_or(Outcome::pending);
    }
    return outcomes;
}

// The services are copied once into a shared_ptr held by the closure. Each showing's view gets a
// raw pointer into it, which stays valid while the closure lives.
std::function<View(const RecapScreenCallbacks&)> RecapStepView::screen(RecapStepServices services)
{
    auto held = std::make_shared<RecapStepServices>(services);
    return [held](const RecapScreenCallbacks& callbacks) {
        return View(RecapStepView{callbacks.onFinish, callbacks.onCelebrate, held.get()});
    };
}

// Only when every exercise is passed or previewed does it return kTitle. Passed, previewed and
// skipped gives kTitleWithMovesLeft.
QString RecapStepView::title(const PracticeWalkthroughModel::Outcomes& outcomes)
{
    for (const Exercise exercise : PracticeWalkthroughModel::kAllExercises) {
        const auto it = outcomes.find(exercise);
        const Outcome outcome = it != outcomes.end() ? it->second : Outcome::pending;
        if (outcome != Outcome::passed && outcome != Outcome::previewed) return kTitleWithMovesLeft;
    }
    return kTitle;
}

View RecapStepView::body(ViewContext& ctx) const
{
    RecapStepServices* s = services;
    // The stored outcomes are read only when the state is created; onAppear reloads them for each
    // appearance.
    const State<PracticeWalkthroughModel::Outcomes> outcomes = ctx.state("outcomes", loadPracticeOutcomes(s->onboarding));
    const State<bool> celebrate = ctx.state("celebrate", false);
    // The delayed celebration belongs to this showing: it is cancelled with the screen's state.
    const std::weak_ptr<ScopedTimer> celebration = *ctx.state("celebration", std::make_shared<ScopedTimer>());
    ShortcutConfiguration* shortcuts = &s->shortcuts;
    // A change in the shortcut map triggers a rebuild, so movesCard shows the new keycaps.
    observeModels(ctx, "recap", [&](ModelSubscriptions& subs, const std::function<void()>& changed) {
        subs.push_back(shortcuts->shortcuts.observe([changed](const ShortcutMap&) { changed(); }));
    });
    const bool legacy = isLegacyMaterialOn(ctx.environment());

    std::vector<View> rows;
    for (const Exercise exercise : PracticeWalkthroughModel::kAllExercises) {
        const auto it = outcomes->find(exercise);
        rows.push_back(outcomeRow(exercise, it != outcomes->end() ? it->second : Outcome::pending, *celebrate));
    }

    const View menuBarHint =
        HStack(8, VerticalAlignment::firstTextBaseline(),
               {Image::systemName(QStringLiteral("menubar.arrow.up.rectangle"))
                    .font(Font::system(16))
                    .foregroundColor(DSColor::textPrimary),
                Text(desktopText(QStringLiteral("Lumenquill lives in your menu bar — look up now"),
                                 QStringLiteral("Lumenquill lives in your system tray — look for its icon now")))
                    .font(DSFont::callout)
                    .fontWeight(FontWeight::semibold)
                    .foregroundColor(DSColor::textPrimary)
                    .fixedSize(false, true)})
            .accessibilityIdentifier(QStringLiteral("recap.menuBarHint"));

    const View content =
        VStack(16, HorizontalAlignment::leading(),
               {Text(title(*outcomes).toUpper())
                    .font(DSFont::eyebrow)
                    .tracking(0.6)
                    .foregroundColor(DSColor::textSecondary)
                    .accessibilityIdentifier(QStringLiteral("recap.title")),
                VStack(8, HorizontalAlignment::leading(), std::move(rows)),
                movesCard(shortcuts->shortcuts(), ctx.hairline()),
                menuBarHint,
                Text("Lumenquill can read what's on your screen to answer better — tune this in Settings → Intelligence.")
                    .font(DSFont::footnote)
                    .foregroundColor(DSColor::textSecondary)
                    .lineSpacing(2)
                    .accessibilityIdentifier(QStringLiteral("recap.screenNote")),
                Spacer(0),
                HStack(8, VerticalAlignment::center(), {Spacer(), finishButton(onFinish, legacy)})})
            .padding(24)
            .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});

    // Everything the appearance does works on copies: the screen may be gone when the delay ends.
    const MotionSettings motion = ctx.motion();
    return content.accessibilityIdentifier(QStringLiteral("recap"))
        .onAppear([s, outcomes, celebrate, celebration, motion, onCelebrate = onCelebrate] {
            // The outcomes are reloaded because the state may predate practice done since it was
            // created. The recap-shown notification is posted on every appearance.
            outcomes.set(loadPracticeOutcomes(s->onboarding));
            s->notifications.post(wizardNotification::recapShown);
            // Under reduced motion, neither onCelebrate runs nor the flag is set, so the check
            // marks never burst.
            if (motion.reduceMotion()) return;
            if (onCelebrate) onCelebrate();
            const std::shared_ptr<ScopedTimer> timer = celebration.lock();
            if (!timer) return; // the screen is gone already
            *timer = s->scheduler.after(kCelebrateDelay, [celebrate] { celebrate.set(true); });
        });
}

} // namespace lq
