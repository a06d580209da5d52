// The screen context on the real desktop (run inside .ci/desktop-session): a GTK window as the
// target, the GTK demo and a Chromium page as two other windows beside it. Prints the whole
// extraction's p50/p95 (window list, accessibility text and the recognition pass) and its plan
// alone, each with its ratio to the capture's 2.0 s deadline, the notes the runs left, and one
// recognition of a 1280 × 800 window against its enlarged picture (the peer) and the pass's
// 1.2 s deadline. Figures only: nothing is asserted.

#include "base/Scheduler.h"
#include "context/ScreenContextExtractor.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/EwmhWindowList.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/TesseractTextRecognizer.h"
#include "platform/linux/X11ScreenCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace lq;

namespace {

constexpr int kRuns = 20;
constexpr double kCaptureDeadline = 2.0;

void pump(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

QString tool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

/// The first visible window of `pid`, waited for up to 60 s.
QString windowOf(qint64 pid)
{
    for (int i = 0; i < 600; ++i) {
        const QString found = tool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                    QString::number(pid)})
                                  .section(QLatin1Char('\n'), 0, 0);
        if (!found.isEmpty()) return found;
        pump(100);
    }
    return {};
}

void place(const QString& window, int x, int y, int width, int height)
{
    tool({QStringLiteral("windowsize"), QStringLiteral("--sync"), window, QString::number(width), QString::number(height)});
    tool({QStringLiteral("windowmove"), QStringLiteral("--sync"), window, QString::number(x), QString::number(y)});
}

std::unique_ptr<QProcess> start(const QString& program, const QStringList& arguments, bool accessibility)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (accessibility) {
        env.insert(QStringLiteral("GTK_MODULES"), QStringLiteral("gail:atk-bridge"));
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("0"));
    }
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(program, arguments);
    process->waitForStarted(10000);
    return process;
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, std::size_t(share * double(values.size() - 1) + 0.5));
    return values[index];
}

