/*
 * Fills a rule with the divider colour, fixed at one point high, with its width left open.
 */
#include "design/DSDivider.h"

#include "design/DSColor.h"
#include "ui/Views.h"

namespace lq {

ui::View DSDivider::body() const { return ui::Rectangle().fill(DSColor::divider).frame(std::nullopt, 1.0); }

} // namespace lq
