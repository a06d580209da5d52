/*
 * Drives one scripted explain request on the simulated desktop and checks each step. At the first
 * step that does not happen it prints a "demo failed" line and returns 1; otherwise it returns 0.
 * runDemoScript moves forward through waits built on waitUntil, all bounded by one deadline fixed
 * at the start. pictureMoments watches the panel's view model and records three instants in a
 * Moments shared with the script, scheduling writePanelSnapshots for each. The script later reads
 * those moments to print the timeline and the written pictures. lastRequest and printRequest
 * report what the development backend received, and contextBlocks sums up the tiered context by
 * its headers.
 */
#include "main/composition/DemoScript.h"

#include "app/GlobalShortcutService.h"
#include "app/ShortcutAction.h"
#include "app/ShortcutConfiguration.h"
#include "app/ShortcutManager.h"
#include "backend/SessionService.h"
#include "base/Scheduler.h"
#include "base/Text.h"
#include "main/composition/PanelSnapshots.h"
#include "main/composition/SimComposition.h"
#include "main/devbackend/DevBackendAnswers.h"
#include "panel/ExplanationViewModel.h"
#include "panel/OverlayPanelManager.h"
#include "platform/FloatingPanel.h"
#include "platform/VirtualKeys.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "shell/AppDelegate.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace lq {

namespace {

/// The card's cross-fade between states takes 0.4 s; the last chunk's reveal a little longer.
constexpr Duration kFadeSettle{0.45};
constexpr Duration kFinishSettle{0.8};

// Formats a duration for the printed timeline through wholeMilliseconds, so 0.45 s comes out as
// "450 ms".
QString ms(Duration d)
{
    return QString::number(wholeMilliseconds(d)) + QStringLiteral(" ms");
}

/// Waits (polling in the application's own time) until `done` holds or `deadline` passes.
Task<bool> waitUntil(Scheduler& scheduler, std::function<bool()> done, Instant deadline)
{
    // The condition is checked before the deadline, so a condition that already holds returns true
    // even past the deadline; otherwise it is re-checked every 5 ms of scheduler time.
    while (!done()) {
        if (scheduler.now() >= deadline) co_return false;
        const Task<bool> pause = scheduler.sleep(Duration(0.005));
        co_await pause;
    }
    co_return true;
}

// Walks the requests newest first, so of several requests to the same path the latest one is
// returned; `auto` deduces a value, so the scan runs over a copy of the list.
std::optional<devbackend::DevBackendRequest> lastRequest(devbackend::DevBackendServer& server, const QByteArray& path)
{
    const auto requests = server.requests();
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
        if (it->path == path) return *it;
    return std::nullopt;
}

/// The moments of the answer the demo pictures, and the pictures written.
struct Moments {
    // Each instant is set once, by the first observation that matches its case; firstChunk unset
    // also blocks the other two from being set.
    std::optional<Instant> firstChunk, midStream, finished;
    // Character count of the backend's whole markdown answer to the last explain request, or 0
    // when none was found; the mid-stream picture waits for half of it.
    qsizetype expectedLength = 0;
    // Every picture call appends its paths here; the script expects 12 over the three moments.
    QStringList written;
    // Set only when a picture call wrote nothing, and holds that call's error text.
    QString error;
};

/// Pictures of the panel at three moments of its answer: the first chunk, half of it, the end.
/// Each is drawn once the card's cross-fade to the new state (0.4 s) has run; the backend's drip
/// is slower than that, so the picture still shows the moment it is named after.
Subscription pictureMoments(Scheduler& scheduler, const std::shared_ptr<OverlayPanelController>& controller,
                            devbackend::DevBackendServer& backend, const QString& dir, std::shared_ptr<Moments> moments)
{
    // A weak pointer, so a picture still scheduled after the panel's controller has been destroyed
    // does nothing.
    const std::weak_ptr<OverlayPanelController> weakController = controller;
    // The scheduler is captured by reference and must outlive every callback this schedules.
    auto snapshot = [&scheduler, moments, weakController, dir](const QString& moment, Duration settle) {
        scheduler.after(settle, [moments, weakController, dir, moment] {
            const auto c = weakController.lock();
            if (!c) return;
            QString error;
            const QStringList paths = writePanelSnapshots(*c, dir, moment, &error);
            moments->written << paths;
            // A partial result is not recorded as an error here; the script's count of 12 reports
            // it instead.
            if (paths.isEmpty()) moments->error = error;
        });
    };
    ExplanationViewModel& model = controller->viewModel();
    // The callback holds the model and the backend by reference, so the returned Subscription must
    // be dropped before either of them goes.
    return model.observe([&scheduler, &model, &backend, moments, snapshot](CardField) {
        const ExplanationState state = model.state();
        // Loading and error states are ignored, so only content states can mark a moment.
        if (!state.isContent()) return;
        if (!moments->firstChunk && model.isStreaming()) {
            moments->firstChunk = scheduler.now();
            if (const auto request = lastRequest(backend, "/api/explain"))
                moments->expectedLength = devbackend::markdownAnswer(request->json()).size();
            snapshot(QStringLiteral("1-first-chunk"), kFadeSettle);
        } else if (moments->firstChunk && !moments->midStream && model.isStreaming()
                   && state.text.size() * 2 >= moments->expectedLength) {
            // With an expected length of 1000, this fires on the first observation that is still
            // streaming and shows 500 or more characters; with an expected length of 0 it fires on
            // the next streaming observation after the first chunk.
            moments->midStream = scheduler.now();
            snapshot(QStringLiteral("2-mid-stream"), kFadeSettle);
        } else if (moments->firstChunk && !moments->finished && !model.isStreaming()) {
            // Needs firstChunk, so an answer that is never observed while streaming records no
            // finish, and the script's wait runs to the deadline.
            moments->finished = scheduler.now();
            snapshot(QStringLiteral("3-finished"), kFinishSettle);
        }
    });
}

// Dereferences firstChunk and finished without checking them; the script calls this only after
// finished is set, and finished can only be set after firstChunk.
void printAnswerAndTimeline(QTextStream& out, const ExplanationViewModel& model, const Moments& moments, Instant pressedAt)
{
    out << "\n== Answer (as the panel shows it) ==\n" << model.state().text << Qt::endl;
    out << "\n== Timeline ==\n"
        << "first chunk: " << ms(*moments.firstChunk - pressedAt) << " after the press\n"
        << "finished:    " << ms(*moments.finished - pressedAt) << " after the press ("
        << model.telemetry().value_or(QString()) << ")" << Qt::endl;
}

/// The request summary, as the backend received it.
void printRequest(QTextStream& out, const devbackend::DevBackendRequest& request)
{
    const QJsonObject body = request.json();
    // Shows at most the first 120 characters of the selection, and the keys in the body's own
    // order.
    out << "status: " << request.status << (request.replyComplete ? ", reply complete" : ", reply cut") << "\n"
        << "body keys: " << body.keys().join(QStringLiteral(", ")) << "\n"
        << "model: " << body.value(QStringLiteral("model")).toString() << "\n"
        << "selection: \"" << body.value(QStringLiteral("selection")).toString().left(120) << "\"\n"
        << "tiered context blocks:" << Qt::endl;
    for (const QString& line : contextBlocks(body.value(QStringLiteral("context")).toString())) out << "  " << line << Qt::endl;
}

} // namespace

