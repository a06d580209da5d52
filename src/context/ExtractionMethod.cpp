#include "context/ExtractionMethod.h"

#include <array>

namespace lq {

namespace {

constexpr std::array<const char16_t*, 5> kMethodRawValues{
    u"js_injection", u"ax_tree", u"clipboard", u"scroll_capture", u"http_fetch"};
constexpr std::array<const char16_t*, 2> kSurfaceRawValues{u"selection", u"page"};

template <typename Enum, size_t N>
std::optional<Enum> fromRaw(const std::array<const char16_t*, N>& values, QStringView raw)
{
    for (size_t i = 0; i < N; ++i) {
        if (raw == QStringView(values[i]))
            return static_cast<Enum>(i);
    }
    return std::nullopt;
}

} // namespace

QString rawValue(ExtractionMethod method)
{
    return QString::fromUtf16(kMethodRawValues[static_cast<size_t>(method)]);
}

std::optional<ExtractionMethod> extractionMethodFromRawValue(QStringView raw)
{
    return fromRaw<ExtractionMethod>(kMethodRawValues, raw);
}

QString rawValue(ContextSurface surface)
{
    return QString::fromUtf16(kSurfaceRawValues[static_cast<size_t>(surface)]);
}

std::optional<ContextSurface> contextSurfaceFromRawValue(QStringView raw)
{
    return fromRaw<ContextSurface>(kSurfaceRawValues, raw);
}

} // namespace lq
