#pragma once
// What the tiered context text is built from, and what the assembly reports back.

#include "base/Text.h"
#include "context/CaptureLimitation.h"
#include "context/screen/VisibleScreenContext.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lq {

struct TieredAssemblyInput {
    std::optional<QString> selection;            // absent or empty for a page
    std::optional<QString> selectionSourceLabel; // shown in the tier-1 header
    std::optional<QString> appName;
    std::optional<QString> windowTitle;
    std::optional<QString> url;
    std::optional<QString> documentText;        // tier 3
    std::optional<QString> documentSourceLabel; // shown in the tier-3 header
    /// The index of `documentText` when the caller has built it (used only while it indexes that
    /// very string data); the assembly builds its own otherwise.
    std::shared_ptr<const text::GraphemeIndex> documentIndex;
    /// Where the selection lies in `documentText`, in characters, when the capture knows it.
    std::optional<text::CharacterRange> knownSelectionRange;
    std::optional<VisibleScreenContext> visibleScreenContext; // tier 2
    std::vector<CaptureLimitation> limitations;
    std::optional<QString> question; // only ranks document text
};

struct TieredAssemblyResult {
    QString text;
    /// The input's limitations that hold for what is shipped (captureNotes::trueOf), followed by
    /// those the assembly added.
    std::vector<CaptureLimitation> limitations;
    std::int64_t tier1Length = 0;       // selection characters placed in tier 1
    std::int64_t tier2TargetLength = 0; // target window text shown in tier 2
    std::int64_t tier2WindowCount = 0;  // window entries placed in tier 2
    std::int64_t tier2Chars = 0;        // the whole tier-2 block, header line included
    std::int64_t tier3DocumentLength = 0; // fitted document text, headers excluded
};

} // namespace lq
