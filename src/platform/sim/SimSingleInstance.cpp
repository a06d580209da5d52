/*
 * Implements the single-instance claim against a shared registry: the first claimer becomes the
 * running instance, and later claimers hand their arguments to it.
 */
#include "platform/sim/SimSingleInstance.h"

namespace lq {

SimSingleInstance::~SimSingleInstance()
{
    if (registry_.running == this) registry_.running = nullptr;
}

SingleInstance::Claim SimSingleInstance::claim(const QStringList& arguments)
{
    failureReason_.clear();
    if (!registry_.unavailableReason.isEmpty()) {
        failureReason_ = registry_.unavailableReason;
        return Claim::unavailable;
    }
    // A repeated claim by the running instance stays primary instead of handing over to itself.
    if (registry_.running == this) return Claim::primary;
    if (SimSingleInstance* running = registry_.running) {
        if (running->onHandover) running->onHandover(arguments);
        return Claim::handedOver;
    }
    registry_.running = this;
    return Claim::primary;
}

} // namespace lq
