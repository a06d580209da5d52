// lumenquill-demo: one explain request end to end on the simulated desktop (or, with
// "--desktop linux", on the user's own X11 desktop: the selection of the application in front).
// It starts the development backend on a free loopback port, registers the device, reads the
// selection through the accessibility layer, sends the explain request, prints the answer as it
// streams, then shows what was sent: the body's keys, the blocks of the tiered context text and
// the context snapshot.

#include "app/KeychainHelper.h"
#include "app/PreferencesSnapshot.h"
#include "backend/BackendEndpoint.h"
#include "backend/DeviceIdentity.h"
#include "net/HttpTransport.h"
#include "backend/LumenAPIClient.h"
#include "backend/SessionService.h"
#include "base/BlockingPool.h"
#include "base/Scheduler.h"
#include "base/Task.h"
#include "base/Text.h"
#include "context/ContextSnapshot.h"
#include "context/SelectionContext.h"
#include "platform/MemoryKeychain.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimWorkspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>

using namespace lq;

namespace {

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

void section(const QString& title)
{
    out() << "\n== " << title << " ==" << Qt::endl;
}

/// Starts lumenquill-devbackend from our own folder on a free port; returns its base URL.
std::optional<QString> startDevBackend(QProcess& process)
{
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath("lumenquill-devbackend");
    process.setProgram(program);
    process.setArguments({"--port", "0"});
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    if (!process.waitForStarted(10000)) return std::nullopt;
    static const QRegularExpression listening(QStringLiteral("listening on (\\S+)"));
    while (process.waitForReadyRead(10000)) {
        while (process.canReadLine()) {
            const auto line = QString::fromUtf8(process.readLine()).trimmed();
            if (auto match = listening.match(line); match.hasMatch()) return match.captured(1);
        }
    }
    return std::nullopt;
}

/// What the text editor shows: its selection, the whole document and the window title, read the
/// way an accessibility client reads them. Runs on a worker: another application may be slow.
SelectionContext readSelection(Workspace& workspace, Accessibility& ax)
{
    SelectionContext context;
    const auto front = workspace.frontmostApplication();
    if (!front) return context;
    context.activeApplication = ActiveApplicationContext{front->localizedName, front->bundleIdentifier,
                                                         front->processIdentifier};
    const AXElement app = ax.applicationElement(front->processIdentifier);
    if (auto window = ax.attribute(app, u"AXFocusedWindow").element())
        context.windowTitle = ax.attribute(*window, u"AXTitle").string();
    const auto focused = ax.attribute(app, u"AXFocusedUIElement").element();
    if (!focused) return context;
    context.selectedText = text::normalizeCapturedText(ax.attribute(*focused, u"AXSelectedText").string().value_or(QString()));
    if (auto value = ax.attribute(*focused, u"AXValue").string()) {
        const text::GraphemeIndex document(*value);
        context.fullText = *value;
        if (auto range = ax.attribute(*focused, u"AXSelectedTextRange").range())
            context.selectionRange = document.toCharacterRange(*range);
    }
    return context;
}

/// The bracketed block headers of the tiered context text with each block's size in characters.
void printBlocks(const QString& tiered)
{
    static const QRegularExpression header(QStringLiteral("^\\[[A-Z0-9_]+[^\\n]*\\]$"),
                                           QRegularExpression::MultilineOption);
    struct Block { QString header; qsizetype start; };
    std::vector<Block> blocks;
    for (auto it = header.globalMatch(tiered); it.hasNext();) {
        auto match = it.next();
        blocks.push_back({match.captured(0), match.capturedStart(0)});
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        const qsizetype end = i + 1 < blocks.size() ? blocks[i + 1].start : tiered.size();
        const auto characters = text::characterCount(QStringView(tiered).mid(blocks[i].start, end - blocks[i].start));
        out() << "  " << blocks[i].header.left(90) << "  (" << characters << " characters)" << Qt::endl;
    }
}

Task<int> runDemo(QString baseUrl, bool onLinuxDesktop)
{
    QtScheduler scheduler;
    std::unique_ptr<SimDesktop> simulated;
    std::unique_ptr<LinuxDesktop> real;
    Platform platform;
    if (onLinuxDesktop) {
        real = std::make_unique<LinuxDesktop>(
            scheduler, LinuxLoginItem::Configuration{QStringLiteral("com.lumenquill.demo"), QStringLiteral("Lumenquill demo"),
                                                     QCoreApplication::applicationFilePath(), {}, {}});
        platform = real->platform();
    } else {
        simulated = std::make_unique<SimDesktop>(scheduler);
        const QString scenario = SimDesktop::bundledScenarioPath(QStringLiteral("editor-article.json"));
        if (auto error = simulated->loadScenario(scenario)) {
            out() << "cannot load the scenario: " << error->text() << Qt::endl;
            co_return 1;
        }
        platform.workspace = &simulated->workspace();
        platform.accessibility = &simulated->accessibility();
    }
    MemoryUserDefaults defaults;
    defaults.setString(BackendEndpoint::kBaseURLKey, baseUrl);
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

    section(onLinuxDesktop ? QStringLiteral("Selection (application in front)") : QStringLiteral("Selection (text editor scenario)"));
    const Task<SelectionContext> reading = runBlocking([&platform] { return readSelection(*platform.workspace, *platform.accessibility); });
    SelectionContext context = co_await reading;
    if (context.selectedText.isEmpty()) {
        out() << (onLinuxDesktop ? "nothing is selected in the application in front" : "the scenario has no selection") << Qt::endl;
        co_return 1;
    }
    const auto app = context.activeApplication.value_or(ActiveApplicationContext{});
    out() << "application: " << app.appName.value_or("?") << " (" << app.bundleIdentifier.value_or("?") << ")\n"
          << "window: " << context.windowTitle.value_or("?") << "\n"
          << "selected: \"" << context.selectedText.left(160) << "\"\n"
          << "document: " << text::characterCount(context.fullText.value_or(QString())) << " characters" << Qt::endl;

    section("Answer (streamed)");
    const PreferencesSnapshot preferences;
    LumenAPIClient client(transport, identity, endpoint, scheduler, [preferences] { return preferences; });
    AnswerStream stream = client.streamExplanation(context, std::nullopt, false, false);
    int status = 0;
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
            status = 1;
        }
        break;
    }

    section("Request sent to /api/explain");
    const QJsonObject body = LumenAPIClient::selectionBody(context, std::nullopt, false, false, preferences,
                                                           scheduler.clock());
    out() << "body keys: " << body.keys().join(", ") << Qt::endl;
    out() << "tiered context blocks:" << Qt::endl;
    printBlocks(body.value("context").toString());

    section("Context snapshot");
    const auto snapshot = ContextSnapshot::forSelection(context, std::nullopt, scheduler.clock());
    out() << QString::fromUtf8(QJsonDocument(snapshot.jsonDictionary(false)).toJson(QJsonDocument::Indented));
    co_return status;
}

} // namespace

