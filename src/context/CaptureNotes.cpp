/*
 * Builds the fixed wording of the deadline and missing-address notes, and filters a capture's
 * notes against what its assembly input actually carries. trueOf keeps each note unless
 * isContradicted finds the supposedly missing text present. The deadline and address notes are
 * recognised by comparing their detail with the output of these same builder functions, so
 * changing a note's wording here keeps the checks in step.
 */
#include "context/CaptureNotes.h"

#include "base/Text.h"

#include <algorithm>

namespace lq::captureNotes {

namespace {

using Kind = CaptureLimitation::Kind;

QString seconds(double value)
{
    // One decimal place, so 2.0 reads "2.0" and the notes say "2.0s".
    return QString::asprintf("%.1f", value);
}

bool hasDocumentText(const TieredAssemblyInput& input)
{
    // Whitespace-only document text counts as absent, so a note saying the text is missing still
    // ships.
    return input.documentText && !text::trimmed(*input.documentText).isEmpty();
}

bool hasOtherWindowText(const TieredAssemblyInput& input)
{
    // Only non-target windows count, since other-window text is what the screen-context note says
    // is missing.
    if (!input.visibleScreenContext) return false;
    const auto& windows = input.visibleScreenContext->windows;
    return std::any_of(windows.begin(), windows.end(),
                       [](const VisibleWindowContext& window) { return !window.isTargetWindow && window.hasTextSnippet(); });
}

/// Whether `note` says a text is missing that `input` carries.
bool isContradicted(const CaptureLimitation& note, const TieredAssemblyInput& input)
{
    switch (note.kind) {
    case Kind::tier3Skipped:
    case Kind::clipboardOnlySelection:
    case Kind::stubAXTree:
        return hasDocumentText(input);
    case Kind::axTraversalDeadline:
        // axTraversalDeadline carries either of two details; a detail matching neither note is
        // always kept.
        if (note.detail == pageAddressMissing()) return input.url && !input.url->isEmpty();
        return note.detail == enrichmentDeadline() && hasDocumentText(input);
    case Kind::ocrFailed:
        return note.detail == screenContextDeadline() && hasOtherWindowText(input);
    default:
        return false;
    }
}

} // namespace

QString enrichmentDeadline()
{
    return QStringLiteral("Surrounding-text enrichment missed the ") + seconds(2.0)
        + QStringLiteral("s ship deadline: the answer was generated without document text around the selection.");
}

QString screenContextDeadline()
{
    return QStringLiteral("Screen context missed the ") + seconds(2.0)
        + QStringLiteral("s ship deadline: the answer was generated without other-window text.");
}

QString pageAddressMissing()
{
    return QStringLiteral("The page's address and title were not read in time: the page text came without them.");
}

QString deepDocumentDeadline()
{
    return QStringLiteral("Deep document extraction missed the ") + seconds(2.5)
        + QStringLiteral("s deadline: the answer was generated without off-screen document text.");
}

std::vector<CaptureLimitation> trueOf(const TieredAssemblyInput& input)
{
    std::vector<CaptureLimitation> kept;
    std::copy_if(input.limitations.begin(), input.limitations.end(), std::back_inserter(kept),
                 [&](const CaptureLimitation& note) { return !isContradicted(note, input); });
    return kept;
}

} // namespace lq::captureNotes
