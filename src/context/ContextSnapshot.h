#pragma once
// The structured summary of one capture sent beside the tiered context text: what the request is
// about, how far the capture can be trusted, which application and windows were involved and the
// figures of the assembly. Sent as "contextSnapshot" without any captured text.

#include "base/Clock.h"
#include "context/ActiveApplicationContext.h"
#include "context/ContextDiagnostics.h"
#include "context/ExtractionMethod.h"
#include "context/PageContext.h"
#include "context/SelectionContext.h"
#include "context/screen/VisibleScreenContext.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace lq {

struct ContextSnapshot {
    ContextSurface surface = ContextSurface::selection;
    std::optional<QString> selection;
    std::optional<QString> nearbyText;
    std::optional<QString> pageContent;
    std::optional<QString> assembledContext;
    std::optional<ActiveApplicationContext> activeApplication;
    std::optional<VisibleScreenContext> visibleScreenContext;
    std::optional<QString> windowTitle;
    std::optional<QString> url;
    std::optional<ExtractionMethod> extractionMethod;
    double confidence = 0;
    ContextDiagnostics diagnostics;
    QDateTime timestamp; // UTC

    /// Runs the tiered assembly itself (timed as "assemblyMs" on `clock`) and summarises it.
    static ContextSnapshot forSelection(const SelectionContext& context, const std::optional<QString>& question,
                                        const Clock& clock = SystemClock::shared());
    static ContextSnapshot forPage(const PageContext& context, const std::optional<QString>& question,
                                   const Clock& clock = SystemClock::shared());
    /// Summarises an assembly the caller has run for the same request (its time as "assemblyMs").
    static ContextSnapshot forSelection(const SelectionContext& context, const std::optional<QString>& question,
                                        const SelectionAssembly& assembly, const Clock& clock = SystemClock::shared());
    static ContextSnapshot forPage(const PageContext& context, const std::optional<QString>& question,
                                   const PageAssembly& assembly, const Clock& clock = SystemClock::shared());

    /// The request body's object. Without `includeText` it holds no selected, document or window
    /// text: only names, titles, URLs, lengths, figures and kinds.
    QJsonObject jsonDictionary(bool includeText) const;
};

} // namespace lq
