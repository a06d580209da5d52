// The screen context on the real desktop (run inside .ci/desktop-session): the GTK demo as the
// target, a GTK application window and a Chromium page as two other windows beside it, none
// covering another (the widget factory would: it is wider than the screen). Prints the whole
// extraction's p50/p95 with window texts read through the bulk tree read and, as the peer measured
// in the same run, element by element, each with its ratio to the capture's 2.0 s deadline; then
// where the time goes, stage by stage: the window list, each window's lookup and text walk (with
// the messages it left to ask one by one), its picture and its recognition, and the assembly. Last,
// one recognition of a 1280 × 800 window against its enlarged picture (the peer) and the pass's
// 1.2 s deadline. Figures only: nothing is asserted.

#include "DesktopBenchSupport.h"

#include "base/Scheduler.h"
#include "context/screen/ScreenContextExtractor.h"
#include "platform/ForwardingAccessibility.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/x11/EwmhWindowList.h"
#include "platform/linux/x11/LinuxWorkspace.h"
#include "platform/linux/recognition/TesseractTextRecognizer.h"
#include "platform/linux/x11/X11ScreenCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <map>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

using namespace lq;
using deskbench::percentile;
using deskbench::pump;
using deskbench::tool;

namespace {

// Number of timed extractions of each kind; the p50 and p95 are taken over these 20 values.
constexpr int kRuns = 20;
// Each extraction's p95 is divided by this in the printed line.
constexpr double kCaptureDeadline = 2.0;

/// The first visible window of `pid`, waited for up to 60 s.
QString windowOf(qint64 pid)
{
    // 600 tries with a 100 ms pump after each make the 60 s wait. Only the first line of the
    // tool's output is kept, so the first match wins.
    for (int i = 0; i < 600; ++i) {
        const QString found = tool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                    QString::number(pid)})
                                  .section(QLatin1Char('\n'), 0, 0);
        if (!found.isEmpty()) return found;
        pump(100);
    }
    // An empty result makes main report that the windows did not appear and exit 1.
    return {};
}

// Resizes first, then moves; --sync makes each call return only once the window has changed.
void place(const QString& window, int x, int y, int width, int height)
{
    tool({QStringLiteral("windowsize"), QStringLiteral("--sync"), window, QString::number(width), QString::number(height)});
    tool({QStringLiteral("windowmove"), QStringLiteral("--sync"), window, QString::number(x), QString::number(y)});
}

// With `accessibility`, the GTK child gets GTK_MODULES and NO_AT_BRIDGE so it registers on the
// accessibility bus; Chromium gets --force-renderer-accessibility instead. Standard error is
// discarded. The result of waitForStarted is ignored, so a failed start only shows later as a
// missing window.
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

