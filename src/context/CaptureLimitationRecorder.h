#pragma once
// The application's list of recent capture limitations (its composition root owns the one). Readers
// and extractors record into it while they work; every capture that reads within 12 seconds of a
// recording sees it. Entries leave only by ageing, so no timer is needed.

#include "base/Clock.h"
#include "context/CaptureLimitation.h"

#include <mutex>
#include <optional>
#include <vector>

namespace lq {

class CaptureLimitationRecorder {
public:
    /// How long a recorded limitation stays visible to readers.
    static constexpr Duration expiry = Duration(12.0);

    /// `clock` must outlive the recorder; tests pass a virtual clock.
    explicit CaptureLimitationRecorder(const Clock& clock);
    CaptureLimitationRecorder(const CaptureLimitationRecorder&) = delete;
    CaptureLimitationRecorder& operator=(const CaptureLimitationRecorder&) = delete;

    /// Appends a limitation stamped with the current time. Any thread.
    void record(CaptureLimitation::Kind kind, std::optional<QString> detail = std::nullopt);

    /// The limitations recorded in the last 12 seconds, in recording order, repeats kept.
    /// Reading removes nothing but expired entries. Any thread.
    std::vector<CaptureLimitation> recent() const;

private:
    struct Entry {
        CaptureLimitation limitation;
        Instant timestamp;
    };

    // Caller holds mutex_.
    void prune() const;

    const Clock& clock_;
    mutable std::mutex mutex_;
    mutable std::vector<Entry> entries_;
};

} // namespace lq
