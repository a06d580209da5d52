#pragma once
// One page capture: nothing was selected, the page or screen as a whole is explained.

#include "base/Clock.h"
#include "context/ActiveApplicationContext.h"
#include "context/CaptureLimitation.h"
#include "context/ExtractionMethod.h"
#include "context/StageDurations.h"
#include "context/TieredAssemblyInput.h"
#include "context/screen/VisibleScreenContext.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace lq {

/// One request's tiered assembly of a page and the index of the page content it read: the
/// request body takes its text, the snapshot its figures.
struct PageAssembly {
    TieredAssemblyResult result;
    std::int64_t milliseconds = 0; // counting and assembling, on the clock it was given
    std::shared_ptr<const text::GraphemeIndex> pageContent;
};

struct PageContext {
    QString pageContent; // may be empty when every source failed
    std::optional<QString> windowTitle;
    std::optional<QString> url;
    bool wasScrollCaptured = false;
    ExtractionMethod extractionMethod = ExtractionMethod::axTree;
    std::optional<double> qualityScore;
    std::optional<ActiveApplicationContext> activeApplication;
    std::optional<VisibleScreenContext> visibleScreenContext;
    std::vector<CaptureLimitation> limitations;
    StageDurations tierDurationsMs;

    TieredAssemblyInput tieredAssemblyInput(const std::optional<QString>& question) const;
    TieredAssemblyResult assembleTieredContext(const std::optional<QString>& question,
                                               const Clock& clock = SystemClock::shared()) const;
    /// The assembly, timed on `clock`, with the index of the page content it built.
    PageAssembly assemble(const std::optional<QString>& question, const Clock& clock = SystemClock::shared()) const;
};

/// Trust in a page capture: a quality score decides alone (clamped to 0.2...0.98); without one,
/// a fixed value per method, 0.05 more with a URL.
double pageConfidence(ExtractionMethod method, std::optional<double> qualityScore, bool hasUrl);

} // namespace lq
