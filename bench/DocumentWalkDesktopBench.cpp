// The document walks of a press on the real desktop (run inside .ci/desktop-session): the GTK
// widget factory with its text view's first lines selected, read as a fresh press reads it, with
// the walks' subtrees fetched through bulk tree reads and, as the peer measured in the same run,
// element by element. Prints for the whole-document read (under the press's 2.5 s deadline) and
// for the text around the selection (its 2.0 s budget): p50/p95 and their ratio, the messages
// asked one by one (by attribute) and the tree reads, the text's length and whether both ways gave
// the same text; then both reads at once, as a press runs them. Figures only: nothing is asserted.

#include "DesktopBenchSupport.h"

#include "base/Scheduler.h"
#include "capture/AXTreeEnhancer.h"
#include "capture/AXUtilities.h"
#include "capture/AccessibilitySelectionExtractor.h"
#include "platform/AccessibilityNames.h"
#include "platform/ForwardingAccessibility.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/x11/LinuxWorkspace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

using namespace lq;
using deskbench::percentile;
using deskbench::pump;
using deskbench::tool;

namespace {

constexpr int kRuns = 15;
constexpr double kDocumentDeadline = 2.5;
constexpr double kEnrichmentBudget = 2.0;

/// The desktop's accessibility counting the reads asked one by one (by attribute) and the tree
/// reads; with `bulk` off it offers no tree reads, so the walks go element by element.
class CountingAccessibility final : public ForwardingAccessibility {
public:
    CountingAccessibility(Accessibility& inner, bool bulk) : ForwardingAccessibility(inner), bulk_(bulk) {}

    AXResult attribute(const AXElement& element, QStringView name) override
    {
        count(name.toString());
        return ForwardingAccessibility::attribute(element, name);
    }
    AXResult parameterizedAttribute(const AXElement& element, QStringView name, const AXValue& parameter) override
    {
        count(name.toString());
        return ForwardingAccessibility::parameterizedAttribute(element, name, parameter);
    }
    AXTreeSnapshot readTree(const AXElement& root, const AXTreeRequest& request, double timeoutSeconds) override
    {
        if (!bulk_) return {};
        count(QStringLiteral("(tree read)"));
        return ForwardingAccessibility::readTree(root, request, timeoutSeconds);
    }

    std::map<QString, long> take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(counts_, {});
    }

private:
    void count(const QString& name)
    {
        std::lock_guard lock(mutex_);
        ++counts_[name];
    }

    const bool bulk_;
    std::mutex mutex_;
    std::map<QString, long> counts_;
};

/// Screens are not read by the walks.
class NoScreens final : public Screens {
public:
    std::vector<Screen> screens() const override { return {}; }
    std::optional<Screen> mainScreen() const override { return std::nullopt; }
    QPointF mouseLocation() const override { return {}; }
};

/// One way of reading: its accessibility, utilities and extractor.
struct Reader {
    Reader(Accessibility& desktop, bool bulk, const Workspace& workspace, Scheduler& scheduler, const Screens& screens)
        : accessibility(desktop, bulk), enhancer(accessibility, workspace, scheduler), utilities(accessibility, enhancer),
          extractor(utilities, workspace, screens, scheduler.clock())
    {
    }
    CountingAccessibility accessibility;
    AXTreeEnhancer enhancer;
    AXUtilities utilities;
    AccessibilitySelectionExtractor extractor;
};

struct Series {
    std::vector<double> seconds;
    std::map<QString, long> messages;
    QString text;
};

template<typename Read>
Series measure(Reader& reader, Read read)
{
    Series series;
    reader.accessibility.take();
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        series.text = read();
        series.seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    series.messages = reader.accessibility.take();
    return series;
}

