#pragma once
// Reads what the user selected in the application in front through its accessibility interface:
// the selected text, the text holding it and where it lies there, and its rectangle on screen;
// also the text around a selection and the whole document, by walking the tree.
//
// Every read is a chain of synchronous messages into another process: call it on a worker. The
// tree walks fetch their subtree in bulk first where the platform can, within their deadlines. The
// tier-1 read keeps its traversal deadline in the instance (not locked): one extractor per
// tier-1 read. The document and surrounding-text reads keep theirs per call, so one extractor
// may serve several of them at once.

#include "base/Clock.h"
#include "base/Scheduler.h"
#include "base/Text.h"
#include "capture/AXUtilities.h"
#include "capture/CaptureNoteSink.h"
#include "capture/ExtractionResult.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"

#include <QRectF>
#include <QSet>
#include <QStringList>

#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace lq {

/// The text around a selection and where the selection lies in it.
struct SurroundingText {
    QString fullText;
    std::optional<text::CharacterRange> selectionRange;
    friend bool operator==(const SurroundingText&, const SurroundingText&) = default;
};

/// How empty selection bounds (0×0, or at the screen's origin) are asked again: a tree just woken
/// has not laid out yet, and a browser measures text only once asked for it, so the first asks of a
/// page can answer empty. Asked every `boundsRetryDelay` until `until`; without a scheduler, once.
struct SelectionBoundsRetry {
    Scheduler* scheduler = nullptr;
    Instant until{};
    /// No measure at all is asked again too: for an element known to have measured its selection
    /// before (a browser that has not laid it out yet answers none between its partial answers).
    bool noneIsUnsettled = false;
};

class AccessibilitySelectionExtractor {
public:
    /// The tier-1 read's budget for walking the tree.
    static constexpr Duration selectionReadBudget = Duration(0.6);
    static constexpr int subtreeDepthLimit = 5;
    static constexpr int subtreeChildLimit = 10;

    /// The whole-document read's budget.
    static constexpr Duration pageTextBudget = Duration(5.0);
    /// A pass of the document read gives its text when it has at least this many characters.
    static constexpr qsizetype minimumPageCharacters = 31;
    // A walk stops descending once its lines hold text::kCharacterCap characters (each line + 1);
    // at most that many UTF-16 units are asked for through "AXNumberOfCharacters".

    /// The deadline state of one top-level read. Each read keeps its own, so reads that run at
    /// the same time through one extractor never cut or note each other's walks.
    struct Traversal {
        std::optional<Instant> deadline;
        Duration budget{0};
        /// Set by the first check that found the deadline passed: a walk of this read was cut.
        bool deadlineRecorded = false;
    };

    /// What one walk collects: the lines in order, the texts already taken, the characters of
    /// the lines (+ 1 each for the joining line feed) and the elements visited. Trees can list
    /// an element under two parents or below itself; a visited element is not walked again.
    struct WalkLines {
        QStringList lines;
        QSet<QString> seen;
        qsizetype characterCount = 0;
        std::unordered_set<AXElement> visited;
        /// The title of the page the walk took whole (a web area's own).
        std::optional<QString> pageTitle;
        /// Only values are text: inside an application's document names say what an element is
        /// ("PageShape: Rivers", "Text Frame"), not what it holds.
        bool valuesOnly = false;
        QString joined() const { return lines.join(QLatin1Char('\n')); }
    };

    /// A web area or an application's document found by the root search, with its number of
    /// children (0 when unreadable).
    struct WebAreaRoot {
        AXElement element;
        qsizetype childCount = 0;
        bool webArea = true;
    };

    /// Everything passed by reference must outlive the extractor.
    AccessibilitySelectionExtractor(AXUtilities& utilities, const Workspace& workspace, const Screens& screens,
                                    const Clock& clock, CaptureNoteSink notes = {});

    /// The selection of `pid`'s application (none: the application with the system-wide focus).
    std::optional<ExtractionResult> readSelection(std::optional<std::int32_t> pid);
    /// Whether the last readSelection found nothing but saw a caret (an empty "AXSelectedTextRange")
    /// in the focused element: the user has selected nothing there.
    bool lastReadSawCaretOnly() const { return sawCaretOnly_; }
    /// Whether the last readSelection found nothing and the focused element is a text that says it
    /// has no selection: a selection the window system still keeps for it (PRIMARY) is stale.
    bool lastReadSawTextWithoutSelection() const { return sawTextWithoutSelection_; }
    /// Whether the last readSelection had no answer from the application at all: its focus was
    /// asked for and the ask timed out (or the application is known not to answer at present).
    bool lastReadHadNoAnswer() const { return sawNoAnswer_; }
    /// Whether the last readSelection found nothing and the focused element is a terminal (by its
    /// role, wherever it lives): no copy key may go to it.
    bool lastReadSawTerminal() const { return sawTerminal_; }

