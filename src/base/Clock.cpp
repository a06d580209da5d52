#include "base/Clock.h"

#include <chrono>

namespace lq {

Instant SystemClock::now() const
{
    // The steady clock's origin (boot on Linux) is fixed for the life of the process.
    const auto sinceOrigin = std::chrono::steady_clock::now().time_since_epoch();
    return Instant{std::chrono::duration<double>(sinceOrigin).count()};
}

QDateTime SystemClock::wallNow() const
{
    return QDateTime::currentDateTimeUtc();
}

SystemClock& SystemClock::shared()
{
    static SystemClock clock;
    return clock;
}

} // namespace lq
