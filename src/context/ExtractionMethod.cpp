/*
 * Maps each ExtractionMethod and ContextSurface to the raw string the backend receives, by
 * indexing a table with the enumerator's value.
 */
#include "context/ExtractionMethod.h"

#include <array>

namespace lq {

namespace {

// Entries follow the enum declaration order, since the enumerator's value is the index.
constexpr std::array<const char16_t*, 5> kMethodRawValues{
    u"js_injection", u"ax_tree", u"clipboard", u"scroll_capture", u"http_fetch"};
constexpr std::array<const char16_t*, 2> kSurfaceRawValues{u"selection", u"page"};

} // namespace

QString rawValue(ExtractionMethod method)
{
    return QString::fromUtf16(kMethodRawValues[static_cast<size_t>(method)]);
}

QString rawValue(ContextSurface surface)
{
    return QString::fromUtf16(kSurfaceRawValues[static_cast<size_t>(surface)]);
}

} // namespace lq