    /// The focused element the last readSelection read (none when it found none).
    const std::optional<AXElement>& lastFocusedElement() const { return focused_; }

    /// The selection's rectangle in screen coordinates (origin lower left of the primary screen).
    /// `selected`: the selection as read elsewhere (the primary selection), for an element that
    /// tells no selected range of its own (a terminal): its place is that text's, where the
    /// element's text holds it once.
    std::optional<QRectF> selectionScreenRect(std::optional<std::int32_t> pid, SelectionBoundsRetry retry = {},
                                              const std::optional<QString>& selected = std::nullopt);
    /// The same for the selection in `focused`, an element a readSelection has just found.
    std::optional<QRectF> selectionScreenRect(const AXElement& focused, SelectionBoundsRetry retry = {},
                                              const std::optional<QString>& selected = std::nullopt);
    /// The frame on screen of the window the last selectionScreenRect kept its rectangle to (none
    /// when it read no window or found no rectangle to keep), so the card is placed by the same one.
    const std::optional<QRectF>& lastWindowScreenRect() const { return windowScreenRect_; }
    /// Whether the last selectionScreenRect gave up on a measure still empty or narrower than its
    /// text when its retries ran out: the place may be known if asked again a little later.
    bool lastBoundsUnsettled() const { return boundsUnsettled_; }
    static constexpr Duration boundsRetryDelay = Duration(0.1);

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

    // --- The whole document ----------------------------------------------------------------
    /// The text of the document in front (web areas, their visible ranges, a content container,
    /// the whole application, in that order), within 5 s; none when nothing was found. With
    /// `callerDeadline` (the moment its caller stops waiting) the walks stop then as well, and no
    /// further pass runs once it has passed: what was collected until then is the result.
    std::optional<PageExtractionResult> extractPageText(std::optional<std::int32_t> pid,
                                                        std::optional<Instant> callerDeadline = std::nullopt);
    /// Starts a read's own deadline `budget` from now.
    Traversal newTraversal(Duration budget) const;
    /// True once `traversal`'s deadline has passed; the first such call records the deadline note.
    bool checkTraversalDeadline(Traversal& traversal) const;

    /// Takes the page's address and title from its document element into `page`; a note says
    /// the address is missing when the document did not answer in time.
    void addressFromDocument(const AXElement& document, PageExtractionResult& page) const;
    /// Every "AXWebArea" and document ("AXDocument" subrole) at or under `element` (first 60
    /// children per element, menus and toolbars left out), in the order found.
    void collectWebAreas(const AXElement& element, std::vector<WebAreaRoot>& roots, int depthLimit, int depth,
                         Traversal& traversal, std::unordered_set<AXElement>& visited) const;
    /// The roots sorted by number of children, most first, found order kept among equals.
    static void sortWebAreas(std::vector<WebAreaRoot>& roots);
    /// The text walk: static texts, fields and text areas by value, groups, links and headings
    /// by title (6 characters or more), each text once; first 300 children per element.
    void collectText(const AXElement& element, WalkLines& walk, int depth, int depthLimit, Traversal& traversal) const;
    /// The deep walk: every element's string value (repeats included), titles, descriptions and
    /// the help of static texts once each; first 200 children per element.
    void collectDeepText(const AXElement& element, WalkLines& walk, int depth, int depthLimit,
                         Traversal& traversal) const;
    /// Adds `text` unless the walk has it already.
    static void appendUniqueLine(const QString& text, WalkLines& walk);
    /// The element's visible range, else its first 200,000 units, else its deep text when it has
    /// at least 101 characters (an application's document: its values, however few).
    std::optional<QString> visibleRangeText(const AXElement& element, Traversal& traversal,
                                            bool applicationDocument = false) const;
    /// The first scroll area or group with at least 6 children, depth first (first 20 children).
    std::optional<AXElement> findContentContainer(const AXElement& element, int depthLimit, int depth,
                                                  Traversal& traversal, std::unordered_set<AXElement>& visited) const;
    /// The deep walk of `element` joined by line feeds; none when empty.
    std::optional<QString> deepText(const AXElement& element, int depthLimit, Traversal& traversal,
                                    bool valuesOnly = false) const;

    // --- The text around a selection ---------------------------------------------------------
    /// The paragraph, field or document holding `selectedText`, cleaned, with the selection's
    /// place in it; none when the application offers nothing clearly longer that contains it.
    std::optional<SurroundingText> surroundingText(std::optional<std::int32_t> pid, const QString& selectedText,
                                                   Duration budget);
    /// Clearly longer than the selection (more than 50 characters, at least 1.2 times, at least
    /// 100) and containing it, literally or whitespace-normalised.
    static bool isUsefulSurroundingText(const std::optional<QString>& candidate, const QString& selection);
    /// Climbs at most 10 parents: a long value, the visible text or a container's deep text.
    std::optional<QString> parentContextText(const AXElement& focused, const QString& selection,
                                             Traversal& traversal) const;
    /// Web areas, their visible text, then a content container.
    std::optional<QString> surroundingDocumentText(const AXElement& application, const QString& selection,
                                                   Traversal& traversal) const;
    /// The element's visible range as attributed or plain string.
    std::optional<QString> readVisibleText(const AXElement& element) const;

