#include "capture/CaptureNoteSink.h"

#include "context/CaptureLimitationRecorder.h"

namespace lq {

CaptureNoteSink::CaptureNoteSink() : CaptureNoteSink(CaptureLimitationRecorder::shared()) {}

CaptureNoteSink::CaptureNoteSink(CaptureLimitationRecorder& recorder)
    : record_([&recorder](CaptureLimitation::Kind kind, std::optional<QString> detail) {
          recorder.record(kind, std::move(detail));
      })
{
}

} // namespace lq
