// The recap screen in the wizard window, in virtual time: the stored outcomes read into its rows
// (and read again when it appears), what its appearance does and in which order (the notification,
// the window's sweep at once, the sparkles 0.35 s later, none of the motion under Reduce Motion),
// the moves card following the shortcuts, and Finish on Return.

#include "WizardTestSupport.h"
#include "platform/VirtualKeys.h"

#include "app/ShortcutConfiguration.h"
#include "platform/NotificationCenter.h"
#include "ui/Views.h"
#include "wizard/RecapStepView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace lq {
namespace {

using testing::WizardFixture;
using Outcome = PracticeOutcome;
using Exercise = PracticeExercise;

// The fixture swaps the wizard's recap service for a wrapper that logs the celebration sweep into
// events. It also observes the recapShown notification into the same list, so tests can compare
// the order of "shown", "sweep" and, from the beforeAppearing hook, "stored".
class RecapStepViewTest : public ::testing::Test, public WizardFixture {
protected:
    RecapStepViewTest()
    {
        // make is built once from the fixture's onboarding, shortcuts, notifications and
        // scheduler. Each time the wizard asks for the recap screen, the lambda wraps the window's
        // callbacks and passes them to make.
        services.recap = [this, make = RecapStepView::screen(RecapStepServices{
            .onboarding = onboarding,
            .shortcuts = shortcuts,
            .notifications = notifications,
            .scheduler = scheduler})](
                             const RecapScreenCallbacks& callbacks) {
            // onFinish passes through unchanged. onCelebrate is replaced by a closure that records
            // "sweep" first and then calls the window's own sweep, when one was given, so the
            // window's animation still runs.
            const RecapScreenCallbacks logged{callbacks.onFinish, [this, sweep = callbacks.onCelebrate] {
                                                  events.push_back(QStringLiteral("sweep"));
                                                  if (sweep) sweep();
                                              }};
            // With no hook set, the screen is returned as it is, so the layout checks see no extra
            // view.
            if (!beforeAppearing) return make(logged);
            // Runs after the screen's first evaluation and before its own appearance.
            return ui::View(ui::ZStack({ui::View(ui::Color::clear()).frame(0, 0).onAppear(beforeAppearing), make(logged)}));
        };
    }
    // Closing the wizard and draining the scheduler here lets pending timers, such as the delayed
    // sparkle burst, run out. This happens in the body, while the fixture's members
    // (notifications, shortcuts, events) still exist.
    ~RecapStepViewTest() override
    {
        panel.closeInstallWizard();
        scheduler.runUntilIdle();
    }