/// Runs a task on the Qt event loop to its end.
template<typename T>
T await(Task<T> task)
{
    while (!task.isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Events are pumped in 5 ms slices, and result() is read only once the task is ready.
    return task.result();
}

/// The desktop's accessibility, counting the reads asked one by one and the bulk tree reads.
class CountingAccessibility final : public ForwardingAccessibility {
public:
    using ForwardingAccessibility::ForwardingAccessibility;
    // `reads` counts attribute and parameterizedAttribute calls, and `trees` counts readTree
    // calls. The walk timing reads both before and after its runs and takes the difference.
    std::atomic<long> reads{0};
    std::atomic<long> trees{0};

    AXResult attribute(const AXElement& element, QStringView name) override
    {
        ++reads;
        return ForwardingAccessibility::attribute(element, name);
    }
    AXResult parameterizedAttribute(const AXElement& element, QStringView name, const AXValue& parameter) override
    {
        ++reads;
        return ForwardingAccessibility::parameterizedAttribute(element, name, parameter);
    }
    AXTreeSnapshot readTree(const AXElement& root, const AXTreeRequest& request, double timeoutSeconds) override
    {
        ++trees;
        return ForwardingAccessibility::readTree(root, request, timeoutSeconds);
    }
};

// Nanoseconds elapsed, as seconds.
double seconds(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e9; }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Without a display the bench prints why and exits 0.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("bench_desktop_screen: needs an X display with an accessibility bus (.ci/desktop-session)\n");
        return 0;
    }
    // Chromium's profile directory lives in this temporary directory, which is removed when
    // `profile` goes out of scope.
    QTemporaryDir profile;
    auto target = start(QStringLiteral("gtk3-demo"), {}, true);
    auto demo = start(QStringLiteral("gtk3-demo-application"), {}, true);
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
    // The target takes the left 640 × 760. The other two stack at x 660, at y 0–360 and 400–760,
    // so no window overlaps another.
    place(targetWindow, 0, 0, 640, 760);
    place(demoWindow, 660, 0, 600, 360);
    place(chromiumWindow, 660, 400, 600, 360);
    tool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), targetWindow});
    pump(3000); // the applications finish drawing and register on the accessibility bus

    QtScheduler scheduler;
    AtspiAccessibility desktop;
    // A 1.0 s messaging timeout is set on the system-wide element before any read.
    desktop.setMessagingTimeout(desktop.systemWideElement(), 1.0);
    CountingAccessibility accessibility(desktop);
    EwmhWindowList windowList;
    LinuxWorkspace workspace;
    X11ScreenCapture screenCapture([&](std::int32_t pid) { return workspace.applicationIdentifier(pid); });
    TesseractTextRecognizer recognizer;
    // Counts each limitation the extractor records under "kind: detail", so a repeated note prints
    // once with its count.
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
    // Both extractors share every dependency. The first is built before readsTrees is cleared, so
    // only `oneByOne` reads texts element by element.
    const ScreenContextExtractor extractor(d);
    d.readsTrees = false;
    const ScreenContextExtractor oneByOne(d);
    const auto pid = std::int32_t(target->processId());
    const auto running = workspace.runningApplication(pid);
    // When the application is not found, the name and bundle identifier stay empty and only the
    // pid is set.
    const ActiveApplicationContext active{running ? running->localizedName : std::nullopt,
                                          running ? running->bundleIdentifier : std::nullopt, pid};

    // One untimed run: engines start and the applications build their accessibility trees.
    std::optional<VisibleScreenContext> last = await(extractor.extract(pid, active));
    (void)await(oneByOne.extract(pid, active));
    // Notes left by the warm-up runs are dropped, so only the timed runs are counted.
    notes.clear();
    std::vector<double> whole;
    std::vector<double> elementwise;
    // Each round times the element-by-element read and then the tree read, so both series sample
    // the same stretch of time. `last` ends as the final tree-read context, and the stage
    // breakdown uses it.
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        (void)await(oneByOne.extract(pid, active));
        elementwise.push_back(seconds(timer));
        timer.restart();
        last = await(extractor.extract(pid, active));
        whole.push_back(seconds(timer));
    }
    const auto line = [](const char* what, const std::vector<double>& values) {
        std::printf("%s (%zu runs): p50 %.3f s, p95 %.3f s (%.2f of the %.1f s deadline)\n", what, values.size(),
                    percentile(values, 0.5), percentile(values, 0.95), percentile(values, 0.95) / kCaptureDeadline,
                    kCaptureDeadline);
    };
    line("screen context, target + 2 other windows, texts through tree reads", whole);
    line("  peer: the same with texts read element by element", elementwise);
    // A value below 1 means the tree reads were faster at p95.
    std::printf("  ratio p95 tree reads / element by element: %.2f\n", percentile(whole, 0.95) / percentile(elementwise, 0.95));
    for (auto it = notes.cbegin(); it != notes.cend(); ++it)
        std::printf("  note x%d: %s\n", it.value(), qPrintable(it.key()));
    // Without a context there are no windows to break down, so the run ends with 1.
    if (!last) {
        std::printf("no screen context\n");
        return 1;
    }

    // Stage by stage, on the windows of the last context (medians of 5).
    const auto median = [](int times, const std::function<void()>& run) {
        std::vector<double> values;
        for (int i = 0; i < times; ++i) {
            QElapsedTimer timer;
            timer.start();
            run();
            values.push_back(seconds(timer));
        }
        return percentile(values, 0.5);
    };
    std::printf("stages:\n  window list: %.4f s\n", median(5, [&] {
                    (void)windowList.copyWindowInfo(WindowListOption::onScreenOnly | WindowListOption::excludeDesktopElements);
                }));
    std::printf("  shareable windows (the pictures' enumeration): %.4f s\n",
                median(5, [&] { (void)screenCapture.shareableContent(true, true); }));
    // Listed once, outside any timing, to find each window's entry for the picture stage.
    const auto listed = screenCapture.shareableContent(true, true);
    const auto* listedWindows = std::get_if<ShareableContent>(&listed);
    for (const VisibleWindowContext& w : last->windows) {
        const QString name = w.appName.value_or(QStringLiteral("?"));
        std::optional<AXElement> element;
        // `element` keeps the lookup result of the last of the five runs.
        const double lookup = median(5, [&] { element = extractor.findAXWindow(w.processIdentifier, w.windowTitle); });
        std::printf("  %-22s lookup %.3f s", qPrintable(name), lookup);
        if (element) {
            // Reads and tree reads per walk are counter differences over five runs, divided by 5
            // in integer arithmetic; 53 reads over five runs prints 10. `length` is the text size
            // from the last run.
            const auto walk = [&](const ScreenContextExtractor& walker, long& reads, long& trees, qsizetype& length) {
                const long readsBefore = accessibility.reads;
                const long treesBefore = accessibility.trees;
                const double time = median(5, [&] {
                    length = walker.windowText(*element, ScreenContextExtractor::kOtherBudget).value_or(QString()).size();
                });
                reads = (accessibility.reads - readsBefore) / 5;
                trees = (accessibility.trees - treesBefore) / 5;
                return time;
            };
            long reads = 0, trees = 0, peerReads = 0, peerTrees = 0;
            qsizetype length = 0, peerLength = 0;
            const double bulk = walk(extractor, reads, trees, length);
            // The ratio's divisor is at least 1e-9, so a zero-time peer cannot divide by zero.
            const double single = walk(oneByOne, peerReads, peerTrees, peerLength);
            std::printf("; text walk %.3f s (%ld tree read, %ld reads one by one, %lld chars) against %.3f s "
                        "(%ld reads, %lld chars), ratio %.2f",
                        bulk, trees, reads, static_cast<long long>(length), single, peerReads,
                        static_cast<long long>(peerLength), bulk / std::max(single, 1e-9));
        }
        // Without a list or a window ID, the iterator is a default one. The check below repeats
        // those conditions before comparing or dereferencing it.
        const auto window = listedWindows && w.windowID
            ? std::find_if(listedWindows->windows.begin(), listedWindows->windows.end(),
                           [&](const ShareableWindow& s) { return s.windowID == *w.windowID; })
            : std::vector<ShareableWindow>::const_iterator{};
        if (listedWindows && w.windowID && window != listedWindows->windows.end()) {
            std::optional<CapturedImage> picture;
            const double shot = median(5, [&] {
                // Captured with the extractor's configuration for the window's frame size at scale
                // 1. `picture` keeps the last successful capture.
                auto captured = screenCapture.captureImage(
                    *window, ScreenContextExtractor::screenshotConfiguration(window->frame.size(), 1));
                if (auto* image = std::get_if<CapturedImage>(&captured)) picture = *image;
            });
            std::printf("; picture %.3f s", shot);
            if (picture) {
                // Three fast-level recognitions; the median is printed with the picture's size.
                const double recognition =
                    median(3, [&] { (void)recognizer.recognizeText(*picture, TextRecognitionLevel::fast, true, {}); });
                std::printf("; recognition %.3f s (%d x %d)", recognition, picture->width, picture->height);
            }
        }
        std::printf("\n");
    }
    // Gives every window index from 0 to n−1 one short line, so the merge has text for every
    // window. Only the merge is timed.
    std::map<int, QString> recognized;
    for (std::size_t i = 0; i < last->windows.size(); ++i) recognized[int(i)] = QStringLiteral("Recognized line %1").arg(i);
    std::printf("  assembly (merging recognized text): %.6f s\n",
                median(5, [&] { (void)ScreenContextExtractor::mergeRecognizedText(*last, recognized); }));
    // Prints each window's snippet length and marks snippets containing the recognized-text
    // marker.
    for (const VisibleWindowContext& w : last->windows)
        std::printf("  window %-28s text %6lld characters%s\n", qPrintable(w.appName.value_or(QStringLiteral("?"))),
                    static_cast<long long>(w.textSnippet ? w.textSnippet->size() : 0),
                    w.textSnippet && w.textSnippet->contains(QLatin1String("[OCR_VISIBLE_TEXT]")) ? " (with recognized text)" : "");

    // One recognition of a 1280 × 800 window: the target, enlarged to the screen and in front.
    place(targetWindow, 0, 0, 1280, 800);
    tool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), targetWindow});
    pump(1500);
    const auto content = screenCapture.shareableContent(true, true);
    const auto* shareable = std::get_if<ShareableContent>(&content);
    // The listed window is matched by comparing its windowID with the tool's window string read as
    // an unsigned number.
    const auto window = shareable ? std::find_if(shareable->windows.begin(), shareable->windows.end(),
                                                 [&](const ShareableWindow& w) { return w.windowID == targetWindow.toUInt(); })
                                  : std::vector<ShareableWindow>::const_iterator{};
    // This stage only prints a figure, so a missing window ends the run with 0, not a failure.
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
    // The peer is scaled 2× with smoothing; its width and height are doubled and its scale is set
    // to 2, so its fields describe the larger image.
    enlarged.image = picture.image.scaled(picture.width * 2, picture.height * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    enlarged.width *= 2;
    enlarged.height *= 2;
    enlarged.scale = 2;
    // Five fast recognitions; returns the median, and `lines` holds the count from the last one.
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
    // `one / peer` below 1 means the window's own picture was recognized faster than the enlarged
    // one.
    std::printf("one recognition of a %d x %d window: %.3f s, %zu lines (%.2f of the 1.2 s pass deadline); "
                "its picture enlarged 2x: %.3f s, %zu lines (ratio %.2f)\n",
                picture.width, picture.height, one, lines, one / 1.2, peer, enlargedLines, one / peer);
    return 0;
}
