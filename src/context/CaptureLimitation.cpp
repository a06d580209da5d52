/*
 * Maps each limitation kind to its case name and default note sentence through one table indexed
 * by the enum's value. It converts names back to kinds and hashes limitations consistently with
 * their equality.
 */
#include "context/CaptureLimitation.h"

namespace lq {

namespace {

struct KindInfo {
    const char16_t* rawValue;
    const char16_t* defaultSentence;
};

// Row order must follow Kind's declaration order, since info indexes the table by the enum's
// integer value.
constexpr std::array<KindInfo, CaptureLimitation::kindCount> kKindInfo{{
    {u"screenRecordingDenied",
     u"Screen Recording permission not granted: other-window text is limited to accessibility snippets."},
    {u"automationDenied",
     u"Browser Automation permission denied: full page text via JavaScript was unavailable."},
    {u"axTraversalDeadline",
     u"Accessibility tree walk hit its time budget: captured text may be incomplete."},
    {u"scrollCaptureTimeout", u"Scroll capture timed out: the captured document text may be incomplete."},
    {u"browserScriptFailed", u"Browser page-text script failed: document text came from a weaker source."},
    {u"stubAXTree",
     u"The target app exposed a stub accessibility tree: no surrounding document text was available."},
    {u"windowLimitReached", u"Additional on-screen windows were not captured (window limit reached)."},
    {u"ocrFailed", u"Screen text recognition failed for at least one visible window."},
    {u"clipboardOnlySelection",
     u"Selection was captured via clipboard fallback: no surrounding document text was available."},
    {u"tier3Skipped", u"Off-screen document capture was skipped."},
    {u"sensitiveContentWithheld", u"A sensitive app's window content was deliberately withheld."},
    {u"selectionTruncated", u"The selection exceeded the context limit and was truncated."},
}};

const KindInfo& info(CaptureLimitation::Kind kind)
{
    // No range check is made: kind must be one of the declared values below kindCount.
    return kKindInfo[static_cast<size_t>(kind)];
}

} // namespace

std::array<CaptureLimitation::Kind, CaptureLimitation::kindCount> CaptureLimitation::allKinds()
{
    std::array<Kind, kindCount> kinds{};
    for (int i = 0; i < kindCount; ++i)
        kinds[static_cast<size_t>(i)] = static_cast<Kind>(i);
    return kinds;
}

QString CaptureLimitation::rawValue(Kind kind)
{
    return QString::fromUtf16(info(kind).rawValue);
}

std::optional<CaptureLimitation::Kind> CaptureLimitation::kindFromRawValue(QStringView raw)
{
    // A linear, case-sensitive comparison against all twelve names; a prefix or other casing
    // matches nothing.
    for (Kind kind : allKinds()) {
        if (raw == QStringView(info(kind).rawValue))
            return kind;
    }
    return std::nullopt;
}

QString CaptureLimitation::defaultSentence(Kind kind)
{
    return QString::fromUtf16(info(kind).defaultSentence);
}

size_t qHash(const CaptureLimitation& limitation, size_t seed) noexcept
{
    // Kinds hash by their raw value, like they compare.
    seed = qHashMulti(seed, CaptureLimitation::rawValue(limitation.kind), limitation.detail.has_value());
    return limitation.detail ? qHash(*limitation.detail, seed) : seed;
}

} // namespace lq
