// Idle wake-ups of the whole program on the real desktop: `lumenquill --desktop=x11` started as a
// returning user, left alone with nothing shown, its threads' voluntary context switches
// (/proc/<pid>/task/*/status) counted over LQ_IDLE_SECONDS (default 20). Printed: wake-ups a
// second for the program and for each of its threads by name, next to a bare Qt application
// (this program again, showing one label, idle in the same session) as the baseline, and their
// ratio. The timers that
// stay by design: the permission check every 2 s and the DPMS level every 2 s (DPMS announces
// nothing). Runs inside .ci/desktop-session (`./run bench desktop`), never in CI.

#include "DesktopBenchSupport.h"
#include "desktop/DesktopUserSession.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>

#include <cstdio>
#include <map>

namespace lq {
namespace {

/// Voluntary context switches of each thread of `pid`, by thread name and id.
std::map<QString, long long> switchesByThread(qint64 pid)
{
    std::map<QString, long long> counts;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + u'/' + tid + QStringLiteral("/comm"));
        QFile status(tasks + u'/' + tid + QStringLiteral("/status"));
        if (!comm.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly)) continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed() + u'[' + tid + u']';
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:")) counts[name] += line.mid(24).trimmed().toLongLong();
    }
    return counts;
}

long long total(const std::map<QString, long long>& counts)
{
    long long sum = 0;
    for (const auto& [name, count] : counts) sum += count;
    return sum;
}

} // namespace
} // namespace lq

int main(int argc, char** argv)
{
    using namespace lq;
    if (argc > 1 && qstrcmp(argv[1], "--bare-qt") == 0) {
        QApplication bare(argc, argv);
        QLabel label(QStringLiteral("Idle baseline"));
        label.show();
        return bare.exec();
    }
    QCoreApplication application(argc, argv);
    const double seconds = qEnvironmentVariableIsSet("LQ_IDLE_SECONDS") ? qEnvironmentVariable("LQ_IDLE_SECONDS").toDouble() : 20;
    desktoptest::UserSession session;
    if (const QString failure = session.startServices(); !failure.isEmpty()) {
        std::fprintf(stderr, "bench_desktop_idle: %s\n", qPrintable(failure));
        return 1;
    }
    if (const QString failure = session.launchLumenquill(QStringLiteral(LQ_LUMENQUILL)); !failure.isEmpty()) {
        std::fprintf(stderr, "bench_desktop_idle: %s\n", qPrintable(failure));
        return 1;
    }
    QProcessEnvironment onX11;
    onX11.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess& editor = session.start(QStringLiteral("bare-qt"), QCoreApplication::applicationFilePath(),
                                     {QStringLiteral("--bare-qt")}, onX11);
    // Start-up work (the welcome check, the first permission reads) settles first.
    deskbench::pump(5000);

    const qint64 pid = session.lumenquillPid();
    const auto programBefore = switchesByThread(pid);
    const auto editorBefore = switchesByThread(editor.processId());
    deskbench::pump(int(seconds * 1000));
    const auto programAfter = switchesByThread(pid);
    const auto editorAfter = switchesByThread(editor.processId());

    const double program = double(total(programAfter) - total(programBefore)) / seconds;
    const double baseline = double(total(editorAfter) - total(editorBefore)) / seconds;
    std::printf("idle wake-ups over %.0f s with nothing shown (voluntary context switches a second)\n", seconds);
    std::printf("  lumenquill            %7.2f /s\n", program);
    for (const auto& [name, after] : programAfter) {
        const auto before = programBefore.find(name);
        const double rate = double(after - (before == programBefore.end() ? 0 : before->second)) / seconds;
        if (rate > 0) std::printf("    %-20s %7.2f /s\n", qPrintable(name), rate);
    }
    std::printf("  bare Qt application   %7.2f /s (baseline)\n", baseline);
    if (baseline > 0) std::printf("  ratio                 %7.2f\n", program / baseline);
    else std::printf("  ratio                 n/a (the baseline did not wake)\n");
    return 0;
}