// A block runs from the start of its header to the start of the next header, or to the end of the
// text, so its size includes the header line. Text before the first header is not counted. For
// "[A]\nxy\n[B]\nz" the headers start at 0 and 7, so the slices are 7 and 5 code units long, each
// passed to text::characterCount.
QStringList contextBlocks(const QString& tiered)
{
    // The pattern is compiled once; MultilineOption lets ^ and $ match at every line break, so a
    // header must fill a whole line that starts with "[" followed by an uppercase letter, digit or
    // underscore.
    static const QRegularExpression header(QStringLiteral("^\\[[A-Z0-9_]+[^\\n]*\\]$"), QRegularExpression::MultilineOption);
    std::vector<std::pair<QString, qsizetype>> blocks;
    for (auto it = header.globalMatch(tiered); it.hasNext();) {
        const auto match = it.next();
        blocks.emplace_back(match.captured(0), match.capturedStart(0));
    }
    QStringList lines;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const qsizetype end = i + 1 < blocks.size() ? blocks[i + 1].second : tiered.size();
        const auto characters =
            text::characterCount(QStringView(tiered).mid(blocks[i].second, end - blocks[i].second));
        // Each header is cut to 90 characters in the listing.
        lines << QStringLiteral("%1  (%2 characters)").arg(blocks[i].first.left(90)).arg(characters);
    }
    return lines;
}

