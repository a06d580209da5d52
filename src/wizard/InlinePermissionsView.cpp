/*
 * Builds the onboarding section that lists the four system permissions of a
 * PermissionWalkthroughModel, plus a browser row backed by a DeepCaptureRowModel. Static helpers
 * turn the walkthrough's phase and snapshot into a RowState for each step, then turn that state
 * into a subtitle and an action; the browser helpers do the same for the browser state. body
 * creates the browser model once in view state and re-evaluates whenever the phase, the snapshot
 * or the browser state notifies. It builds a row for each step, then the browser row, and, when
 * the walkthrough has settled with a browser setting missing, a hint with instructions. The
 * section animates when a hash of the shown state changes.
 */
#include "wizard/InlinePermissionsView.h"

#include "settings/GeneralPreferencesPage.h"

#include "appviews/GlassButtonStyle.h"
#include "design/DSButtonStyles.h"
#include "design/DSColor.h"
#include "design/DSFont.h"
#include "design/DSLegacyMaterial.h"
#include "design/DSMotion.h"
#include "platform/ApplicationPreferences.h"
#include "platform/DesktopConventions.h"
#include "ui/Button.h"
#include "ui/ControlSize.h"
#include "ui/ModelObservation.h"
#include "ui/ProgressView.h"
#include "ui/Views.h"
#include "wizard/WindowKeyReader.h"

#include <QCryptographicHash>

#include <array>

using namespace lq::ui;

