// The views of lumenquill-snapshots, by group, and how one is rendered.

#include "Snapshots.h"
#include "SettingsSnapshots.h"
#include "WizardSnapshots.h"
#include "app/ShortcutConfiguration.h"
#include "appviews/NoticeViews.h"
#include "appviews/ShortcutRecorderView.h"
#include "base/ManualScheduler.h"
#include "capture/CaptureArbiter.h"
#include "design/AuroraRim.h"
#include "design/ChunkRevealRenderer.h"
#include "design/DSColor.h"
#include "design/DSLegacyMaterial.h"
#include "design/DSScheduler.h"
#include "design/IgnitionSweep.h"
#include "design/markdown/MarkdownText.h"
#include "design/SpectralWaveform.h"
#include "design/StreamingRevealText.h"
#include "onboarding/HelpNoticeViews.h"
#include "onboarding/NoticeWindows.h"
#include "panel/ExplanationView.h"
#include "platform/VirtualKeys.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPasteboard.h"
#include "ui/ViewHost.h"
#include "ui/Views.h"

#include <functional>

using namespace lq;
using ui::Color;
using ui::View;

namespace {

// Puts content on a card: a rounded rectangle of radius 22 in the window background sits behind
// it. The pair is framed at width by height and then padded by 24 on each side, so 480 by 300
// becomes a 528 by 348 picture.
View onCard(View content, double width, double height)
{
    return ui::ZStack({ui::RoundedRectangle(22).fill(Color::windowBackground()), std::move(content)})
        .frame(width, height)
        .padding(24);
}

// All six values go unchanged into the shader layer, together with the fixed 22 and 2, on a 480 by
// 300 card. The entries below pass -1 for ignition in every picture that is not an ignition step.
View rimLayer(double intensity, double phase, double bloom, double ignition, double pulse, bool light)
{
    return onCard(View(AuroraShaderLayer{intensity, phase, bloom, ignition, pulse, 22, 2, light}), 480, 300);
}

// light reaches only the shader layers and the degraded stroke; the legacy edge, the waveforms and
// the sweeps are drawn the same either way.
std::vector<Snapshot> rimSnapshots(bool light)
{
    std::vector<Snapshot> s{
        {"rim-thinking", [light] { return rimLayer(1.0, 0.3, 1.0, -1, 0, light); }},
        {"rim-ignition-0.3", [light] { return rimLayer(0.5, 0.0, 1.0, 0.3, 0, light); }},
        {"rim-ignition-0.7", [light] { return rimLayer(0.5, 0.0, 1.0, 0.7, 0, light); }},
        {"rim-ignition-1.0", [light] { return rimLayer(0.5, 0.0, 1.0, 1.0, 0, light); }},
        {"rim-streaming-pulse", [light] { return rimLayer(0.8, 0.6, 0.0, -1, 1.0, light); }},
        {"rim-done-mid-fade", [light] { return rimLayer(0.4, 0.6, 0.0, -1, 0, light); }},
        {"rim-degraded-stroke", [light] {
             return onCard(auroraDegradedStroke(22, 2, 1.0, light ? ui::ColorScheme::light : ui::ColorScheme::dark),
                           480, 300);
         }},
        {"rim-legacy-edge", [] { return onCard(View(AuroraRim{RimState::idle, 0, 22}), 480, 300); }},
        {"waveform-level-0.5", [] { return View(SpectralWaveform::level(0.5)).padding(8); }},
        {"waveform-bands", [] {
             // Five band values from 0 up to 1.7, passed as given.
             return View(SpectralWaveform{{0.1f, 0.9f, 0.4f, 1.7f, 0.0f}, 4, 18}).padding(8);
         }},
    };
    // The three sweep pictures share one view and differ only in the time advanced before
    // rendering, their third field. arg(double) puts that time in the name, giving sweep-0.1s,
    // sweep-0.25s and sweep-0.4s.
    for (double t : {0.1, 0.25, 0.4})
        s.push_back({QStringLiteral("sweep-%1s").arg(t), [] { return onCard(View(IgnitionSweep{10, 2}), 480, 300); }, t});
    return s;
}

std::vector<Snapshot> noticeSnapshots()
{
    constexpr std::uint32_t cmd = Shortcut::kCommand, shift = Shortcut::kShift, ctrl = Shortcut::kControl;
    const MenuShortcutConflict kill{{40, cmd | shift}, "Editor", "Edit → Kill Line"};
    const MenuShortcutConflict comment{{37, cmd | shift}, "Editor", "Edit → Go to Line"};
    // Returns a factory that copies the conflicts and the suggestion, so each snapshot draws from
    // its own values after the lambda's arguments are gone.
    auto conflictNotice = [](std::vector<MenuShortcutConflict> conflicts, std::optional<Shortcut> suggestion) {
        return [=] { return View(ConflictNotificationView{conflicts, {}, {}, suggestion, {}, {}}).frame(440, 350); };
    };
    std::vector<Snapshot> s;
    // Each notice is pictured in both materials: the name gets -glass or -legacy, and the fourth
    // field carries the matching flag, with no advance in time.
    for (bool legacy : {false, true}) {
        const QString material = legacy ? QStringLiteral("-legacy") : QStringLiteral("-glass");
        // One conflict with a suggested ⌃⌘K, one without a suggestion, and two conflicts with the
        // same suggestion.
        s.push_back({"notice-suggestion" + material, conflictNotice({kill}, Shortcut{VirtualKey::k, ctrl | cmd}), 0, legacy});
        s.push_back({"notice-no-suggestion" + material, conflictNotice({{{40, ctrl | cmd}, "Editor", "Edit → Kill"}}, {}), 0,
                     legacy});
        s.push_back({"notice-two-conflicts" + material, conflictNotice({kill, comment}, Shortcut{VirtualKey::k, ctrl | cmd}), 0, legacy});
    }
    // The toast is pictured once, with the material flag left at its default.
    s.push_back({"toast", [] { return View(ShortcutDominanceToastView{"Explainer", {40, ctrl | cmd}, {}}).frame(440, 262); }});
    return s;
}

std::vector<Snapshot> helpNoticeSnapshots()
{
    using Kind = NoticeWindows::Kind;
    // A custom ask shortcut (⌃⇧A) and an explain key without a name (shown as "?").
    const ShortcutMap configured{{ShortcutAction::askAnything, Shortcut{VirtualKey::a, Shortcut::kControl | Shortcut::kShift}},
                                 {ShortcutAction::explainSelection, Shortcut{200, Shortcut::kCommand}}};
    // Looks each action up in the configured map through shortcutInEffect; the custom pictures
    // read their shortcuts from it.
    const auto custom = [configured](ShortcutAction action) { return shortcutInEffect(configured, action); };
    // Chooses the welcome or visibility card by kind and frames it at the panel size NoticeWindows
    // gives that kind, so the picture has the window's own size.
    const auto notice = [](Kind kind, NoticeShortcuts shortcuts) {
        return [=] {
            const View card = kind == Kind::welcome ? View(WelcomeHelpView{shortcuts, {}}) : View(VisibilityHelpView{shortcuts, {}});
            const QSizeF size = NoticeWindows::panelSize(kind);
            return View(NoticeHostingView{card}).frame(size.width(), size.height());
        };
    };
    std::vector<Snapshot> s;
    for (bool legacy : {false, true}) {
        const QString material = legacy ? QStringLiteral("-legacy") : QStringLiteral("-glass");
        // An empty reader gives the shortcuts read with no configuration. The custom pair below
        // uses the map above and is pictured in glass only.
        s.push_back({"welcome-notice" + material, notice(Kind::welcome, NoticeShortcuts::read({})), 0, legacy});
        s.push_back({"visibility-notice" + material, notice(Kind::visibility, NoticeShortcuts::read({})), 0, legacy});
    }
    s.push_back({"welcome-notice-custom-shortcuts", notice(Kind::welcome, NoticeShortcuts::read(custom)), 0, false});
    s.push_back({"visibility-notice-custom-shortcuts", notice(Kind::visibility, NoticeShortcuts::read(custom)), 0, false});
    return s;
}

std::vector<Snapshot> recorderSnapshots()
{
    auto recorder = [] {
        // The binding is a constant ⌘2, the same shortcut passed as the second argument.
        return View(ShortcutRecorderView{ui::Binding<Shortcut>::constant({VirtualKey::digit2, Shortcut::kCommand}), {VirtualKey::digit2, Shortcut::kCommand}, {}})
            .padding(16);
    };
    const QString field = QStringLiteral("recorderField");
    // Idle has no interaction. Hovered moves the pointer to the field's centre and recording
    // clicks it; both then advance 0.2 before the picture.
    return {
        {"recorder-idle", recorder},
        {"recorder-hovered", recorder, 0.2, true, [field](ui::ViewHost& h) { h.hover(h.centerOf(field)); }},
        {"recorder-recording", recorder, 0.2, true, [field](ui::ViewHost& h) { h.click(h.centerOf(field)); }},
    };
}

View onPage(View content, double width)
{
    // Fixes the width only: the height stays free (nullopt), content sits top-leading, and 20 of
    // padding goes around it.
    return content.frame(width, std::nullopt, ui::Alignment::topLeading()).padding(20);
}

View markdown(const char* source, double width = 420)
{
    // The source is read as UTF-8, which the heading with Straße und Maß needs.
    return onPage(View(MarkdownText{QString::fromUtf8(source), false}), width);
}

std::vector<Snapshot> markdownSnapshots()
{
    // Each entry covers one markdown construct: inline styles, heading levels and wrapping
    // bullets. It also covers lists numbered from 3 and across 9 to 11, where the marker widens,
    // and fenced code with and without a language, plus a line too long for its box. The rest are
    // quotes, aligned and header-only tables, and a rule.
    std::vector<Snapshot> s{
        {"md-paragraphs", [] {
             return markdown("The lede paragraph opens the answer in the larger type and runs over more than "
                             "one line at this width.\n\nA body paragraph with `inline code`, a "
                             "[link](https://example.com), **bold**, *italic* and ~~struck~~ words.");
         }},
        {"md-headings", [] { return markdown("# Key points\n\nText under a heading.\n\n## Straße und Maß\n### Third level"); }},
        {"md-bullets", [] {
             return markdown("- first item\n- a second item long enough to wrap onto a second line in the column\n- "
                             "`code` in an item");
         }},
        {"md-numbered-from-3", [] { return markdown("3. three\n4. four\n5. five"); }},
        {"md-numbered-9-10", [] { return markdown("9. nine\n10. ten, whose marker is wider\n11. eleven"); }},
        {"md-code", [] {
             return markdown("```js\nconst answer = 42;\nconsole.log(answer);\n```\n\n```\nno language here\n```\n\n"
                             "```python\nvery_long_line = \"" "this line is far too long for the box and wraps inside it "
                             "rather than scrolling sideways\"\n```");
         }},
        {"md-quote", [] { return markdown("> A quoted paragraph, long enough to run over two lines so the bar spans both."); }},
        {"md-tables", [] {
             return markdown("| Left | Centre | Right |\n|:--|:-:|--:|\n| a | b | c |\n| longer cell | mid | 1,234 |\n\n"
                             "| Header only | Second |\n|---|---|");
         }},
        {"md-divider", [] { return markdown("Above the rule.\n\n---\n\nBelow the rule."); }},
    };
    // One chunk over a paragraph, drawn by the reveal at even steps of its progress.
    for (int step = 0; step <= 5; ++step) {
        // Steps 0 to 5 give progress 0.0, 0.2 … 1.0; arg with 'f' and one decimal names them
        // md-reveal-0.0 to md-reveal-1.0.
        const double progress = step / 5.0;
        s.push_back({QStringLiteral("md-reveal-%1").arg(progress, 0, 'f', 1), [progress] {
                         const ui::AttributedText chunk = StreamingRevealText::chunkedText(
                             ui::AttributedText(QStringLiteral("Each glyph of a new chunk rises, sharpens and loses its "
                                                               "tint, one after another across the chunk.")),
                             {{0, 1}});
                         const StreamingRevealText::Style& style = StreamingRevealText::Style::body;
                         // The text takes the body style's font, colour and line spacing. The
                         // reveal renderer gets the progress and the accent colour resolved for
                         // the light scheme, whatever scheme the picture is rendered in.
                         return onPage(View(ui::Text(chunk).font(style.font).foregroundColor(style.color))
                                           .lineSpacing(style.lineSpacing)
                                           .fixedSize(false, true)
                                           .textRenderer(std::make_shared<ChunkRevealRenderer>(
                                               progress, DSColor::accent.toQColor(ui::ColorScheme::light))),
                                       420);
                     }});
    }
    return s;
}

std::vector<Snapshot> cardSnapshots()
{
    // Copy needs a pasteboard to write to, through the lane of pasteboard operations; a simulated
    // one serves.
    static ManualScheduler pasteboardClock;
    // Static, so the pasteboard, its scheduler and the arbiter outlive every card view that points
    // at them through the environment, and one set serves all calls.
    static SimDesktop desktop(pasteboardClock);
    static CaptureArbiter arbiter;
    // Runs setup once on a new model when the list is built. The factory then holds the model
    // through a shared pointer and draws an ExplanationView over it, with the pasteboard and
    // arbiter in its environment.
    auto card = [](std::function<void(ExplanationViewModel&)> setup) {
        auto model = std::make_shared<ExplanationViewModel>();
        setup(*model);
        return [model] {
            return View(ExplanationView{model.get(), {}, {}, {}, {}, {}, {}, {}})
                .environment<CardPasteboardKey>(&desktop.pasteboard())
                .environment<CardArbiterKey>(&arbiter);
        };
    };
    const QString answer = QStringLiteral(
        "A **closure** captures the variables around it, so the function can use them later.\n\n"
        "- it keeps them alive\n- it can change them\n\nThat is why the counter keeps counting.");
    // The plain answer state that most cards start from before adding their own fields.
    auto content = [answer](ExplanationViewModel& m) { m.state = ExplanationState::content(answer); };
    auto hover = [](ui::ViewHost& h) { h.hover(h.centerOf(QStringLiteral("card"))); };
    const QString copyButton = QStringLiteral("copyTranscript");
    // The number after each card is the time advanced before the picture: 1 for loading and
    // recording, 0.2 mid-reveal while streaming, 0.5 after the copy click, and 2 for the rest.
    std::vector<Snapshot> s{
        {"card-loading-message", card([](ExplanationViewModel& m) {
             m.state = ExplanationState::loading();
             m.loadingMessage = QStringLiteral("Reading your screen…");
         }), 1},
        {"card-loading-spacer", card([](ExplanationViewModel& m) { m.state = ExplanationState::loading(); }), 1},
        {"card-recording-bands", card([](ExplanationViewModel& m) {
             m.state = ExplanationState::loading();
             m.isRecording = true;
             m.mode = ViewMode::ask;
             // Fourteen band values for the recording waveform, with recordingElapsed at 75 and a
             // page context carrying a URL.
             m.audioBands = {0.2f, 0.5f, 0.9f, 0.7f, 0.4f, 0.8f, 0.3f, 0.6f, 0.5f, 0.9f, 0.2f, 0.4f, 0.3f, 0.1f};
             m.recordingElapsed = 75;
             m.contextDisplay = ContextDisplayType::page(std::nullopt);
             m.contextURL = QStringLiteral("https://www.example.com/article");
         }), 1},
        {"card-recording-level", card([](ExplanationViewModel& m) {
             m.state = ExplanationState::loading();
             m.loadingMessage = QStringLiteral("Listening…");
             m.isRecording = true;
             // This one gives a single level instead of bands, with a selection as its context.
             m.audioLevel = 0.6f;
             m.recordingElapsed = 9;
             m.contextDisplay = ContextDisplayType::selection(QStringLiteral("the selected words"));
         }), 1},
        {"card-streaming-mid-reveal", card([answer](ExplanationViewModel& m) {
             m.state = ExplanationState::content(answer);
             m.isStreaming = true;
         }), 0.2},
        {"card-content-telemetry", card([content](ExplanationViewModel& m) {
             content(m);
             m.telemetry = QStringLiteral("T+2.4s · 38 words");
             m.contextDisplay = ContextDisplayType::selection(QStringLiteral("counter()"));
         }), 2},
        {"card-detail", card([content](ExplanationViewModel& m) {
             content(m);
             m.detailedText = QStringLiteral("In more detail: each call of `makeCounter` makes a new scope.");
         }), 2},
        {"card-followup-streaming", card([content](ExplanationViewModel& m) {
             content(m);
             m.followupResponse = QStringLiteral("Yes: every closure keeps its own copy of the scope.");
             m.isStreaming = true;
             m.isLoadingFollowup = true;
         }), 2},
        {"card-followup-error", card([content](ExplanationViewModel& m) {
             content(m);
             m.followupResponse = QStringLiteral("Yes: every closure keeps its own copy of the scope.");
             m.followupError = QStringLiteral("The follow-up could not be sent. Check your connection.");
         }), 2},
        {"card-error-network", card([](ExplanationViewModel& m) {
             m.state = ExplanationState::error(QStringLiteral("Cannot reach the server. Check your internet connection."));
             m.errorKind = ErrorKind::network;
         }), 2},
        {"card-error-plain", card([](ExplanationViewModel& m) {
             m.state = ExplanationState::error(QStringLiteral("Nothing was selected."));
         }), 2},
        {"card-transcript-copy", card([](ExplanationViewModel& m) {
             m.mode = ViewMode::transcribe;
             m.state = ExplanationState::content(QStringLiteral("Meet me at the station at six."));
         }), 2},
        {"card-transcript-copied", card([](ExplanationViewModel& m) {
             m.mode = ViewMode::transcribe;
             m.state = ExplanationState::content(QStringLiteral("Meet me at the station at six."));
         }), 0.5, true, [copyButton](ui::ViewHost& h) {
             // Clicked once the card's entrance has run.
             if (auto* clock = dynamic_cast<ManualScheduler*>(h.scheduler())) clock->advance(Duration(2));
             // Under the ManualScheduler that renderSnapshot installs, the clock moves 2 before
             // the click, and renderSnapshot then advances 0.5 more before drawing. Under any
             // other scheduler the click comes without that wait.
             h.click(h.centerOf(copyButton));
         }},
        {"card-hover-controls", card(content), 2, true, hover},
        {"card-hover-pinned", card([content](ExplanationViewModel& m) {
             content(m);
             m.isPinned = true;
         }), 2, true, hover},
        {"card-hover-long-first-line", card([](ExplanationViewModel& m) {
             // A first line long enough to reach the trailing corner, so the hover controls appear
             // over text.
             m.state = ExplanationState::content(QStringLiteral(
                 "The first line of this answer runs all the way to the card's trailing edge, under the "
                 "corner where copy, pin and close appear.\n\nA second paragraph follows."));
         }), 2, true, hover},
        {"card-chip-short", card([content](ExplanationViewModel& m) {
             content(m);
             // A one-letter selection here and a far wider one below give the chip's smallest and
             // widest cases.
             m.contextDisplay = ContextDisplayType::selection(QStringLiteral("x"));
         }), 2},
        {"card-chip-long", card([content](ExplanationViewModel& m) {
             content(m);
             m.contextDisplay = ContextDisplayType::selection(
                 QStringLiteral("a long selected passage that is much wider than any chip may grow"));
         }), 2},
        {"card-code-wrapped", card([](ExplanationViewModel& m) {
             m.state = ExplanationState::content(QStringLiteral(
                 "The call:\n\n```swift\nlet counter = makeCounter(startingAt: initialValue, step: stepSize, "
                 "wrappingAround: upperBound)\nprint(counter())\n```\n\nEach call counts on."));
         }), 2},
        {"card-growing-down", card(content), 2},
        {"card-growing-up", card([content](ExplanationViewModel& m) {
             content(m);
             // Grows up, where card-growing-down keeps the model's default direction.
             m.growthDirection = PanelGrowthDirection::up;
         }), 2},
    };
    // Overrides the legacy flag of every card, including the hover entries that set it true above.
    for (Snapshot& one : s) one.legacyMaterial = false; // the card in its normal glass look
    return s;
}

} // namespace

