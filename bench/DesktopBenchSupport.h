#pragma once
// What the real-desktop benchmarks share: the Qt event loop pumped for a while, xdotool run to
// its end, percentiles of a series. Called on the benchmark's main thread.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <vector>

namespace lq::deskbench {

/// Lets the Qt event loop run for `milliseconds`.
inline void pump(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

/// xdotool with `arguments`, its output trimmed (within 20 s).
inline QString tool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

/// The value below which `share` of `values` lie (nearest rank); 0 for none.
inline double percentile(std::vector<double> values, double share)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, std::size_t(share * double(values.size() - 1) + 0.5));
    return values[index];
}

} // namespace lq::deskbench