/// Runs a task on the Qt event loop to its end.
template<typename T>
T await(Task<T> task)
{
    while (!task.isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return task.result();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("bench_desktop_screen: needs an X display with an accessibility bus (.ci/desktop-session)\n");
        return 0;
    }
    QTemporaryDir profile;
    auto target = start(QStringLiteral("gtk3-widget-factory"), {}, true);
    auto demo = start(QStringLiteral("gtk3-demo"), {}, true);
    auto chromium = start(QStringLiteral("chromium"),
                          {QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                           QStringLiteral("--no-default-browser-check"), QStringLiteral("--password-store=basic"),
                           QStringLiteral("--force-renderer-accessibility"), QStringLiteral("--user-data-dir=") + profile.path(),
                           QStringLiteral("data:text/html,<title>Notes</title><h1>Quarterly notes</h1><p>The meeting moved to "
                                          "Thursday afternoon. Please review the attached design notes before then.</p>")},
                          false);
    const QString targetWindow = windowOf(target->processId());
    const QString demoWindow = windowOf(demo->processId());
    const QString chromiumWindow = windowOf(chromium->processId());
    if (targetWindow.isEmpty() || demoWindow.isEmpty() || chromiumWindow.isEmpty()) {
        std::printf("bench_desktop_screen: the windows did not appear\n");
        return 1;
    }
    place(targetWindow, 0, 0, 640, 760);
    place(demoWindow, 660, 0, 600, 360);
    place(chromiumWindow, 660, 400, 600, 360);
    tool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), targetWindow});
    pump(3000); // the applications finish drawing and register on the accessibility bus

    QtScheduler scheduler;
    AtspiAccessibility accessibility;
    accessibility.setMessagingTimeout(accessibility.systemWideElement(), 1.0);
    EwmhWindowList windowList;
    LinuxWorkspace workspace;
    X11ScreenCapture screenCapture([&](std::int32_t pid) { return workspace.applicationIdentifier(pid); });
    TesseractTextRecognizer recognizer;
    QMap<QString, int> notes;
    ScreenContextExtractor::Dependencies d;
    d.accessibility = &accessibility;
    d.windowList = &windowList;
    d.workspace = &workspace;
    d.screenCapture = &screenCapture;
    d.textRecognizer = &recognizer;
    d.scheduler = &scheduler;
    d.preferences = [] { return PreferencesSnapshot{}; };
    d.record = [&](CaptureLimitation::Kind kind, std::optional<QString> detail) {
        ++notes[CaptureLimitation::rawValue(kind) + QStringLiteral(": ") + detail.value_or(QString())];
    };
    const ScreenContextExtractor extractor(d);
    const auto pid = std::int32_t(target->processId());
    const auto running = workspace.runningApplication(pid);
    const ActiveApplicationContext active{running ? running->localizedName : std::nullopt,
                                          running ? running->bundleIdentifier : std::nullopt, pid};

    // One untimed run: engines start and the applications build their accessibility trees.
    std::optional<VisibleScreenContext> last = await(extractor.extract(pid, active));
    notes.clear();
    std::vector<double> whole;
    std::vector<double> plans;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        (void)extractor.planWindows(pid, active, ScreenContextMode::full, {});
        plans.push_back(double(timer.nsecsElapsed()) / 1e9);
        timer.restart();
        last = await(extractor.extract(pid, active));
        whole.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    std::printf("screen context, target + 2 other windows (%d runs): p50 %.3f s, p95 %.3f s (%.2f of the %.1f s deadline)\n",
                kRuns, percentile(whole, 0.5), percentile(whole, 0.95), percentile(whole, 0.95) / kCaptureDeadline,
                kCaptureDeadline);
    std::printf("  of which the window plan (accessibility text): p50 %.3f s, p95 %.3f s\n", percentile(plans, 0.5),
                percentile(plans, 0.95));
    if (last) {
        for (const VisibleWindowContext& w : last->windows)
            std::printf("  window %-28s text %6lld characters%s\n", qPrintable(w.appName.value_or(QStringLiteral("?"))),
                        static_cast<long long>(w.textSnippet ? w.textSnippet->size() : 0),
                        w.textSnippet && w.textSnippet->contains(QLatin1String("[OCR_VISIBLE_TEXT]")) ? " (with recognized text)"
                                                                                                       : "");
    }
    for (auto it = notes.cbegin(); it != notes.cend(); ++it)
        std::printf("  note x%d: %s\n", it.value(), qPrintable(it.key()));

    // One recognition of a 1280 × 800 window: the target, enlarged to the screen and in front.
    place(targetWindow, 0, 0, 1280, 800);
    tool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), targetWindow});
    pump(1500);
    const auto content = screenCapture.shareableContent(true, true);
    const auto* shareable = std::get_if<ShareableContent>(&content);
    const auto window = shareable ? std::find_if(shareable->windows.begin(), shareable->windows.end(),
                                                 [&](const ShareableWindow& w) { return w.windowID == targetWindow.toUInt(); })
                                  : std::vector<ShareableWindow>::const_iterator{};
    if (!shareable || window == shareable->windows.end()) {
        std::printf("one recognition: the window was not listed\n");
        return 0;
    }
    const auto captured = screenCapture.captureImage(*window, ScreenContextExtractor::screenshotConfiguration(window->frame.size(), 1));
    if (!std::holds_alternative<CapturedImage>(captured)) {
        std::printf("one recognition: no picture\n");
        return 0;
    }
    const CapturedImage picture = std::get<CapturedImage>(captured);
    CapturedImage enlarged = picture;
    enlarged.image = picture.image.scaled(picture.width * 2, picture.height * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    enlarged.width *= 2;
    enlarged.height *= 2;
    enlarged.scale = 2;
    const auto timeOf = [&](const CapturedImage& image, std::size_t& lines) {
        std::vector<double> seconds;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer timer;
            timer.start();
            const auto observations = recognizer.recognizeText(image, TextRecognitionLevel::fast, true, {});
            seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
            lines = observations ? observations->size() : 0;
        }
        return percentile(seconds, 0.5);
    };
    std::size_t lines = 0;
    std::size_t enlargedLines = 0;
    const double one = timeOf(picture, lines);
    const double peer = timeOf(enlarged, enlargedLines);
    std::printf("one recognition of a %d x %d window: %.3f s, %zu lines (%.2f of the 1.2 s pass deadline); "
                "its picture enlarged 2x: %.3f s, %zu lines (ratio %.2f)\n",
                picture.width, picture.height, one, lines, one / 1.2, peer, enlargedLines, one / peer);
    return 0;
}
