/*
 * Hands out the component logger registered under "Capture".
 */
#include "context/CaptureSignposter.h"

#include "base/ComponentLog.h"

namespace lq {

const Logger& captureSignposter()
{
    return componentLog<"Capture">();
}

} // namespace lq