namespace lq {
using Kind = DeepCaptureRowModel::State::Kind;

namespace {

// This order sets the order of the rows and the order in which grants are folded into the
// animation key.
constexpr std::array kSteps{PermissionWalkthroughModel::Step::accessibility, PermissionWalkthroughModel::Step::inputMonitoring,
                            PermissionWalkthroughModel::Step::screenRecording, PermissionWalkthroughModel::Step::microphone};

// Reads the snapshot's grant flag for one step. The trailing false is reached only by a value
// outside the four named steps.
bool granted(PermissionWalkthroughModel::Step step, const PermissionWalkthroughModel::Snapshot& s)
{
    switch (step) {
    case PermissionWalkthroughModel::Step::accessibility: return s.accessibility;
    case PermissionWalkthroughModel::Step::inputMonitoring: return s.inputMonitoring;
    case PermissionWalkthroughModel::Step::screenRecording: return s.screenRecording;
    case PermissionWalkthroughModel::Step::microphone: return s.microphone;
    }
    return false;
}

// Once the walkthrough has settled, these two steps stay pending rather than declined (see
// rowState).
bool isTierOne(PermissionWalkthroughModel::Step step)
{
    return step == PermissionWalkthroughModel::Step::accessibility || step == PermissionWalkthroughModel::Step::inputMonitoring;
}

// legacy selects the design system's secondary style instead of the glass one.
View rowButton(const QString& title, const QString& identifier, std::function<void()> action, bool legacy)
{
    View button = Button(title, std::move(action)).controlSize(ControlSize::small).accessibilityIdentifier(identifier);
    return legacy ? button.buttonStyle(DSSecondaryButtonStyle{}) : button.buttonStyle(GlassButtonStyle{});
}

View smallProgress(const QString& identifier)
{
    return ProgressView().controlSize(ControlSize::small).accessibilityIdentifier(identifier);
}

// Green marks a granted permission or a ready browser.
View dot(double size, bool green)
{
    return Circle().fill(green ? Color(DSColor::success) : Color(DSColor::textTertiary)).frame(size, size);
}

// Forms the row's accessibility identifiers, e.g. "permission.microphone" and
// "permission.microphone.allow".
QString stepName(PermissionWalkthroughModel::Step step)
{
    switch (step) {
    case PermissionWalkthroughModel::Step::accessibility: return QStringLiteral("accessibility");
    case PermissionWalkthroughModel::Step::inputMonitoring: return QStringLiteral("inputMonitoring");
    case PermissionWalkthroughModel::Step::screenRecording: return QStringLiteral("screenRecording");
    case PermissionWalkthroughModel::Step::microphone: return QStringLiteral("microphone");
    }
    return {};
}

} // namespace

QString InlinePermissionsView::title(Step step)
{
    switch (step) {
    case Step::accessibility: return QStringLiteral("Accessibility");
    case Step::inputMonitoring: return permissionRowName(QStringLiteral("Input Monitoring"));
    case Step::screenRecording: return permissionRowName(QStringLiteral("Screen Recording"));
    case Step::microphone: return QStringLiteral("Microphone");
    }
    return {};
}

QString InlinePermissionsView::defaultSubtitle(Step step)
{
    switch (step) {
    case Step::accessibility: return QStringLiteral("Reads selected text");
    case Step::inputMonitoring: return QStringLiteral("Global keyboard shortcuts");
    case Step::screenRecording: return QStringLiteral("Answers about your whole screen (optional)");
    case Step::microphone: return QStringLiteral("Voice transcription (optional)");
    }
    return {};
}

// A granted step is granted in every phase. Otherwise the phase decides. Only the step the phase
// names can be waiting or offered, and every other step is pending. Idle leaves all steps pending.
// Settled leaves tier-one steps pending and marks the rest declined. A restricted microphone shows
// restricted in place of offered or declined. Example: in phase offering/microphone with
// authorization restricted and no grant, the microphone row is restricted and an ungranted
// screen-recording row is pending.
InlinePermissionsView::RowState InlinePermissionsView::rowState(Step step, const Phase& phase, const Snapshot& snapshot)
{
    if (granted(step, snapshot)) return RowState::granted;
    const bool micRestricted = snapshot.microphoneAuthorization == AuthorizationStatus::restricted;
    switch (phase.kind) {
    case Phase::Kind::waiting: return phase.step == step ? RowState::waiting : RowState::pending;
    case Phase::Kind::offering:
        if (phase.step != step) return RowState::pending;
        return step == Step::microphone && micRestricted ? RowState::restricted : RowState::offered;
    case Phase::Kind::idle: return RowState::pending;
    case Phase::Kind::settled:
        if (isTierOne(step)) return RowState::pending;
        return step == Step::microphone && micRestricted ? RowState::restricted : RowState::declined;
    }
    return RowState::pending;
}

// Only offered and declined rows can replace the default text for a denied microphone. Waiting and
// restricted rows have their own fixed texts.
QString InlinePermissionsView::rowSubtitle(Step step, RowState state, const Snapshot& snapshot)
{
    switch (state) {
    case RowState::waiting:
        return desktopText(QStringLiteral("Toggle Lumenquill on in the list"), QStringLiteral("Waiting for the desktop to allow it"));
    case RowState::offered:
    case RowState::declined:
        // Linux refuses no program the microphone: denied there means none was found.
        if (step == Step::microphone && snapshot.microphoneAuthorization == AuthorizationStatus::denied)
            return desktopText(QStringLiteral("Turn on Lumenquill in Settings"), QStringLiteral("No microphone found"));
        return defaultSubtitle(step);
    case RowState::restricted: return QStringLiteral("Managed by your organization");
    case RowState::granted:
    case RowState::pending: return defaultSubtitle(step);
    }
    return defaultSubtitle(step);
}

QString InlinePermissionsView::browserStatusText(const BrowserState& state)
{
    // appName is empty when the state carries no browser info. The unsupported, ready and
    // browserNotRunning texts use state.name instead.
    const QString appName = state.browser ? state.browser->appName : QString();
    switch (state.kind) {
    case Kind::unsupported: return state.name + QStringLiteral(" uses standard capture — nothing to set up.");
    case Kind::idle: return QStringLiteral("Full pages in ") + appName + QStringLiteral(" (optional)");
    case Kind::ready: return QStringLiteral("Connected to ") + state.name;
    case Kind::jsFlagOff: return QStringLiteral("One browser setting left");
    case Kind::needsWindow: return QStringLiteral("Open a tab in ") + appName + QStringLiteral(", then test again");
    case Kind::browserNotRunning: return QStringLiteral("Open ") + state.name + QStringLiteral(" to connect");
    // Linux asks nothing of browsers: their pages are read through accessibility.
    case Kind::noBrowser:
        return desktopText(QStringLiteral("We'll ask when you first use it in a browser."),
                           QStringLiteral("Pages are read through accessibility — nothing to set up."));
    case Kind::probing: return QStringLiteral("Connecting…");
    case Kind::awaitingConsent:
        return desktopText(QStringLiteral("macOS is asking — click Allow."), QStringLiteral("The browser is asking — click Allow."));
    case Kind::denied: return QStringLiteral("Denied — change anytime in Settings");
    case Kind::transientError: return QStringLiteral("Couldn't check — test again");
    }
    return {};
}

// An empty title means the row has no button (see browserAction). Probing gets a progress
// indicator there instead.
QString InlinePermissionsView::browserActionTitle(const BrowserState& state)
{
    switch (state.kind) {
    case Kind::idle: return QStringLiteral("Connect");
    case Kind::jsFlagOff:
    case Kind::needsWindow:
    case Kind::transientError: return QStringLiteral("Test again");
    case Kind::denied: return QStringLiteral("Open Settings");
    default: return {};
    }
}

QString InlinePermissionsView::javaScriptInstructions(const BrowserInfo& browser, const ApplicationPreferences* preferences)
{
    // Safari's text depends on whether its Develop menu is already on. Every other browser gets
    // one shared text with its app name.
    if (browser.type == BrowserType::safari)
        return isSafariDevelopMenuEnabled(preferences)
                   ? QStringLiteral("In Safari: Develop menu → Allow JavaScript from Apple Events.")
                   : QStringLiteral("In Safari: Settings → Advanced → Show features for web developers, then Develop → Allow "
                                    "JavaScript from Apple Events.");
    return QStringLiteral("In ") + browser.appName + QStringLiteral(": View → Developer → Allow JavaScript from Apple Events.");
}

bool InlinePermissionsView::showsJavaScriptHint(const Phase& phase, const BrowserState& state)
{
    // The hint shows only after the walkthrough has settled, and only for the two states its "Test
    // again" button can resolve.
    return phase.kind == Phase::Kind::settled && (state.kind == Kind::jsFlagOff || state.kind == Kind::needsWindow);
}

void InlinePermissionsView::connectBrowser(DeepCaptureRowModel& model)
{
    const BrowserState now = model.state();
    // Starts a test only from idle, with a known browser and no test already running, so repeated
    // taps start just one test.
    if (now.kind != Kind::idle || !now.browser || model.testInFlight()) return;
    model.runTest(*now.browser, false);
}

void InlinePermissionsView::retestBrowser(DeepCaptureRowModel& model)
{
    // jsFlagOff and needsWindow retest the browser in the state, and transientError retests the
    // model's target. Any other state, or a test already running, does nothing.
    if (model.testInFlight()) return;
    const BrowserState now = model.state();
    if ((now.kind == Kind::jsFlagOff || now.kind == Kind::needsWindow) && now.browser) model.runTest(*now.browser, false);
    else if (now.kind == Kind::transientError && model.target()) model.runTest(*model.target(), false);
}

bool isSafariDevelopMenuEnabled(const ApplicationPreferences* preferences)
{
    // Gives true only when the Safari preference exists and holds a boolean true. A missing
    // preferences object, a missing key or a value of another type gives false.
    if (!preferences) return false;
    const std::optional<QVariant> value =
        preferences->value(QStringLiteral("com.apple.Safari"), QStringLiteral("IncludeDevelopMenu"));
    return value && value->typeId() == QMetaType::Bool && value->toBool();
}

namespace {

using Section = InlinePermissionsView;

/// A step's action: progress while its grant is awaited, "Allow" (and "Skip" when offered).
View stepAccessory(Section::Step step, Section::RowState state, const QString& id,
                   const std::shared_ptr<PermissionWalkthroughModel>& model, bool legacy)
{
    // Waiting shows progress, offered shows Allow and Skip, and declined shows only Allow.
    // Granted, pending and restricted rows have no action.
    switch (state) {
    case Section::RowState::waiting: return smallProgress(id + QStringLiteral(".progress"));
    case Section::RowState::offered:
        return HStack(4, VerticalAlignment::center(),
                      {rowButton(QStringLiteral("Allow"), id + QStringLiteral(".allow"), [model, step] { model->allow(step); }, legacy),
                       Button(QStringLiteral("Skip"), [model, step] { model->skip(step); })
                           .buttonStyle(DSGhostButtonStyle{})
                           .controlSize(ControlSize::small)
                           .accessibilityIdentifier(id + QStringLiteral(".skip"))});
    case Section::RowState::declined:
        return rowButton(QStringLiteral("Allow"), id + QStringLiteral(".allow"), [model, step] { model->allow(step); }, legacy);
    default: return View();
    }
}

/// One row: the dot, the title, a one-line status and the row's action.
View permissionRow(double dotSize, bool green, const QString& title, const QString& status, const QString& statusId,
                   View action)
{
    // The title's layoutPriority of 1 keeps its full width, so the status text is the one
    // truncated. Spacer(0) pushes the action to the trailing edge. The minimum height keeps rows
    // without an action at least 28 tall.
    return HStack(8, VerticalAlignment::center(),
                  {dot(dotSize, green), Text(title).font(DSFont::callout).foregroundColor(DSColor::textPrimary).layoutPriority(1),
                   // One line, cut at its tail when the row cannot hold it (an offer's two
                   // buttons leave a long subtitle too little room).
                   Text(status)
                       .font(DSFont::footnote)
                       .foregroundColor(DSColor::textSecondary)
                       .lineLimit(1)
                       .truncationMode(TruncationMode::tail)
                       .accessibilityIdentifier(statusId),
                   Spacer(0), std::move(action)})
        .frame({.minHeight = 28});
}

View stepRow(Section::Step step, const Section::Phase& phase, const Section::Snapshot& snapshot,
             const std::shared_ptr<PermissionWalkthroughModel>& model, double dotSize, bool legacy)
{
    const Section::RowState state = Section::rowState(step, phase, snapshot);
    const QString id = QStringLiteral("permission.") + stepName(step);
    // The dot turns green only when the step is granted. Pending rows are dimmed to 45% opacity
    // below.
    return permissionRow(dotSize, state == Section::RowState::granted, Section::title(step),
                         Section::rowSubtitle(step, state, snapshot), id + QStringLiteral(".subtitle"),
                         stepAccessory(step, state, id, model, legacy))
        .opacity(state == Section::RowState::pending ? 0.45 : 1)
        .accessibilityIdentifier(id);
}

/// The browser row's action, only once the walkthrough has settled.
View browserAction(const std::shared_ptr<DeepCaptureRowModel>& browser, const Section::BrowserState& browserState,
                   const std::function<void()>& openAutomationSettings, bool legacy)
{
    // Probing shows progress, although browserActionTitle gives it no title.
    if (browserState.kind == Kind::probing) return smallProgress(QStringLiteral("browser.progress"));
    const QString actionTitle = Section::browserActionTitle(browserState);
    if (actionTitle.isEmpty()) return View();
    std::function<void()> action;
    // Idle connects, denied opens the automation settings the services supply, and the remaining
    // titled states retest.
    if (browserState.kind == Kind::idle) action = [browser] { Section::connectBrowser(*browser); };
    else if (browserState.kind == Kind::denied) action = openAutomationSettings;
    else action = [browser] { Section::retestBrowser(*browser); };
    return rowButton(actionTitle, QStringLiteral("browser.action"), std::move(action), legacy);
}

View browserRow(const std::shared_ptr<DeepCaptureRowModel>& browser, const Section::BrowserState& browserState, bool settled,
                const InlinePermissionsServices* services, double dotSize, bool legacy)
{
    View action;
    // Until the walkthrough settles, the row is dimmed and has no action.
    if (settled && browser) action = browserAction(browser, browserState, services->openAutomationSettings, legacy);
    return permissionRow(dotSize, browserState.kind == Kind::ready, QStringLiteral("Browser answers"),
                         Section::browserStatusText(browserState), QStringLiteral("browser.status"), std::move(action))
        .opacity(settled ? 1 : 0.45)
        .accessibilityIdentifier(QStringLiteral("browser"));
}

/// What to switch on in the browser for page scripts, with "Test again"; scrolled into view.
View javaScriptHint(const std::shared_ptr<DeepCaptureRowModel>& browser, const BrowserInfo& info,
                    const ApplicationPreferences* preferences, const std::optional<ScrollViewProxy>& scroll)
{
    // The model's own instructions win. The built-in text is used when the model has none, or when
    // there is no model.
    const QString instructions = (browser ? browser->scriptingInstructions(info) : std::nullopt)
                                     .value_or(Section::javaScriptInstructions(info, preferences));
    // Aligning on the first baseline keeps the button level with the first line of a two-line
    // instruction. fixedSize(false, true) lets the text take the height of its two lines while it
    // still wraps to the width.
    return HStack(8, VerticalAlignment::firstTextBaseline(),
                  {Text(instructions)
                       .font(DSFont::footnote)
                       .foregroundColor(DSColor::textSecondary)
                       .lineLimit(2)
                       .fixedSize(false, true)
                       .accessibilityIdentifier(QStringLiteral("browser.hint.text")),
                   Spacer(0),
                   Button(Text("Test again").font(DSFont::footnote).foregroundColor(DSColor::textSecondary),
                          [browser] { Section::retestBrowser(*browser); })
                       .buttonStyle(PlainButtonStyle{})
                       .accessibilityIdentifier(QStringLiteral("browser.hint.retest"))})
        .id(QStringLiteral("browser.hint"))
        .onAppear([scroll] {
            // The id above lets the scroll proxy from the environment, when there is one, bring
            // the hint into view as it appears.
            if (scroll) scroll->scrollTo(QStringLiteral("browser.hint"));
        })
        .accessibilityIdentifier(QStringLiteral("browser.hint"));
}

/// Any change of the phase, the browser's state or a grant animates the section.
std::uint64_t sectionAnimationKey(const Section::Phase& phase, const Section::BrowserState& browserState,
                                  const Section::Snapshot& snapshot)
{
    // Folds the phase, the browser's kind and name, and the four grants into a SHA-1 digest. The
    // digest's first 8 bytes become a 64-bit key, so a change in any of them gives a new key and
    // plays the animation.
    QCryptographicHash key(QCryptographicHash::Sha1);
    key.addData(QByteArray::number(int(phase.kind)) + QByteArray::number(int(phase.step)) + QByteArray::number(phase.awaiting));
    key.addData(QByteArray::number(int(browserState.kind)) + browserState.name.toUtf8());
    for (Section::Step step : kSteps) key.addData(QByteArray::number(granted(step, snapshot)));
    // Eight bytes make 16 hex digits, which is exactly what a 64-bit unsigned value holds.
    return key.result().left(8).toHex().toULongLong(nullptr, 16);
}

} // namespace

View InlinePermissionsView::body(ViewContext& ctx) const
{
    // The browser model is made with the view and lives as long as it.
    const State<std::shared_ptr<DeepCaptureRowModel>> deepCaptureState =
        ctx.state("deepCapture", std::shared_ptr<DeepCaptureRowModel>());
    // Created on the first evaluation that has a factory. Later evaluations reuse the model kept
    // in state.
    if (!*deepCaptureState && services && services->makeDeepCapture) deepCaptureState.set(services->makeDeepCapture());
    const std::shared_ptr<DeepCaptureRowModel> browser = *deepCaptureState;
    const State<bool> windowIsKey = ctx.state("windowIsKey", false);
    const std::shared_ptr<PermissionWalkthroughModel> model = walkthrough;
    // Subscribes to whichever models are present at this evaluation. Every observer only calls
    // changed, which re-evaluates the body.
    observeModels(ctx, "models", [&](ModelSubscriptions& subs, const std::function<void()>& changed) {
        if (model) {
            subs.push_back(model->phase.observe([changed](const Phase&) { changed(); }));
            subs.push_back(model->snapshot.observe([changed](const Snapshot&) { changed(); }));
        }
        if (browser) subs.push_back(browser->state.observe([changed](const BrowserState&) { changed(); }));
    });

    const bool legacy = isLegacyMaterialOn(ctx.environment());
    // Without a walkthrough model, every row uses a default phase and snapshot. Without a browser
    // model, the browser row shows noBrowser.
    const Phase phase = model ? model->phase() : Phase{};
    const Snapshot snapshot = model ? model->snapshot() : Snapshot{};
    const BrowserState browserState = browser ? browser->state() : BrowserState::plain(Kind::noBrowser);
    const bool settled = phase.kind == Phase::Kind::settled;

    std::vector<View> rows;
    for (Step step : kSteps) rows.push_back(stepRow(step, phase, snapshot, model, dotSize, legacy));
    rows.push_back(browserRow(browser, browserState, settled, services, dotSize, legacy));
    // The hint needs the browser's info for its instructions, so it is left out when the state has
    // none.
    if (showsJavaScriptHint(phase, browserState) && browserState.browser)
        rows.push_back(javaScriptHint(browser, *browserState.browser, services ? services->applicationPreferences : nullptr,
                                      ctx.environment().get<PermissionsScrollKey>()));

    // Reduced motion turns the section's animation off. The key is still computed.
    const std::optional<Animation> animation = ctx.reduceMotion() ? std::nullopt : std::optional<Animation>(DSMotion::fade);
    return VStack(8, HorizontalAlignment::leading(), std::move(rows))
        .animation(animation, sectionAnimationKey(phase, browserState, snapshot))
        .background(WindowKeyReader{windowIsKey.binding()})
        .onAppear([browser] {
            // Refreshes the browser state each time the section appears.
            if (browser) browser->refresh();
        })
        .onChange(*windowIsKey, [browser](const bool& was, const bool& now) {
            // Only a change from not key to key tells the browser model. Losing key status does
            // nothing.
            if (!was && now && browser) browser->keyWindowRegained();
        });
}

} // namespace lq
