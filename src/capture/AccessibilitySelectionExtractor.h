#pragma once
// Reads what the user selected in the application in front through its accessibility interface:
// the selected text, the text holding it and where it lies there, and its rectangle on screen.
//
// Every read is a chain of synchronous messages into another process: call it on a worker. An
// instance serves one top-level read at a time (the traversal deadline is per read and not
// locked): make one extractor per read.

#include "base/Clock.h"
#include "base/Text.h"
#include "capture/AXUtilities.h"
#include "capture/CaptureNoteSink.h"
#include "capture/ExtractionResult.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"

#include <QRectF>

#include <optional>

namespace lq {

class AccessibilitySelectionExtractor {
public:
    /// The tier-1 read's budget for walking the tree.
    static constexpr Duration selectionReadBudget = Duration(0.6);
    static constexpr int subtreeDepthLimit = 5;
    static constexpr int subtreeChildLimit = 10;

    /// Everything passed by reference must outlive the extractor.
    AccessibilitySelectionExtractor(AXUtilities& utilities, const Workspace& workspace, const Screens& screens,
                                    const Clock& clock, CaptureNoteSink notes = {});

    /// The selection of `pid`'s application (none: the application with the system-wide focus).
    std::optional<ExtractionResult> readSelection(std::optional<std::int32_t> pid);
    /// Whether the last readSelection found nothing but saw a caret (an empty "AXSelectedTextRange")
    /// in the focused element: the user has selected nothing there.
    bool lastReadSawCaretOnly() const { return sawCaretOnly_; }

    /// The selection's rectangle in screen coordinates (origin lower left of the primary screen).
    std::optional<QRectF> selectionScreenRect(std::optional<std::int32_t> pid);

    /// Starts a top-level read: its walks must stop `budget` from now.
    void beginTraversal(Duration budget);
    /// True once the running read's deadline has passed; the first such call of a read records
    /// the deadline note naming the read's budget.
    bool checkTraversalDeadline();

    /// Where `selection` lies in `fullText` (characters), found by the first step that succeeds:
    /// literal, whitespace-normalised, by its first 80 characters, by its last 60, ignoring case.
    /// Ranges found through the normalised text are approximate.
    static std::optional<text::CharacterRange> locateSelectionRange(const QString& selection, const QString& fullText);
    /// Whitespace and newline runs become one space; leading and trailing ones go.
    static QString normalizedWhitespace(QStringView text);
    /// The budget as the deadline note names it: one decimal unless whole ("0.6", "5").
    static QString budgetText(Duration budget);

    std::optional<AXElement> focusedElement(const AXElement& application) const;
    std::optional<QString> bundleIdentifier(std::optional<std::int32_t> pid) const;

    // Per-element readers, also used by the document walks.
    std::optional<QString> readSelectedText(const AXElement& element) const;
    std::optional<ExtractionResult> readSelectionFromValueRange(const AXElement& element) const;
    std::optional<QString> readSelectionByTextMarkers(const AXElement& element) const;
    std::optional<QString> readAttributedSelection(const AXElement& element) const;
    /// The first selection found at or under `element`, preferring web areas, text areas, scroll
    /// areas and groups, at most 10 children per element and `depthLimit` levels.
    std::optional<QString> selectedTextInSubtree(const AXElement& element, int depth, int depthLimit);

    /// An accessibility rectangle (window-server space) turned into screen coordinates, widened
    /// to at least 1 x 1; none when it is empty, malformed or lies on no screen.
    static std::optional<QRectF> validatedScreenRect(const QRectF& axRect, const std::vector<Screen>& screens);

private:
    static int rolePriority(const std::optional<QString>& role);
    std::optional<QRectF> readBoundsForRange(const AXElement& element, text::Utf16Range range) const;
    std::optional<QRectF> readElementFrame(const AXElement& element) const;

    AXUtilities& utilities_;
    Accessibility& ax_;
    const Workspace& workspace_;
    const Screens& screens_;
    const Clock& clock_;
    CaptureNoteSink notes_;

    std::optional<Instant> traversalDeadline_;
    Duration traversalBudget_{0};
    bool traversalDeadlineRecorded_ = false;
    bool sawCaretOnly_ = false;
};

} // namespace lq