    // Only the given exercises are written, and entries already stored stay. This is why the case
    // loops remove the whole outcomes key from defaults before storing each case.
    void store(const std::map<Exercise, QString>& outcomes)
    {
        for (const auto& [exercise, raw] : outcomes) onboarding.setPracticeOutcome(rawValue(exercise), raw);
    }
    // Recording starts only after show returns. The sparkle bursts fire 0.35 s later, so they are
    // still logged; the immediate notification and sweep are checked through events instead.
    void showRecap()
    {
        show(WizardScreen::recap);
        host().recordAnimations();
    }
    // Builds identifiers of the form "recap.outcome.<raw>". With a part such as "icon", ".icon" is
    // appended to give the icon's identifier.
    static QString id(Exercise exercise, const char* part = nullptr)
    {
        QString out = QStringLiteral("recap.outcome.") + rawValue(exercise);
        if (part) out += QLatin1Char('.') + QString::fromLatin1(part);
        return out;
    }
    /// The first tooltip inside the view with this identifier.
    QString tooltipIn(const QString& identifier) const
    {
        // A missing view and a view without any tooltip both give an empty string, which the row
        // table uses to mean "no tooltip".
        const ui::Element* e = find(*host().rootElement(), identifier);
        return e ? firstTooltip(*e) : QString();
    }
    // Searches depth first: the element's own tooltip comes before any child's, and the first
    // non-empty one found wins.
    static QString firstTooltip(const ui::Element& e)
    {
        if (!e.tooltip().isEmpty()) return e.tooltip();
        for (const auto& c : e.children())
            if (QString t = firstTooltip(*c); !t.isEmpty()) return t;
        return {};
    }
    /// Plays of the sparkle burst on this exercise's icon.
    std::vector<ui::AnimationEvent> bursts(Exercise exercise)
    {
        std::vector<ui::AnimationEvent> out;
        // Keeps only log entries on this exercise's icon whose animated property is "effect";
        // other animations on the icon, or effects on other views, are ignored.
        for (const ui::AnimationEvent& e : host().animationLog())
            if (e.view == id(exercise, "icon") && e.property == QStringLiteral("effect")) out.push_back(e);
        return out;
    }
    /// How dark the darkest pixel of a view is drawn on white (0 white … 255 black).
    int darkness(const QImage& image, const QString& identifier) const
    {
        // A view with no frame gives an empty rect, so the loops never run and the result is 0.
        // The intersection with the image keeps pixel() inside the image.
        const QRect r = host().frameOf(identifier).value_or(QRectF()).toAlignedRect() & image.rect();
        int darkest = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) darkest = std::max(darkest, 255 - qGray(image.pixel(x, y)));
        return darkest;
    }
    /// Green pixels around an icon but outside every icon (which may be green themselves):
    /// sparkles in flight.
    int sparklePixels(Exercise exercise)
    {
        const QImage image = host().render(Qt::white);
        std::vector<QRectF> icons;
        for (const Exercise e : PracticeWalkthroughModel::kAllExercises)
            icons.push_back(host().frameOf(id(e, "icon")).value_or(QRectF()).adjusted(-1, -1, 1, 1));
        // Searches 30 px beyond the target icon on each side, which is where the sparkles fly.
        const QRectF around = host().frameOf(id(exercise, "icon")).value_or(QRectF()).adjusted(-30, -30, 30, 30);
        int count = 0;
        for (int y = int(around.top()); y < int(around.bottom()); ++y)
            for (int x = int(around.left()); x < int(around.right()); ++x) {
                // Each pixel is tested at its centre, x + 0.5 and y + 0.5, against the padded icon
                // frames.
                const bool onIcon = std::any_of(icons.begin(), icons.end(), [&](const QRectF& r) { return r.contains(x + 0.5, y + 0.5); });
                if (!image.rect().contains(x, y) || onIcon) continue;
                const QColor c = image.pixelColor(x, y);
                // A pixel counts as green only when green beats both red and blue by more than 60.
                // For example, (40, 200, 60) counts, but (150, 200, 150) does not, because 200 is
                // not above 210.
                count += c.green() > c.red() + 60 && c.green() > c.blue() + 60;
            }
        return count;
    }

    NotificationCenter notifications;
    // Reads and writes the fixture's defaults, the same store the recap's moves card follows.
    ShortcutConfiguration shortcuts{defaults};
    QStringList events;
    // Declared after notifications and events, so both are already constructed when the observer
    // is added. The recap must post the notification with an empty userInfo.
    NotificationObservation recapShown = notifications.addObserver(
        wizardNotification::recapShown, [this](const Notification& n) {
            EXPECT_TRUE(n.userInfo.isEmpty());
            events.push_back(QStringLiteral("shown"));
        });
    // Empty by default; a test sets it to act between the screen's construction and its
    // appearance.
    std::function<void()> beforeAppearing;
};