    std::optional<AXElement> focusedElement(const AXElement& application) const;
    std::optional<QString> bundleIdentifier(std::optional<std::int32_t> pid) const;

    // Per-element readers, also used by the document walks.
    /// The text of the document `page` (or an element of it) shows inside it, where the page is a
    /// viewer around one (AXDocumentContent); none where the page is the document.
    std::optional<QString> shownDocumentText(const AXElement& page) const;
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
    /// The same, kept to the part inside the element's window (`axWindow`, window-server space)
    /// when that window is known: none when no part of it lies there.
    static std::optional<QRectF> credibleScreenRect(const QRectF& axRect, const std::optional<QRectF>& axWindow,
                                                    const std::vector<Screen>& screens);
    /// Whether bounds answered for a range of `length` UTF-16 units are too narrow to hold it.
    static bool isNarrowerThanItsText(const QRectF& rect, qsizetype length);
    /// How far before a selection a line break is looked for when its measure is checked against
    /// the text's first line.
    static constexpr qsizetype lineBreakLookBack = 4096;

private:
    // The walks read their values from a tree read of their root, fetched as they begin (where the
    // platform offers one), and ask the application one by one for what it lacks.
    class WalkValues;
    /// The values of `root`'s subtree a walk will read, fetched within most of the time left.
    WalkValues valuesAhead(const AXElement& root, const AXTreeRequest& request, const Traversal& traversal) const;
    void collectWebAreas(const WalkValues& values, const AXElement& element, std::vector<WebAreaRoot>& roots,
                         int depthLimit, int depth, Traversal& traversal, std::unordered_set<AXElement>& visited) const;
    void collectText(const WalkValues& values, const AXElement& element, WalkLines& walk, int depth, int depthLimit,
                     Traversal& traversal) const;
    void collectDeepText(const WalkValues& values, const AXElement& element, WalkLines& walk, int depth, int depthLimit,
                         Traversal& traversal) const;
    std::optional<AXElement> findContentContainer(const WalkValues& values, const AXElement& element, int depthLimit,
                                                  int depth, Traversal& traversal,
                                                  std::unordered_set<AXElement>& visited) const;

    static int rolePriority(const std::optional<QString>& role);
    /// A range's bounds and an element's or its window's frame, as the accessibility interface
    /// answers them (window-server space).
    std::optional<QRectF> readBoundsForRange(const AXElement& element, text::Utf16Range range) const;
    /// Whether `element` measured `range`, which starts below a line break, at the height of its
    /// first character: a text view that places every paragraph at its top measures nothing right.
    bool measuresBelowABreakAtTheTop(const AXElement& element, text::Utf16Range range, const QRectF& measured) const;
    /// Bounds a freshly woken tree gives before its layout: nothing, or at the screen's origin.
    /// A selection's range and its bounds as first answered. Browsers measure text only once asked,
    /// so bounds asked as soon as a read finds the selection are measured by the time they are
    /// asked again for the card's place.
    struct PrimedBounds {
        text::Utf16Range range;
        std::optional<QRectF> bounds;
    };
    static bool isEmptyBounds(const QRectF& rect);
    /// The selection's range in `element` and its bounds as first answered.
    std::optional<PrimedBounds> askSelectionBounds(const AXElement& element) const;
    /// The range and bounds of `text` in the element's text, where it stands there once.
    std::optional<PrimedBounds> askTextBounds(const AXElement& element, const QString& text) const;
    std::optional<QRectF> readElementFrame(const AXElement& element) const;
    std::optional<QRectF> readWindowFrame(const AXElement& element) const;

    AXUtilities& utilities_;
    Accessibility& ax_;
    const Workspace& workspace_;
    const Screens& screens_;
    const Clock& clock_;
    CaptureNoteSink notes_;

    Traversal traversal_; // the tier-1 read's
    bool sawCaretOnly_ = false;
    std::optional<AXElement> focused_; // the last readSelection's
    std::optional<QString> focusedValue_; // its own text (AXValue) as that read found it, where it read it
    std::optional<PrimedBounds> primed_; // the selection's bounds, asked as soon as the read found it
    std::optional<QRectF> windowScreenRect_; // the last selectionScreenRect's window
    bool boundsUnsettled_ = false; // the last selectionScreenRect's measure
    bool sawTextWithoutSelection_ = false;
    bool sawNoAnswer_ = false;
    bool sawTerminal_ = false;
};

} // namespace lq
