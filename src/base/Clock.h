#pragma once
// Time as the system sees it: a monotonic clock for intervals and deadlines, a wall clock for
// timestamps. Subsystem code never reads a clock directly; it is handed a Clock (or a Scheduler).

#include <QDateTime>

#include <chrono>
#include <compare>

namespace lq {

/// Durations are seconds as a double, the unit every timing rule of the product is stated in.
/// `0.8s`, `std::chrono::milliseconds(200)` and `Duration(2.5)` all convert implicitly.
using Duration = std::chrono::duration<double>;

/// A point on the monotonic clock: seconds since an arbitrary origin fixed for the process.
struct Instant {
    double seconds = 0;

    friend constexpr auto operator<=>(Instant, Instant) = default;
    friend constexpr Instant operator+(Instant t, Duration d) { return {t.seconds + d.count()}; }
    friend constexpr Instant operator-(Instant t, Duration d) { return {t.seconds - d.count()}; }
    friend constexpr Duration operator-(Instant a, Instant b) { return Duration(a.seconds - b.seconds); }
};

class Clock {
public:
    virtual ~Clock() = default;
    /// Monotonic time; never goes backwards.
    virtual Instant now() const = 0;
    /// Wall-clock time in UTC.
    virtual QDateTime wallNow() const = 0;
};

/// The real clocks of the machine.
class SystemClock final : public Clock {
public:
    Instant now() const override;
    QDateTime wallNow() const override;
    static SystemClock& shared();
};

/// Whole milliseconds of a duration, fraction dropped (the form stage timings are reported in).
inline long long wholeMilliseconds(Duration d) { return static_cast<long long>(d.count() * 1000.0); }

} // namespace lq