TEST_F(RecapStepViewTest, LoadedOutcomesHaveAnEntryForEveryExerciseAndReadUnknownOnesAsPending)
{
    using Outcomes = PracticeWalkthroughModel::Outcomes;
    struct Case {
        const char* name;
        std::map<Exercise, QString> stored;
        Outcomes expected;
    };
    // Unknown raw names such as "done", and names in the wrong case such as "Passed", read as
    // pending. So do exercises with no entry at all.
    const Case cases[] = {
        {"nothing stored", {}, {{Exercise::explain, Outcome::pending}, {Exercise::ask, Outcome::pending}, {Exercise::transcribe, Outcome::pending}}},
        {"all four names",
         {{Exercise::explain, "passed"}, {Exercise::ask, "previewed"}, {Exercise::transcribe, "skipped"}},
         {{Exercise::explain, Outcome::passed}, {Exercise::ask, Outcome::previewed}, {Exercise::transcribe, Outcome::skipped}}},
        {"pending, unknown and wrong case",
         {{Exercise::explain, "pending"}, {Exercise::ask, "done"}, {Exercise::transcribe, "Passed"}},
         {{Exercise::explain, Outcome::pending}, {Exercise::ask, Outcome::pending}, {Exercise::transcribe, Outcome::pending}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's outcomes, since store only adds entries.
        defaults.remove(onboarding.wizardPracticeOutcomesKey);
        store(c.stored);
        EXPECT_EQ(loadPracticeOutcomes(onboarding), c.expected);
    }
}

TEST_F(RecapStepViewTest, RowsShowEachOutcome)
{
    store({{Exercise::explain, "passed"}, {Exercise::ask, "previewed"}, {Exercise::transcribe, "skipped"}});
    showRecap();
    wait(2); // the burst is over
    struct Row {
        Exercise exercise;
        const char* symbol;
        const char* note;
        const char* tooltip;
        bool dimmed;
    };
    // A passed row shows the check mark with no note or tooltip. A previewed row shows the eye
    // with a note and a tooltip. A skipped row shows the remove symbol and is dimmed.
    const Row rows[] = {
        {Exercise::explain, "Checkmark in a circle", "", "", false},
        {Exercise::ask, "Eye in a circle", "Previewed", "Previewed — watched the sample, not run live", false},
        {Exercise::transcribe, "Remove", "Skipped", "", true},
    };
    // Rendered once, after the burst, so no sparkle pixels fall inside the title frames.
    const QImage image = host().render(Qt::white);
    for (const Row& r : rows) {
        SCOPED_TRACE(rawValue(r.exercise).toStdString());
        EXPECT_EQ(textIn(id(r.exercise, "icon")), QString::fromUtf8(r.symbol));
        EXPECT_EQ(textIn(id(r.exercise, "title")), PracticeWalkthroughModel::title(r.exercise));
        EXPECT_EQ(textIn(id(r.exercise, "note")), QString::fromUtf8(r.note));
        EXPECT_EQ(tooltipIn(id(r.exercise)), QString::fromUtf8(r.tooltip));
        // Done rows are drawn in the primary colour at full strength; the others are quiet.
        if (r.dimmed) EXPECT_LT(darkness(image, id(r.exercise, "title")), 120);
        else EXPECT_GT(darkness(image, id(r.exercise, "title")), 180);
    }
    // Rows are laid out top to bottom in the order explain, ask, transcribe.
    EXPECT_LT(host().frameOf(id(Exercise::explain))->top(), host().frameOf(id(Exercise::ask))->top());
    EXPECT_LT(host().frameOf(id(Exercise::ask))->top(), host().frameOf(id(Exercise::transcribe))->top());
}

// The title claims the moves are known only when each was passed or at least previewed.
TEST_F(RecapStepViewTest, TheTitleClaimsOnlyWhatWasDone)
{
    const struct {
        const char* name;
        std::map<Exercise, QString> stored;
        QString title;
    } cases[] = {
        {"all done", {{Exercise::explain, "passed"}, {Exercise::ask, "previewed"}, {Exercise::transcribe, "passed"}}, "YOU KNOW THE MOVES"},
        {"two skipped", {{Exercise::explain, "passed"}, {Exercise::ask, "skipped"}, {Exercise::transcribe, "skipped"}}, "HERE ARE THE MOVES"},
        {"one never tried", {{Exercise::explain, "passed"}, {Exercise::ask, "passed"}}, "HERE ARE THE MOVES"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.remove(onboarding.wizardPracticeOutcomesKey);
        store(c.stored);
        showRecap();
        EXPECT_EQ(textIn(QStringLiteral("recap.title")), c.title);
        // Closing and settling before the next case makes the next showRecap build a fresh screen
        // that reads the newly stored outcomes.
        panel.closeInstallWizard();
        settle();
    }
}

TEST_F(RecapStepViewTest, WithNothingStoredEveryRowIsAnEmptyDimmedCircleAndNothingBursts)
{
    showRecap();
    wait(2);
    const QImage image = host().render(Qt::white);
    for (const Exercise exercise : PracticeWalkthroughModel::kAllExercises) {
        SCOPED_TRACE(rawValue(exercise).toStdString());
        EXPECT_EQ(textIn(id(exercise, "icon")), "Circle");
        EXPECT_FALSE(has(id(exercise, "note")));
        EXPECT_LT(darkness(image, id(exercise, "title")), 120);
        // Pending rows are not passed, so none of them plays the burst.
        EXPECT_TRUE(bursts(exercise).empty());
    }
    EXPECT_EQ(events, QStringList({"shown", "sweep"})) << "it still celebrates with the window's sweep";
}

TEST_F(RecapStepViewTest, AppearingPostsThenSweepsThenBurstsThePassedMarks0_35sLater)
{
    store({{Exercise::explain, "passed"}, {Exercise::ask, "passed"}, {Exercise::transcribe, "previewed"}});
    showRecap();
    // Both arrive synchronously on showing: the notification first, then the window's sweep.
    EXPECT_EQ(events, QStringList({"shown", "sweep"}));
    EXPECT_TRUE(has(QStringLiteral("ignitionSweep")));
    const Instant shownAt = scheduler.now();
    // At 0.34 s after appearing no burst has played yet; the extra 0.01 s then reaches the 0.35 s
    // mark.
    wait(0.34);
    EXPECT_TRUE(bursts(Exercise::explain).empty());
    wait(0.01);
    for (const Exercise passed : {Exercise::explain, Exercise::ask}) {
        SCOPED_TRACE(rawValue(passed).toStdString());
        const auto played = bursts(passed);
        ASSERT_EQ(played.size(), 1u);
        // The burst's timestamp must be 0.35 s after appearing, to within a microsecond of virtual
        // time.
        EXPECT_NEAR((played[0].at - shownAt).count(), 0.35, 1e-6);
    }
    EXPECT_TRUE(bursts(Exercise::transcribe).empty()) << "only passed check marks burst";

    // Mid-flight, small green sparkles are drawn around the check mark; afterwards nothing is left.
    wait(0.45);
    EXPECT_GT(sparklePixels(Exercise::explain), 10);
    // At 2.8 s the sparkles are gone, no second burst has been played, and the notification and
    // sweep were not repeated.
    wait(2);
    EXPECT_EQ(sparklePixels(Exercise::explain), 0);
    EXPECT_EQ(bursts(Exercise::explain).size(), 1u) << "once per showing";
    EXPECT_EQ(events, QStringList({"shown", "sweep"}));
}

TEST_F(RecapStepViewTest, UnderReduceMotionOnlyTheNotificationIsPosted)
{
    store({{Exercise::explain, "passed"}});
    motion.setReduceMotion(true);
    showRecap();
    wait(2);
    // Under Reduce Motion the window's sweep is never called, there is no sweep view and there is
    // no burst. The passed mark is still drawn, just without motion.
    EXPECT_EQ(events, QStringList({"shown"}));
    EXPECT_FALSE(has(QStringLiteral("ignitionSweep")));
    EXPECT_TRUE(bursts(Exercise::explain).empty());
    EXPECT_EQ(textIn(id(Exercise::explain, "icon")), "Checkmark in a circle");
}

TEST_F(RecapStepViewTest, AnOutcomeStoredAfterTheScreenWasBuiltShowsOnceItAppears)
{
    // Runs after the screen was built but before it appears, so the stored outcome is newer than
    // the screen's first read.
    beforeAppearing = [this] {
        events.push_back(QStringLiteral("stored"));
        store({{Exercise::ask, "passed"}});
    };
    showRecap();
    // The icon shows the newly stored outcome, and that row still bursts 0.35 s later, so the
    // outcomes are read again on appearing.
    EXPECT_EQ(events, QStringList({"stored", "shown", "sweep"}));
    EXPECT_EQ(textIn(id(Exercise::ask, "icon")), "Checkmark in a circle");
    wait(0.35);
    EXPECT_EQ(bursts(Exercise::ask).size(), 1u);
}

TEST_F(RecapStepViewTest, TheMovesCardShowsTheConfiguredShortcutsOrTheDefaults)
{
    showRecap();
    const QString explain = QStringLiteral("recap.move.explainSelection");
    EXPECT_TRUE(textIn(explain).contains(QStringLiteral("⌘2"))) << textIn(explain).toStdString();
    EXPECT_TRUE(textIn(explain).contains(QStringLiteral("Explain selected text")));
    EXPECT_TRUE(textIn(QStringLiteral("recap.move.askAnything")).contains(QStringLiteral("Ask anything about a selection")));
    EXPECT_TRUE(textIn(QStringLiteral("recap.move.transcribeOnly")).contains(QStringLiteral("Speak — Lumenquill types it")));

    struct Case {
        const char* name;
        std::optional<Shortcut> explainShortcut;
        const char* shown;
    };
    // The cases run in order, so "no entry" also removes the custom shortcut that the previous
    // case set; the card then falls back to the default ⌘2.
    const Case cases[] = {
        {"custom", Shortcut{VirtualKey::e, Shortcut::kCommand | Shortcut::kShift}, "⇧⌘E"},
        {"no entry", std::nullopt, "⌘2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the current map, so the other actions keep their shortcuts.
        ShortcutMap map = shortcuts.shortcuts();
        if (c.explainShortcut) map[ShortcutAction::explainSelection] = *c.explainShortcut;
        else map.erase(ShortcutAction::explainSelection);
        shortcuts.shortcuts.set(map);
        settle();
        EXPECT_TRUE(textIn(explain).contains(QString::fromUtf8(c.shown))) << textIn(explain).toStdString();
    }
}

TEST_F(RecapStepViewTest, ReturnFinishes)
{
    showRecap();
    // Return triggers Finish: one completion is counted, and the recap is no longer on screen,
    // whether or not the window remains.
    press(VirtualKey::returnKey, Qt::Key_Return);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(hasWindow() && has(QStringLiteral("recap")));
}

} // namespace
} // namespace lq
