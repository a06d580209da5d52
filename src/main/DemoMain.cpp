// lumenquill-demo: explain requests end to end on the simulated desktop (or, with "--desktop
// linux", on the user's own X11 desktop: the selection of the application in front). It runs the
// development backend on a free loopback port, registers the device, presses the explain shortcut,
// captures through the text-capture service (the fast context, then what the settle step adds),
// sends the explain request, prints the answer as it streams, then shows the request exactly as
// the backend received it: the body's keys, the blocks of the tiered context text and the snapshot.
// The scenarios are compiled in; a file path given with --scenario overrides them.

#include "app/GlobalShortcutService.h"
#include "app/KeyboardEventTap.h"
#include "app/KeychainHelper.h"
#include "app/PreferencesSnapshot.h"
#include "app/ShortcutAction.h"
#include "backend/BackendEndpoint.h"
#include "backend/DeviceIdentity.h"
#include "backend/LumenAPIClient.h"
#include "backend/SessionService.h"
#include "base/BlockingPool.h"
#include "base/Scheduler.h"
#include "base/Task.h"
#include "base/Text.h"
#include "capture/AXTreeEnhancer.h"
#include "capture/TextCaptureService.h"
#include "context/AppleScriptLane.h"
#include "context/AutomationConsentService.h"
#include "context/BrowserDetector.h"
#include "context/BrowserScriptRunner.h"
#include "context/CaptureLimitationRecorder.h"
#include "context/ContextSnapshot.h"
#include "main/devbackend/DevBackendThread.h"
#include "net/HttpTransport.h"
#include "platform/MemoryKeychain.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimScriptHost.h"
#include "platform/sim/SimTextRecognizer.h"
#include "platform/sim/SimWindowList.h"
#include "platform/sim/SimWorkspace.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>

using namespace lq;

