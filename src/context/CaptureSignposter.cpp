#include "context/CaptureSignposter.h"

namespace lq {

const Logger& captureSignposter()
{
    static const Logger logger(QStringLiteral("Capture"));
    return logger;
}

} // namespace lq
