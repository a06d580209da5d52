#pragma once
// Waits that keep this thread's Qt event loop running, for tests whose answers arrive as queued
// events (D-Bus replies and signals).

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace lq::testing {

/// Runs the event loop until `done()` holds or five seconds pass; whether it held.
template <typename F>
bool processUntil(F done)
{
    QDeadlineTimer limit(5000);
    while (!done() && !limit.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

/// Runs the event loop for `milliseconds`.
inline void processFor(int milliseconds)
{
    QDeadlineTimer limit(milliseconds);
    while (!limit.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace lq::testing
