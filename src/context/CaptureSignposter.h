#pragma once
// The one signpost emitter of the capture stages and the context assembly: category "Capture".

#include "base/Log.h"

namespace lq {

/// Shared by every capture stage ("SelectionRead", ...) and the assembler ("Assembly").
const Logger& captureSignposter();

} // namespace lq
