#pragma once
// What a selection capture hands the request flows: the context read right away, and a task that
// completes it with what arrives within the settle deadlines, handing on whatever arrived later.

#include "base/Clock.h"
#include "base/Task.h"
#include "context/DeepDocumentContext.h"
#include "context/SelectionContext.h"
#include "context/screen/VisibleScreenContext.h"

#include <optional>

namespace lq {

struct SettledSelectionCapture {
    /// The fast context completed with what arrived in time, its capture notes and stage durations.
    SelectionContext context;
    /// The deep-document task when it missed its deadline.
    std::optional<Task<std::optional<DeepDocumentContext>>> lateDeepDocument;
    /// The screen-context task when it missed its deadline.
    std::optional<Task<std::optional<VisibleScreenContext>>> lateScreenContext;
};

struct SelectionCaptureOutcome {
    /// Absent when no selected text could be read.
    std::optional<SelectionContext> fastContext;
    /// Never fails; absent exactly when `fastContext` is absent.
    std::optional<Task<SettledSelectionCapture>> settled;
    /// When the capture started (the shortcut press).
    Instant hotkeyTime;
    /// Without a selection: the application that did not answer the selection read in time (its
    /// name, empty when it has none), so the user is not told that nothing was selected.
    std::optional<QString> unansweredApplication;
};

} // namespace lq