/// "--desktop linux" (or "--desktop=linux") chooses the real desktop; "sim", the default, the
/// simulated one. Read before the application object exists: the real desktop needs Qt's GUI.
std::optional<bool> wantsLinuxDesktop(int argc, char** argv)
{
    QString choice = QStringLiteral("sim");
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QLatin1String("--desktop") && i + 1 < argc) choice = QString::fromLocal8Bit(argv[++i]);
        else if (argument.startsWith(QLatin1String("--desktop="))) choice = argument.mid(10);
    }
    if (choice == QLatin1String("linux")) return true;
    if (choice == QLatin1String("sim")) return false;
    return std::nullopt;
}

int main(int argc, char** argv)
{
    const auto onLinuxDesktop = wantsLinuxDesktop(argc, argv);
    if (!onLinuxDesktop) {
        std::fprintf(stderr, "usage: lumenquill-demo [--desktop sim|linux]\n");
        return 2;
    }
    std::unique_ptr<QCoreApplication> application;
    if (*onLinuxDesktop) {
        // The clipboard and screens of the real desktop are the X server's, whatever the shell says.
        qputenv("QT_QPA_PLATFORM", "xcb");
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    out() << "Lumenquill demo: explain a selection on the " << (*onLinuxDesktop ? "Linux" : "simulated") << " desktop"
          << Qt::endl;

    QProcess backend;
    const auto baseUrl = startDevBackend(backend);
    if (!baseUrl) {
        std::fprintf(stderr, "lumenquill-demo: the development backend did not start\n");
        return 1;
    }
    out() << "development backend at " << *baseUrl << Qt::endl;

    int status = 1;
    Main::post([&] {
        detach([&]() -> Task<> {
            const Task<int> demo = runDemo(*baseUrl, *onLinuxDesktop);
            status = co_await demo;
            QCoreApplication::quit();
        });
    });
    application->exec();
    backend.kill();
    backend.waitForFinished(5000);
    return status;
}
