/*
 * Builds the sink's record function: by default one that discards every note, otherwise one that
 * forwards each note to a referenced recorder.
 */
#include "capture/CaptureNoteSink.h"

#include "context/CaptureLimitationRecorder.h"

namespace lq {

CaptureNoteSink::CaptureNoteSink() : record_([](CaptureLimitation::Kind, std::optional<QString>) {}) {}

CaptureNoteSink::CaptureNoteSink(CaptureLimitationRecorder& recorder)
    : record_([&recorder](CaptureLimitation::Kind kind, std::optional<QString> detail) {
          recorder.record(kind, std::move(detail));
      })
{
}

} // namespace lq
