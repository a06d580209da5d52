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
#include "context/screen/VisibleScreenContext.h"

#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace lq {

/// The characters of a capture's surrounding text and deep document, each counted once for a
/// request and read by everything that needs them afterwards.
struct SelectionTextIndexes {
    std::shared_ptr<const text::GraphemeIndex> fullText;     // none without `fullText`
    std::shared_ptr<const text::GraphemeIndex> deepDocument; // none without `deepDocument`
};

/// One request's tiered assembly and the indexes it read: the request body takes its text, the
/// snapshot its figures, so a request assembles once and counts each text once.
struct SelectionAssembly {
    TieredAssemblyResult result;
    std::int64_t milliseconds = 0; // counting and assembling, on the clock it was given
    SelectionTextIndexes indexes;
};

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
    /// The frame of the window `selectionScreenRect` was kept to, in screen coordinates.
    std::optional<QRectF> windowScreenRect;
    std::vector<CaptureLimitation> limitations;
    std::optional<DeepDocumentContext> deepDocument;
    StageDurations tierDurationsMs;

    /// A copy carrying `document` (replacing any earlier one) and no `tier3Skipped` limitations:
    /// the gap they reported is filled. A document walked from the accessibility tree that does
    /// not hold the selected text is some other part of the window (its menus, a side panel), not
    /// the document: the copy is then unchanged.
    SelectionContext withDeepDocument(DeepDocumentContext document) const;
    /// Whether `document` may stand as the document of this selection (see withDeepDocument).
    bool acceptsDeepDocument(const DeepDocumentContext& document) const;

    /// Indexes `fullText` and the deep document's text.
    SelectionTextIndexes textIndexes() const;

    /// The input of the tiered context text for this capture.
    TieredAssemblyInput tieredAssemblyInput(const std::optional<QString>& question) const;
    TieredAssemblyInput tieredAssemblyInput(const std::optional<QString>& question,
                                            const SelectionTextIndexes& indexes) const;
    TieredAssemblyResult assembleTieredContext(const std::optional<QString>& question,
                                               const Clock& clock = SystemClock::shared()) const;
    /// The assembly, timed on `clock`, with the indexes it built.
    SelectionAssembly assemble(const std::optional<QString>& question, const Clock& clock = SystemClock::shared()) const;

    /// Trust in the capture, 0...0.95.
    double confidence(bool hasSurroundings) const;

    /// The text around the selection as the snapshot carries it: `fullText` whole up to 198000
    /// characters, else a window of that size around the selection.
    std::optional<QString> nearbyText() const;
    std::optional<QString> nearbyText(const SelectionTextIndexes& indexes) const;

    /// `selectionRange` when it lies within `fullText`.
    std::optional<text::CharacterRange> validSelectionRange(const text::GraphemeIndex& fullText) const;
};

} // namespace lq
