/*
 * Defines the per-thread marker that run() sets during an operation's synchronous start.
 */
#include "capture/CaptureArbiter.h"

namespace lq {

thread_local const CaptureArbiter* CaptureArbiter::insideOperation_ = nullptr;

} // namespace lq
