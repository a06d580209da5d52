#pragma once
// What the real-desktop benchmarks share: the Qt event loop pumped for a while, the first times
// of two conditions watched together, xdotool run to its end, percentiles of a series. Called on
// the benchmark's main thread.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>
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

/// When each of `first` and `second` first held, in seconds since `since`, watched together (a
/// condition checked only after the other would be timed late); none for one that did not hold
/// within `limitSeconds`. The Qt event loop runs meanwhile.
template<typename TimePoint>
std::pair<std::optional<double>, std::optional<double>> firstTimes(TimePoint since, const std::function<bool()>& first,
                                                                    const std::function<bool()>& second, double limitSeconds)
{
    std::optional<double> firstAt, secondAt;
    for (;;) {
        const double now = std::chrono::duration<double>(TimePoint::clock::now() - since).count();
        if (!firstAt && first()) firstAt = now;
        if (!secondAt && second()) secondAt = now;
        if ((firstAt && secondAt) || now > limitSeconds) return {firstAt, secondAt};
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::msleep(2);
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