void report(const char* what, double deadline, const Series& bulk, const Series& single)
{
    std::printf("%s (%d runs each):\n", what, kRuns);
    const auto line = [&](const char* how, const Series& s) {
        long total = 0;
        for (const auto& [name, n] : s.messages) total += name.startsWith(QLatin1Char('(')) ? 0 : n;
        std::printf("  %-22s p50 %.3f s  p95 %.3f s (%.2f of its %.1f s); %ld reads one by one per run, %lld characters\n",
                    how, percentile(s.seconds, 0.5), percentile(s.seconds, 0.95), percentile(s.seconds, 0.95) / deadline,
                    deadline, total / kRuns, static_cast<long long>(s.text.size()));
        for (const auto& [name, n] : s.messages)
            std::printf("      %-28s %ld per run\n", qPrintable(name), n / kRuns);
    };
    line("tree reads", bulk);
    line("element by element", single);
    std::printf("  ratio p50 tree reads / element by element: %.2f; same text: %s\n",
                percentile(bulk.seconds, 0.5) / std::max(percentile(single.seconds, 0.5), 1e-9),
                bulk.text == single.text ? "yes" : "NO");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("bench_desktop_documentwalk: needs an X display with an accessibility bus (.ci/desktop-session)\n");
        return 0;
    }
    QProcess gtk;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GTK_MODULES"), QStringLiteral("gail:atk-bridge"));
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("0"));
    gtk.setProcessEnvironment(env);
    gtk.setStandardErrorFile(QProcess::nullDevice());
    gtk.start(QStringLiteral("gtk3-widget-factory"), {});
    gtk.waitForStarted(10000);
    QString window;
    for (int i = 0; i < 600 && window.isEmpty(); ++i) {
        window = tool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                       QString::number(gtk.processId())})
                     .section(QLatin1Char('\n'), 0, 0);
        if (window.isEmpty()) pump(100);
    }
    if (window.isEmpty()) {
        std::printf("bench_desktop_documentwalk: the widget factory never showed\n");
        return 1;
    }
    tool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    pump(3000); // the application registers on the accessibility bus

    QtScheduler scheduler;
    AtspiAccessibility desktop;
    desktop.setMessagingTimeout(desktop.systemWideElement(), 1.0);
    LinuxWorkspace workspace;
    NoScreens screens;
    Reader bulk(desktop, true, workspace, scheduler, screens);
    Reader single(desktop, false, workspace, scheduler, screens);
    const auto pid = std::int32_t(gtk.processId());

    // The text view's first lines selected, as the capture bench selects them.
    const AXElement app = desktop.applicationElement(pid);
    std::optional<AXElement> view;
    std::vector<AXElement> queue{app};
    for (std::size_t i = 0; i < queue.size() && i < 3000 && !view; ++i) {
        if (desktop.attribute(queue[i], AXAttribute::role).string() == AXRole::textArea
            && desktop.attribute(queue[i], AXAttribute::value).string().value_or(QString()).startsWith(QStringLiteral("Lorem")))
            view = queue[i];
        for (auto& child : desktop.attribute(queue[i], AXAttribute::children).elements().value_or(std::vector<AXElement>{}))
            queue.push_back(child);
    }
    if (!view) {
        std::printf("bench_desktop_documentwalk: no text view in the widget factory\n");
        return 1;
    }
    const QPointF at = desktop.attribute(*view, AXAttribute::position).point().value_or(QPointF());
    tool({QStringLiteral("mousemove"), QString::number(int(at.x()) + 100), QString::number(int(at.y()) + 20),
          QStringLiteral("click"), QStringLiteral("1")});
    tool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+Home"), QStringLiteral("shift+Down"),
          QStringLiteral("shift+Down")});
    pump(500);
    const QString selected = desktop.attribute(*view, AXAttribute::selectedText).string().value_or(QString());
    std::printf("selection: %lld characters\n", static_cast<long long>(selected.size()));

    const auto document = [&](Reader& reader) {
        return [&reader, &scheduler, pid] {
            const Instant deadline = scheduler.clock().now() + Duration(kDocumentDeadline);
            const auto page = reader.extractor.extractPageText(pid, deadline);
            return page ? page->pageContent : QString();
        };
    };
    const auto surrounding = [&](Reader& reader) {
        return [&reader, pid, selected] {
            const auto around = reader.extractor.surroundingText(pid, selected, Duration(kEnrichmentBudget));
            return around ? around->fullText : QString();
        };
    };
    // One untimed run of each: the application builds its accessibility objects.
    (void)document(bulk)();
    (void)document(single)();
    (void)surrounding(single)();

    const Series documentBulk = measure(bulk, document(bulk));
    const Series documentSingle = measure(single, document(single));
    report("whole document (the press's deep document read)", kDocumentDeadline, documentBulk, documentSingle);
    const Series aroundBulk = measure(bulk, surrounding(bulk));
    const Series aroundSingle = measure(single, surrounding(single));
    report("text around the selection (the press's enrichment)", kEnrichmentBudget, aroundBulk, aroundSingle);

    // Both at once, as a press starts them, each on a thread of its own: the longer of the two, and
    // the text around the selection on its own while the document read runs beside it.
    const auto together = [&](Reader& reader, std::vector<double>& aroundAlone) {
        std::vector<double> longest;
        for (int i = 0; i < kRuns; ++i) {
            QElapsedTimer timer;
            timer.start();
            auto a = std::async(std::launch::async, document(reader));
            auto b = std::async(std::launch::async, [&] {
                QElapsedTimer own;
                own.start();
                (void)surrounding(reader)();
                return double(own.nsecsElapsed()) / 1e9;
            });
            a.get();
            aroundAlone.push_back(b.get());
            longest.push_back(double(timer.nsecsElapsed()) / 1e9);
        }
        return longest;
    };
    std::vector<double> besideBulk, besideSingle;
    const auto bothBulk = together(bulk, besideBulk);
    const auto bothSingle = together(single, besideSingle);
    std::printf("both at once: tree reads p50 %.3f s p95 %.3f s; element by element p50 %.3f s p95 %.3f s; ratio p95 %.2f\n",
                percentile(bothBulk, 0.5), percentile(bothBulk, 0.95), percentile(bothSingle, 0.5),
                percentile(bothSingle, 0.95), percentile(bothBulk, 0.95) / std::max(percentile(bothSingle, 0.95), 1e-9));
    std::printf("  of which the text around the selection: tree reads p50 %.3f s p95 %.3f s; element by element p50 %.3f s"
                " p95 %.3f s; ratio p95 %.2f\n",
                percentile(besideBulk, 0.5), percentile(besideBulk, 0.95), percentile(besideSingle, 0.5),
                percentile(besideSingle, 0.95), percentile(besideBulk, 0.95) / std::max(percentile(besideSingle, 0.95), 1e-9));
    gtk.terminate();
    gtk.waitForFinished(5000);
    return 0;
}
