/*
 * Constructs the lane. name_ is declared before thread_, so it is set before thread_ reads it.
 */
#include "base/SerialLane.h"

namespace lq {

SerialLane::SerialLane(QString name) : name_(std::move(name)), thread_(name_, 1) {}

} // namespace lq