namespace {

QTextStream& out()
{
    // One stream on stdout shared by every printer; Qt::endl flushes it, and streamed answer
    // pieces flush explicitly.
    static QTextStream stream(stdout);
    return stream;
}

void section(const QString& title)
{
    out() << "\n== " << title << " ==" << Qt::endl;
}

/// The scenarios shown when none is named: an editor document and a browser page.
const QStringList kDefaultScenarios{QStringLiteral("editor-article.json"), QStringLiteral("browser-article.json")};

/// A file path when one exists, else the compiled-in scenario of that name.
QString scenarioPath(const QString& name)
{
    // A path on disk wins over a compiled-in name; otherwise the name is looked up among the
    // resources under :/scenarios/.
    if (QFile::exists(name)) return name;
    return QStringLiteral(":/scenarios/") + name;
}

/// The bracketed block headers of the tiered context text with each block's size in characters.
void printBlocks(const QString& tiered)
{
    // A header is a whole line that starts with '[' followed by capital letters, digits or
    // underscores and ends with ']'; MultilineOption makes ^ and $ match at each line rather than
    // only at the text's ends.
    static const QRegularExpression header(QStringLiteral("^\\[[A-Z0-9_]+[^\\n]*\\]$"),
                                           QRegularExpression::MultilineOption);
    struct Block { QString header; qsizetype start; };
    std::vector<Block> blocks;
    // Header positions are collected first because each block ends where the next header starts.
    for (auto it = header.globalMatch(tiered); it.hasNext();) {
        auto match = it.next();
        blocks.push_back({match.captured(0), match.capturedStart(0)});
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        // The last block runs to the end of the text. In a 300-character ASCII text with headers
        // at 0 and 120, the blocks are 120 and 180 characters. Text before the first header
        // belongs to no block.
        const qsizetype end = i + 1 < blocks.size() ? blocks[i + 1].start : tiered.size();
        const auto characters = text::characterCount(QStringView(tiered).mid(blocks[i].start, end - blocks[i].start));
        // Long headers are cut to 90 characters for the listing.
        out() << "  " << blocks[i].header.left(90) << "  (" << characters << " characters)" << Qt::endl;
    }
}


QString milliseconds(Duration d)
{
    return QString::number(wholeMilliseconds(d)) + QStringLiteral(" ms");
}

void printNotes(const std::vector<CaptureLimitation>& notes)
{
    // An empty list prints one "none" line; otherwise each limitation prints one line with its
    // kind's raw value.
    if (notes.empty()) out() << "notes: none" << Qt::endl;
    for (const auto& note : notes)
        out() << "note [" << CaptureLimitation::rawValue(note.kind) << "] " << note.noteText() << Qt::endl;
}

void printDurations(const StageDurations& durations)
{
    QStringList parts;
    // Each stage prints as key=value, joined as "a=12, b=40"; with no stages, "none" is printed.
    for (const auto& [key, value] : durations) parts << key + QStringLiteral("=") + QString::number(value);
    out() << "stage durations: " << (parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "))) << Qt::endl;
}

/// The facilities of the desktop the demo captures from.
struct Desktop {
    // runDemo builds a new Desktop for each scenario and sets only one of simulated and real;
    // platform's facilities come from whichever is set.
    std::unique_ptr<SimDesktop> simulated;
    std::unique_ptr<LinuxDesktop> real;
    Platform platform;
};

/// Prints the answer as it streams; false when it failed.
Task<bool> streamAnswer(AnswerStream stream)
{
    // Text pieces are printed as they arrive, without newlines. The first end item ends the answer
    // with a newline and reports its error if it has one.
    for (;;) {
        const Task<AnswerStreamItem> next = stream.next();
        const AnswerStreamItem item = co_await next;
        if (const auto* piece = std::get_if<QString>(&item)) {
            out() << *piece << Qt::flush;
            continue;
        }
        const auto& end = std::get<AnswerStreamEnd>(item);
        out() << Qt::endl;
        if (end.error) {
            out() << "the answer failed: " << end.error->errorDescription() << Qt::endl;
            co_return false;
        }
        co_return true;
    }
}

/// The last request the backend received on `path`, as it arrived.
std::optional<QJsonObject> receivedBody(devbackend::DevBackendServer& server, const QByteArray& path)
{
    const auto requests = server.requests();
    // Requests are searched from the newest, so a path received twice gives the later body.
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
        if (it->path == path) return it->json();
    return std::nullopt;
}

void printReceived(const QJsonObject& body, const QString& contextKey)
{
    out() << "body keys: " << body.keys().join(", ") << Qt::endl;
    out() << "tiered context blocks:" << Qt::endl;
    printBlocks(body.value(contextKey).toString());
    section("Context snapshot (as sent)");
    // The snapshot is printed as indented JSON; a missing key prints an empty object.
    out() << QString::fromUtf8(QJsonDocument(body.value("contextSnapshot").toObject()).toJson(QJsonDocument::Indented));
}

/// One explain request: the shortcut press, the capture, the answer and what was sent.
Task<int> explainOnce(Desktop& desktop, Scheduler& scheduler, TextCaptureService& capture, LumenAPIClient& client,
                      devbackend::DevBackendServer& backend)
{
    // The explain shortcut's handler: it takes the target application and starts the capture.
    // A stand-in for the application's shortcut routing and explain coordinator.
    std::optional<Task<SelectionCaptureOutcome>> started;
    std::optional<std::int32_t> target;
    Instant pressedAt;
    // The handler captures by reference and runs later, from the shortcut service; it leaves
    // target, pressedAt and started for the code below.
    const auto onExplain = [&] {
        pressedAt = scheduler.now();
        // The application in front, unless it is this program itself.
        const auto front = desktop.platform.workspace->frontmostApplication();
        const std::optional<std::int32_t> own =
            desktop.simulated ? std::optional(desktop.simulated->ownApplication().pid()) : std::nullopt;
        // On the simulated desktop the demo's own application is never the target. On the real
        // desktop own is none, so any front application becomes the target.
        if (front && front->processIdentifier != own) target = front->processIdentifier;
        out() << "target application: " << (front ? front->localizedName.value_or("?") : QStringLiteral("none")) << Qt::endl;
        started = capture.captureSelection(target);
    };

    // The tap and the shortcut service live until this coroutine ends, so the simulated press
    // below reaches the handler.
    std::unique_ptr<KeyboardEventTap> tap;
    std::unique_ptr<GlobalShortcutService> shortcut;
    if (desktop.simulated) {
        const Shortcut explain = defaultShortcut(ShortcutAction::explainSelection);
        tap = std::make_unique<KeyboardEventTap>(*desktop.platform.keyboardEvents, *desktop.platform.workspace, scheduler);
        shortcut = std::make_unique<GlobalShortcutService>(*tap, explain, onExplain);
        shortcut->startMonitoring();
        out() << "pressing the explain shortcut" << Qt::endl;
        desktop.simulated->keyboardEvents().pressKey(explain.keyCode, EventFlags::maskCommand);
    } else {
        // The real desktop gets no simulated key: the handler is called directly.
        onExplain();
    }
    // Polls every 10 ms until the handler has stored the capture task; on the real desktop it is
    // already stored.
    while (!started) {
        const Task<bool> pause = scheduler.sleep(Duration(0.01));
        co_await pause;
    }

    const Task<SelectionCaptureOutcome> capturing = *started;
    const SelectionCaptureOutcome outcome = co_await capturing;
    // Without a fast context the demo falls back to a page capture and asks about the whole page.
    if (!outcome.fastContext) {
        out() << "fast context: none after " << milliseconds(scheduler.now() - pressedAt)
              << " (nothing selected): page capture" << Qt::endl;
        const Task<std::optional<PageContext>> paging = capture.capturePageContext(target, 20, true, Duration(10), 0.5);
        const std::optional<PageContext> page = co_await paging;
        if (!page) {
            out() << "the page capture found nothing" << Qt::endl;
            // Status 1 marks a run where nothing was captured or the answer failed.
            co_return 1;
        }
        out() << "page: " << rawValue(page->extractionMethod) << ", " << text::characterCount(page->pageContent)
              << " characters" << Qt::endl;
        printDurations(page->tierDurationsMs);
        printNotes(page->limitations);
        section("Answer (streamed)");
        const Task<bool> answering = streamAnswer(client.streamPageAnswer(*page, QStringLiteral("Explain this page.")));
        const bool answered = co_await answering;
        section("Request received at /api/explain");
        // The page's text is sent under pageContent, so its blocks are read from that key.
        if (const auto body = receivedBody(backend, "/api/explain")) printReceived(*body, QStringLiteral("pageContent"));
        co_return answered ? 0 : 1;
    }

    const SelectionContext& fast = *outcome.fastContext;
    // The selection counts as taken from the clipboard when the capture recorded a clipboard-only
    // limitation.
    const bool viaClipboard = std::any_of(fast.limitations.begin(), fast.limitations.end(), [](const CaptureLimitation& l) {
        return l.kind == CaptureLimitation::Kind::clipboardOnlySelection;
    });
    const auto app = fast.activeApplication.value_or(ActiveApplicationContext{});
    out() << "fast context after " << milliseconds(scheduler.now() - outcome.hotkeyTime) << " through "
          << (viaClipboard ? "the clipboard (synthesised copy)" : "the accessibility interface") << Qt::endl
          << "application: " << app.appName.value_or("?") << " (" << app.bundleIdentifier.value_or("?") << ")\n"
          << "window: " << fast.windowTitle.value_or("?") << "\n"
          << "selected: \"" << fast.selectedText.left(160) << "\"\n"
          << "text around it: " << text::characterCount(fast.fullText.value_or(QString())) << " characters" << Qt::endl;
    // The panel time is recorded before the settle step is awaited.
    capture.recordPanelShown(outcome.hotkeyTime);

    const Task<SettledSelectionCapture> settling = *outcome.settled;
    const SettledSelectionCapture settled = co_await settling;
    const SelectionContext& context = settled.context;
    out() << "settled after " << milliseconds(scheduler.now() - outcome.hotkeyTime) << Qt::endl;
    // The surrounding text is reported as added only when the fast context lacked it.
    if (!fast.fullText && context.fullText)
        out() << "settle added: the text around the selection (" << text::characterCount(*context.fullText) << " characters)"
              << Qt::endl;
    if (context.visibleScreenContext)
        out() << "settle added: " << context.visibleScreenContext->windows.size() << " other window(s) on screen" << Qt::endl;
    if (context.deepDocument)
        out() << "settle added: the whole document (" << rawValue(context.deepDocument->source) << ", "
              << text::characterCount(context.deepDocument->text) << " characters)" << Qt::endl;
    printDurations(context.tierDurationsMs);
    printNotes(context.limitations);
    // Both late tasks may print on one line; "none" prints only when neither is set.
    out() << "late tasks: " << (settled.lateScreenContext ? "screen context " : "")
          << (settled.lateDeepDocument ? "deep document" : "")
          << (!settled.lateScreenContext && !settled.lateDeepDocument ? "none" : "") << Qt::endl;

    section("Answer (streamed)");
    // The question is sent with the settled context, not the fast one.
    const Task<bool> answering = streamAnswer(client.streamExplanation(context, std::nullopt, false, false));
    const bool answered = co_await answering;

    section("Request received at /api/explain");
    if (const auto body = receivedBody(backend, "/api/explain")) printReceived(*body, QStringLiteral("context"));
    else out() << "the backend received no explain request" << Qt::endl;
    co_return answered ? 0 : 1;
}

Task<int> runDemo(QStringList scenarios, bool onLinuxDesktop)
{
    QtScheduler scheduler;
    // The backend thread serves on a loopback port; its URL goes into the defaults, so the
    // endpoint and every request reach it.
    devbackend::DevBackendThread backend;
    out() << "development backend at " << backend.baseUrl() << Qt::endl;
    MemoryUserDefaults defaults;
    defaults.setString(BackendEndpoint::kBaseURLKey, backend.baseUrl());
    MemoryKeychain keychain; // the demo never touches the user's own keychain
    KeychainHelper keychainHelper(keychain);
    DeviceIdentity identity(keychainHelper);
    BackendEndpoint endpoint(defaults);
    HttpTransport transport(scheduler);

    section("Device session");
    SessionService session(identity, defaults, transport, endpoint, scheduler);
    // Awaited tasks are named: GCC 12 mishandles temporaries inside a co_await expression.
    const Task<> started = session.started();
    co_await started;
    out() << registrationSummary(session) << Qt::endl;
    const PreferencesSnapshot preferences;
    // A default preferences snapshot is copied into the provider, so every request sees the same
    // preferences.
    LumenAPIClient client(transport, identity, endpoint, scheduler, [preferences] { return preferences; });

    // On the real desktop the list becomes one empty entry, so the loop runs exactly once and the
    // name goes unused.
    if (onLinuxDesktop) scenarios = {QString()};
    int status = 0;
    for (const QString& scenario : scenarios) {
        Desktop desktop;
        if (onLinuxDesktop) {
            desktop.real = std::make_unique<LinuxDesktop>(
                scheduler, LinuxLoginItem::Configuration{QStringLiteral("com.lumenquill.demo"), QStringLiteral("Lumenquill demo"),
                                                         QCoreApplication::applicationFilePath(), {}, {}});
            desktop.platform = desktop.real->platform();
            section(QStringLiteral("Explain (application in front)"));
        } else {
            desktop.simulated = std::make_unique<SimDesktop>(scheduler);
            // A scenario that does not load ends the whole demo with status 1; later scenarios do
            // not run.
            if (auto error = desktop.simulated->loadScenario(scenarioPath(scenario))) {
                out() << "cannot load the scenario: " << error->text() << Qt::endl;
                co_return 1;
            }
            SimDesktop& sim = *desktop.simulated;
            // The platform borrows the simulated desktop's facilities, which that desktop owns for
            // this iteration.
            desktop.platform.workspace = &sim.workspace();
            desktop.platform.accessibility = &sim.accessibility();
            desktop.platform.pasteboard = &sim.pasteboard();
            desktop.platform.keyboardEvents = &sim.keyboardEvents();
            desktop.platform.screens = &sim.screens();
            desktop.platform.windowList = &sim.windowList();
            desktop.platform.screenCapture = &sim.screenCapture();
            desktop.platform.textRecognizer = &sim.textRecognizer();
            desktop.platform.scriptHost = &sim.scriptHost();
            section(QStringLiteral("Explain (scenario ") + scenario + QStringLiteral(")"));
        }
        Platform& p = desktop.platform;
        // A messaging timeout of 1.0 is set on the system-wide element before any capture starts.
        p.accessibility->setMessagingTimeout(p.accessibility->systemWideElement(), 1.0);
        CaptureLimitationRecorder recorder(scheduler.clock());
        AXTreeEnhancer enhancer(*p.accessibility, *p.workspace, scheduler);
        AppleScriptLane lane(*p.scriptHost);
        // A fresh in-memory store for each scenario, separate from the one holding the backend
        // URL.
        MemoryUserDefaults captureDefaults;
        BrowserDetector detector(*p.workspace, lane, scheduler, recorder);
        BrowserScriptRunner runner(lane, scheduler);
        AutomationConsentService consent(lane, captureDefaults, scheduler.clock());
        TextCaptureService::Dependencies deps;
        deps.accessibility = p.accessibility;
        deps.workspace = p.workspace;
        deps.screens = p.screens;
        deps.pasteboard = p.pasteboard;
        deps.keyboard = p.keyboardEvents;
        deps.windowList = p.windowList;
        deps.screenCapture = p.screenCapture;
        deps.textRecognizer = p.textRecognizer;
        deps.scheduler = &scheduler;
        deps.enhancer = &enhancer;
        deps.recorder = &recorder;
        deps.preferences = [preferences] { return preferences; };
        deps.browserDetector = &detector;
        deps.scriptRunner = &runner;
        deps.consent = &consent;
        deps.defaults = &captureDefaults;
        // The simulated desktop's pages are not on the web: only the real desktop fetches them.
        if (onLinuxDesktop)
            deps.fetchPage = [&transport](QString url) { return fetchPageOverHTTP(transport, std::move(url)); };
        TextCaptureService capture(deps);
        const Task<int> explaining = explainOnce(desktop, scheduler, capture, client, backend.server());
        const int result = co_await explaining;
        // The worst result wins, so one failed scenario makes the exit status 1.
        status = std::max(status, result);
        // The capture's background work ends before the desktop it reads goes away.
        const Task<bool> settle = scheduler.sleep(Duration(onLinuxDesktop ? 0.5 : 3.0));
        co_await settle;
    }
    co_return status;
}

} // namespace

int main(int argc, char** argv)
{
    // The real desktop needs Qt's GUI, chosen before the application object exists.
    bool onLinux = false;
    // The arguments are scanned by hand because the kind of application object must be chosen
    // before the parser can run, and the parser needs that object. Both "--desktop=linux" and
    // "--desktop linux" count.
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--desktop=linux" || (argument == "--desktop" && i + 1 < argc && QByteArray(argv[i + 1]) == "linux"))
            onLinux = true;
    }
    std::unique_ptr<QCoreApplication> application;
    if (onLinux) {
        // The clipboard and screens of the real desktop are the X server's, whatever the shell says.
        qputenv("QT_QPA_PLATFORM", "xcb");
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("lumenquill-demo"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Explain requests end to end: presses the explain shortcut on the simulated desktop (or reads the "
        "application in front of the Linux desktop), captures the selection, sends it to a development "
        "backend on loopback and shows the answer and the request as sent."));
    parser.addHelpOption();
    const QCommandLineOption desktopOption(QStringLiteral("desktop"), QStringLiteral("sim (default) or linux."),
                                           QStringLiteral("KIND"), QStringLiteral("sim"));
    const QCommandLineOption scenarioOption(
        QStringLiteral("scenario"),
        QStringLiteral("A compiled-in scenario name (editor-article.json, browser-article.json, ...) or a scenario file; "
                       "may be repeated. Default: the editor and the browser scenarios."),
        QStringLiteral("NAME"));
    parser.addOption(desktopOption);
    parser.addOption(scenarioOption);
    parser.process(*application);
    const QString desktop = parser.value(desktopOption);
    // The parser accepts any value, so anything but sim or linux is rejected here with exit status
    // 2.
    if (desktop != QLatin1String("sim") && desktop != QLatin1String("linux")) {
        std::fprintf(stderr, "lumenquill-demo: --desktop is sim or linux (see --help)\n");
        return 2;
    }
    // Each --scenario adds one entry; without any, the two default scenarios run.
    const QStringList scenarios = parser.isSet(scenarioOption) ? parser.values(scenarioOption) : kDefaultScenarios;
    out() << "Lumenquill demo: explain a selection on the " << (onLinux ? "Linux" : "simulated") << " desktop" << Qt::endl;

    // Stays 1 if the event loop ends before the demo sets it.
    int status = 1;
    // The demo is posted so that it starts once the event loop runs. The detached coroutine quits
    // the loop when it ends, which makes exec return the stored status.
    Main::post([&] {
        detach([&]() -> Task<> {
            const Task<int> demo = runDemo(scenarios, onLinux);
            status = co_await demo;
            QCoreApplication::quit();
        });
    });
    application->exec();
    return status;
}
