/*
 * Implements the typed number readers of an attribute value, the per-element lookup of a tree
 * snapshot and the base class's default bulk read. That read returns an empty snapshot, so callers
 * fall back to reading element by element.
 */
#include "platform/Accessibility.h"

#include "platform/AccessibilityNames.h"

#include <cmath>
#include <limits>

namespace lq {

std::optional<QString> AXValue::urlString() const
{
    if (auto* url = std::get_if<AXURL>(&data_)) return url->absoluteString;
    return std::nullopt;
}

std::optional<double> AXValue::number() const
{
    if (auto* n = std::get_if<AXNumber>(&data_)) return n->value;
    return std::nullopt;
}

std::optional<bool> AXValue::boolean() const
{
    // Any non-zero number reads true, so 2 and -1 both do.
    if (auto n = number()) return *n != 0;
    return std::nullopt;
}

std::optional<std::int64_t> AXValue::integer() const
{
    auto n = number();
    // Rejects NaN, infinities and fractions: 3.0 gives 3, 3.5 gives nothing.
    if (!n || !std::isfinite(*n) || std::trunc(*n) != *n) return std::nullopt;
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    // -2^63 itself is kept, since it is representable in int64.
    if (*n >= limit || *n < -limit) return std::nullopt;
    return static_cast<std::int64_t>(*n);
}

std::optional<AXElement> Accessibility::focusedApplication()
{
    return attribute(systemWideElement(), AXAttribute::focusedApplication).element();
}

const AXResult* AXTreeSnapshot::find(const AXElement& element, QStringView name) const
{
    const auto it = values_.find(element);
    if (it == values_.end()) return nullptr;
    // A linear scan of the element's list; the first entry with the name wins.
    for (const auto& [stored, result] : it->second)
        if (stored == name) return &result;
    return nullptr;
}

void AXTreeSnapshot::store(const AXElement& element, const QString& name, AXResult result)
{
    // Appends without replacing, so a second value under the same name is never found.
    values_[element].emplace_back(name, std::move(result));
}

void AXTreeSnapshot::transform(const std::function<void(const AXElement&, QStringView, AXResult&)>& change)
{
    for (auto& [element, values] : values_)
        for (auto& [name, result] : values) change(element, name, result);
}

AXTreeSnapshot Accessibility::readTree(const AXElement&, const AXTreeRequest&, double) { return {}; }

} // namespace lq
