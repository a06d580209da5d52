#include "capture/CaptureArbiter.h"

namespace lq {

thread_local const CaptureArbiter* CaptureArbiter::insideOperation_ = nullptr;

CaptureArbiter& CaptureArbiter::shared()
{
    static CaptureArbiter* arbiter = new CaptureArbiter(); // never destroyed: operations may outlive main
    return *arbiter;
}

} // namespace lq
