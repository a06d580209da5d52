#pragma once
// Where a reader writes its capture notes. By default they go to the process-wide recorder; a
// capture that wants the notes of its own readers only hands them a sink of its own.

#include "context/CaptureLimitation.h"

#include <functional>
#include <optional>

namespace lq {

class CaptureLimitationRecorder;

class CaptureNoteSink {
public:
    using Record = std::function<void(CaptureLimitation::Kind, std::optional<QString>)>;

    /// Notes go to the process-wide recorder.
    CaptureNoteSink();
    /// Notes go to `recorder`, which must outlive the sink.
    explicit CaptureNoteSink(CaptureLimitationRecorder& recorder);
    explicit CaptureNoteSink(Record record) : record_(std::move(record)) {}

    void record(CaptureLimitation::Kind kind, std::optional<QString> detail = std::nullopt) const
    {
        record_(kind, std::move(detail));
    }

private:
    Record record_;
};

} // namespace lq