Task<int> runDemoScript(SimComposition& composition, AppDelegate& delegate, DemoSettings settings, QTextStream& out)
{
    Scheduler& scheduler = composition.scheduler();
    // One deadline, taken on scheduler.now(), bounds every wait below together rather than each
    // wait separately.
    const Instant deadline = scheduler.now() + settings.limit;
    // Prints the reason and yields exit code 1 for the co_return at each failing step.
    auto failed = [&](const QString& what) {
        out << "demo failed: " << what << Qt::endl;
        return 1;
    };

    // Ready: the device registered and the explain shortcut on the event tap.
    const Task<bool> ready = waitUntil(
        scheduler,
        [&] {
            const auto& explain = delegate.shortcutManager().explainShortcutService();
            return delegate.sessionService() && delegate.sessionService()->isReady() && explain && explain->isRegistered();
        },
        deadline);
    if (!co_await ready) co_return failed(QStringLiteral("the application did not become ready"));
    out << "ready: device registered, explain shortcut registered" << Qt::endl;
    // The shortcut observation registers the shortcuts once more right after start-up.
    const Task<bool> settled = scheduler.sleep(Duration(0.3));
    co_await settled;

    // The press, as the keyboard delivers it to the desktop.
    OverlayPanelManager& manager = *delegate.overlayManager();
    const Shortcut explain = defaultShortcut(ShortcutAction::explainSelection);
    const auto front = delegate.environment().platform.workspace->frontmostApplication();
    out << "pressing " << ShortcutConfiguration::displayString(explain) << " in "
        << (front ? front->localizedName.value_or(QStringLiteral("?")) : QStringLiteral("no application")) << Qt::endl;
    const Instant pressedAt = scheduler.now();
    // Sends the default explain shortcut's key code with the command flag through the simulated
    // desktop's keyboard, as a user's press would arrive.
    composition.desktop().keyboardEvents().pressKey(explain.keyCode, EventFlags::maskCommand);

    const Task<bool> panelShown = waitUntil(scheduler, [&] { return !manager.controllers().empty(); }, deadline);
    if (!co_await panelShown) co_return failed(QStringLiteral("no panel appeared"));
    // The newest controller is taken to be the panel this press opened.
    const std::shared_ptr<OverlayPanelController> controller = manager.controllers().back();
    ExplanationViewModel& model = controller->viewModel();
    out << "panel shown after " << ms(scheduler.now() - pressedAt) << ": \""
        << model.loadingMessage().value_or(QString()) << "\"" << Qt::endl;

    // The answer as it streams: pictures at three moments.
    auto moments = std::make_shared<Moments>();
    auto& backend = composition.backend();
    // Kept until the coroutine ends, so the observation and its scheduled pictures keep running
    // through the remaining steps.
    const Subscription watching = pictureMoments(scheduler, controller, backend, settings.snapshotDirectory, moments);
    // Ends on either a finish or an error, so an error shows up here rather than as a timeout.
    const Task<bool> finished = waitUntil(scheduler, [&] { return moments->finished.has_value() || model.state().isError(); }, deadline);
    if (!co_await finished) co_return failed(QStringLiteral("the answer did not finish"));
    if (model.state().isError()) co_return failed(QStringLiteral("the panel shows an error: ") + model.state().text);
    // Pictures are written only after their settle delays, so this waits for all 12 or for a
    // recorded error; its result is not checked, because the count check below reports a
    // shortfall.
    const Task<bool> drawn = waitUntil(scheduler, [&] { return moments->written.size() >= 12 || !moments->error.isEmpty(); }, deadline);
    co_await drawn;

    printAnswerAndTimeline(out, model, *moments, pressedAt);
    out << "\n== Request received at /api/explain ==" << Qt::endl;
    const auto request = lastRequest(backend, "/api/explain");
    if (!request) co_return failed(QStringLiteral("the backend received no explain request"));
    printRequest(out, *request);
    // The whole text the panel shows must equal the backend's full answer for the request it
    // received.
    if (model.state().text != devbackend::markdownAnswer(request->json()))
        co_return failed(QStringLiteral("the panel's text is not the whole answer"));

    out << "\n== Panel pictures ==" << Qt::endl;
    for (const QString& path : moments->written) out << path << Qt::endl;
    if (!moments->error.isEmpty()) co_return failed(moments->error);
    if (moments->written.size() != 12) co_return failed(QStringLiteral("pictures missing"));

    // Escape closes the panel (it is the key window once the answer finished).
    const KeyEvent escape{EventType::keyDown, VirtualKey::escape, 0};
    // Escape goes through the floating panels' local key path, not the desktop keyboard used for
    // the press.
    delegate.environment().floatingPanels->dispatchLocalKey(escape);
    const Task<bool> closed = waitUntil(scheduler, [&] { return !manager.hasSessions(); }, deadline);
    if (!co_await closed) co_return failed(QStringLiteral("Escape left the panel open"));
    out << "\nEscape closed the panel; no panel left" << Qt::endl;
    // The capture's background work (the whole document, the other windows) ends by its own
    // deadlines; the desktop it reads stays until then.
    const Task<bool> settle = scheduler.sleep(Duration(2.6));
    co_await settle;
    co_return 0;
}

} // namespace lq
