/*
 * Keeps the current activation policy and appends every requested policy, repeats included, to a
 * history.
 */
#include "platform/sim/SimActivationPolicy.h"

namespace lq {

SimActivationPolicy::SimActivationPolicy(ActivationPolicy initial) : current_(initial) {}

void SimActivationPolicy::setActivationPolicy(ActivationPolicy policy)
{
    current_ = policy;
    history_.push_back(policy);
}

} // namespace lq