namespace lq {

const QStringList& snapshotGroups()
{
    // The group names, each matched by one branch of snapshotsOf.
    static const QStringList groups{QStringLiteral("rim"),      QStringLiteral("markdown"), QStringLiteral("notices"),
                                    QStringLiteral("recorder"), QStringLiteral("card"),     QStringLiteral("settings"),
                                    QStringLiteral("wizard")};
    return groups;
}

std::vector<Snapshot> snapshotsOf(const QString& group, bool light)
{
    // Each matching branch appends its list. A name outside snapshotGroups() returns an empty
    // list, and light affects only the rim group.
    std::vector<Snapshot> all;
    auto add = [&all](std::vector<Snapshot> more) {
        for (Snapshot& m : more) all.push_back(std::move(m));
    };
    if (group == QStringLiteral("rim")) add(rimSnapshots(light));
    if (group == QStringLiteral("markdown")) add(markdownSnapshots());
    if (group == QStringLiteral("notices")) {
        add(noticeSnapshots());
        add(helpNoticeSnapshots());
    }
    if (group == QStringLiteral("recorder")) add(recorderSnapshots());
    if (group == QStringLiteral("card")) add(cardSnapshots());
    if (group == QStringLiteral("settings"))
        for (SettingsSnapshot& p : settingsSnapshots()) all.push_back({p.name, std::move(p.view), 0, true, std::move(p.interact)});
    if (group == QStringLiteral("wizard"))
        for (WizardSnapshot& w : wizardSnapshots())
            all.push_back({w.name, std::move(w.view), w.advance, w.legacyMaterial, std::move(w.interact),
                            std::move(w.afterPicture)});
    return all;
}

RenderedSnapshot renderSnapshot(const Snapshot& snapshot, bool light, double scale)
{
    // A new clock per picture, so every render starts from the same time with nothing left from
    // the one before. The views and the host share it through DSSchedulerKey and setScheduler.
    ManualScheduler scheduler;
    ui::ViewHost host(snapshot.view);
    ui::Environment e;
    e.colorScheme = light ? ui::ColorScheme::light : ui::ColorScheme::dark;
    e.displayScale = scale;
    e.set<DSSchedulerKey>(&scheduler);
    // The legacy reader returns the snapshot's own flag, copied into the lambda.
    e.set<DSLegacyMaterialReader>([legacy = snapshot.legacyMaterial] { return legacy; });
    host.setScheduler(&scheduler);
    host.setEnvironment(e);
    // The first layout, then the work it queued, run before any interaction, so pointer and keys
    // land on a settled view.
    host.update();
    scheduler.runUntilIdle();
    if (snapshot.interact) {
        snapshot.interact(host);
        host.update();
    }
    // Time moves only for a positive advance; for example, the hovered recorder is drawn 0.2 after
    // the pointer arrives.
    if (snapshot.advance > 0) scheduler.advance(Duration(snapshot.advance));
    host.update();
    // Drawn on a fixed background colour per scheme, with the cut texts collected from the same
    // host.
    RenderedSnapshot rendered{host.render(light ? QColor(236, 236, 240) : QColor(30, 30, 34)), host.cutTexts()};
    // afterPicture runs only once the picture and its texts are taken.
    if (snapshot.afterPicture) snapshot.afterPicture();
    return rendered;
}

} // namespace lq
