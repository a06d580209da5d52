#pragma once
// Where a reader writes its capture notes. A capture hands its readers a sink that keeps them (its
// own record, the recorder); a reader made without one keeps none.

#include "context/CaptureLimitation.h"

#include <functional>
#include <optional>

namespace lq {

class CaptureLimitationRecorder;

class CaptureNoteSink {
public:
    using Record = std::function<void(CaptureLimitation::Kind, std::optional<QString>)>;

    /// Notes are dropped.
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
