#pragma once
// One selection capture: the selected text, what surrounds it, the application and windows around
// it, what the capture missed and how long its stages took. An immutable value; to change it is to
// build a changed copy.

#include "base/Clock.h"
#include "base/Text.h"
#include "context/ActiveApplicationContext.h"
#include "context/CaptureLimitation.h"
#include "context/DeepDocumentContext.h"
#include "context/StageDurations.h"
#include "context/TieredAssemblyInput.h"
#include "context/VisibleScreenContext.h"

#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace lq {

struct SelectionContext {
    QString selectedText;
    std::optional<QString> fullText;
    /// Where the selection lies in `fullText`, in characters. A range ending beyond `fullText`
    /// counts as absent.
    std::optional<text::CharacterRange> selectionRange;
    std::optional<QString> windowTitle;
    std::optional<QString> url;
    std::optional<ActiveApplicationContext> activeApplication;
    std::optional<VisibleScreenContext> visibleScreenContext;
    /// Where the selection is on screen, in screen coordinates.
    std::optional<QRectF> selectionScreenRect;
    std::vector<CaptureLimitation> limitations;
    std::optional<DeepDocumentContext> deepDocument;
    StageDurations tierDurationsMs;

    /// A copy carrying `document` (replacing any earlier one) and no `tier3Skipped` limitations:
    /// the gap they reported is filled.
    SelectionContext withDeepDocument(DeepDocumentContext document) const;

    /// The input of the tiered context text for this capture.
    TieredAssemblyInput tieredAssemblyInput(const std::optional<QString>& question) const;
    TieredAssemblyResult assembleTieredContext(const std::optional<QString>& question,
                                               const Clock& clock = SystemClock::shared()) const;

    /// Trust in the capture, 0...0.95.
    double confidence(bool hasSurroundings) const;

    /// The text around the selection as the snapshot carries it: `fullText` whole up to 198000
    /// characters, else a window of that size around the selection.
    std::optional<QString> nearbyText() const;

    /// `selectionRange` when it lies within `fullText`.
    std::optional<text::CharacterRange> validSelectionRange(const text::GraphemeIndex& fullText) const;
};

} // namespace lq
