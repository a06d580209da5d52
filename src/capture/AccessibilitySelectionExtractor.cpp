#include "capture/AccessibilitySelectionExtractor.h"
#include "base/ComponentLog.h"
#include "base/Text.h"

#include "context/ranking/SelectionLocator.h"
#include "base/Log.h"
#include "platform/AccessibilityNames.h"
#include "platform/Geometry.h"

#include <algorithm>
#include <cmath>

namespace lq {

namespace {

constexpr qsizetype kPrefixProbeMinimum = 20;
constexpr qsizetype kPrefixProbeLength = 80;
constexpr qsizetype kSuffixProbeMinimum = 15;
constexpr qsizetype kSuffixProbeLength = 60;

constexpr auto extractorLog = &componentLog<"Capture">;


} // namespace

AccessibilitySelectionExtractor::AccessibilitySelectionExtractor(AXUtilities& utilities, const Workspace& workspace,
                                                                 const Screens& screens, const Clock& clock,
                                                                 CaptureNoteSink notes)
    : utilities_(utilities),
      ax_(utilities.accessibility()),
      workspace_(workspace),
      screens_(screens),
      clock_(clock),
      notes_(std::move(notes))
{
}

// --- Tier-1 read ---------------------------------------------------------------------------------

std::optional<ExtractionResult> AccessibilitySelectionExtractor::readSelection(std::optional<std::int32_t> pid)
{
    sawCaretOnly_ = false;
    focused_.reset();
    focusedValue_.reset();
    primed_.reset();
    sawTextWithoutSelection_ = false;
    sawNoAnswer_ = false;
    sawTerminal_ = false;
    const auto application = utilities_.focusedApplicationElement(pid);
    if (!application) return std::nullopt;
    beginTraversal(selectionReadBudget);

    const auto subtreeSelection = [&]() -> std::optional<ExtractionResult> {
        if (auto found = selectedTextInSubtree(*application, 0, subtreeDepthLimit)) return ExtractionResult{*found, {}, {}};
        return std::nullopt;
    };

    const AXResult focus = ax_.attribute(*application, AXAttribute::focusedUIElement);
    const auto focused = focus.element();
    sawNoAnswer_ = focus.error() == AXError::cannotComplete;
    // An application that lets its focus go unanswered would let each step of a search time out.
    if (sawNoAnswer_) return std::nullopt;
    if (!focused) return subtreeSelection();
    focused_ = focused;

    if (auto selected = readSelectedText(*focused)) {
        primed_ = askSelectionBounds(*focused);
        auto value = utilities_.stringAttribute(AXAttribute::value, *focused);
        focusedValue_ = value;
        if (auto shown = shownDocumentText(*focused)) value = std::move(shown);
        if (value && !value->isEmpty() && *value != *selected)
            return ExtractionResult{*selected, *value, locateSelectionRange(*selected, *value)};
        return ExtractionResult{*selected, {}, {}};
    }
    if (auto fromRange = readSelectionFromValueRange(*focused)) {
        focusedValue_ = fromRange->fullText;
        // The range is the page's: in the document the page shows, the selection is found again.
        if (auto shown = shownDocumentText(*focused)) {
            fromRange->selectionRange = locateSelectionRange(fromRange->selectedText, *shown);
            fromRange->fullText = std::move(shown);
        }
        return fromRange;
    }
    if (auto marked = readSelectionByTextMarkers(*focused)) return ExtractionResult{*marked, {}, {}};
    if (auto attributed = readAttributedSelection(*focused)) return ExtractionResult{*attributed, {}, {}};

    // A caret and no selection: editors that copy the caret's line on Command+C would turn that
    // line into a "selection" the user never made.
    const auto range = ax_.attribute(*focused, AXAttribute::selectedTextRange).range();
    const bool caret = range && range->location >= 0 && range->length == 0;
    std::optional<QString> selected;
    if (!caret) selected = ax_.attribute(*focused, AXAttribute::selectedText).string();
    // A page with the focus answers for all of itself, its frames and embedded objects included:
    // when it says nothing is selected, the rest of the application (tabs, toolbars, the address
    // bar) holds no selection of the page's, and a search of it would only run to its deadline.
    const bool pageSaysNone = (caret || (selected && selected->isEmpty()))
        && utilities_.stringAttribute(AXAttribute::role, *focused) == AXRole::webArea;
    if (pageSaysNone) {
        extractorLog().debug(QStringLiteral("The focused page says nothing is selected (%1): the application's "
                                            "tree is not searched")
                                 .arg(caret ? QStringLiteral("a caret") : QStringLiteral("no caret")));
    } else if (auto found = subtreeSelection()) {
        return found;
    }
    sawCaretOnly_ = caret;
    sawTextWithoutSelection_ = !caret && selected && selected->isEmpty();
    sawTerminal_ = utilities_.stringAttribute(AXAttribute::subrole, *focused) == AXSubrole::terminal;
    return std::nullopt;
}

std::optional<AXElement> AccessibilitySelectionExtractor::focusedElement(const AXElement& application) const
{
    return ax_.attribute(application, AXAttribute::focusedUIElement).element();
}

std::optional<QString> AccessibilitySelectionExtractor::bundleIdentifier(std::optional<std::int32_t> pid) const
{
    const auto app = pid ? workspace_.runningApplication(*pid) : workspace_.frontmostApplication();
    return app ? app->bundleIdentifier : std::nullopt;
}

std::optional<QString> AccessibilitySelectionExtractor::readSelectedText(const AXElement& element) const
{
    return text::nonEmpty(ax_.attribute(element, AXAttribute::selectedText).string());
}

std::optional<QString> AccessibilitySelectionExtractor::shownDocumentText(const AXElement& page) const
{
    return text::nonEmpty(ax_.attribute(page, AXAttribute::documentContent).string());
}

std::optional<ExtractionResult> AccessibilitySelectionExtractor::readSelectionFromValueRange(const AXElement& element) const
{
    const auto range = ax_.attribute(element, AXAttribute::selectedTextRange).range();
    if (!range || range->location < 0 || range->length < 1) return std::nullopt;
    const auto value = ax_.attribute(element, AXAttribute::value).string();
    if (!value || range->end() > value->size()) return std::nullopt;
    const text::GraphemeIndex index(*value);
    const auto characters = index.toCharacterRange(*range); // none when the range cuts a character
    if (!characters) return std::nullopt;
    QString selected = index.slice(characters->location, characters->end());
    if (selected.isEmpty()) return std::nullopt;
    return ExtractionResult{std::move(selected), *value, characters};
}

std::optional<QString> AccessibilitySelectionExtractor::readSelectionByTextMarkers(const AXElement& element) const
{
    const auto markers = ax_.attribute(element, AXAttribute::selectedTextMarkerRange).textMarkerRange();
    if (!markers) return std::nullopt;
    return text::nonEmpty(ax_.parameterizedAttribute(element, AXParameterizedAttribute::stringForTextMarkerRange, AXValue(*markers)).string());
}

std::optional<QString> AccessibilitySelectionExtractor::readAttributedSelection(const AXElement& element) const
{
    const auto range = ax_.attribute(element, AXAttribute::selectedTextRange).range();
    if (!range) return std::nullopt;
    const auto attributed = ax_.parameterizedAttribute(element, AXParameterizedAttribute::attributedStringForRange, AXValue(*range))
                                .attributedString();
    if (!attributed) return std::nullopt;
    return text::nonEmpty(attributed->string);
}

int AccessibilitySelectionExtractor::rolePriority(const std::optional<QString>& role)
{
    if (!role) return 4;
    if (*role == AXRole::webArea) return 0;
    if (*role == AXRole::textArea) return 1;
    if (*role == AXRole::scrollArea) return 2;
    if (*role == AXRole::group) return 3;
    return 4;
}

std::optional<QString> AccessibilitySelectionExtractor::selectedTextInSubtree(const AXElement& element, int depth,
                                                                              int depthLimit)
{
    if (depth >= depthLimit || checkTraversalDeadline()) return std::nullopt;
    if (auto text = readSelectedText(element)) return text;
    if (auto text = readSelectionByTextMarkers(element)) return text;
    if (auto text = readAttributedSelection(element)) return text;

    const auto children = ax_.attribute(element, AXAttribute::children).elements();
    if (!children) return std::nullopt;
    std::vector<std::pair<int, AXElement>> ranked;
    ranked.reserve(children->size());
    for (const auto& child : *children) {
        // A page's body holds hundreds of paragraphs, each role a call of its own: the deadline is
        // looked at between them, or the walk runs past it by half a second and the read past its wall.
        if (checkTraversalDeadline()) return std::nullopt;
        ranked.emplace_back(rolePriority(utilities_.stringAttribute(AXAttribute::role, child)), child);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (ranked.size() > std::size_t(subtreeChildLimit)) ranked.resize(subtreeChildLimit);
    for (const auto& [priority, child] : ranked) {
        if (auto text = selectedTextInSubtree(child, depth + 1, depthLimit)) return text;
    }
    return std::nullopt;
}

// --- Deadline ------------------------------------------------------------------------------------

void AccessibilitySelectionExtractor::beginTraversal(Duration budget) { traversal_ = newTraversal(budget); }

bool AccessibilitySelectionExtractor::checkTraversalDeadline() { return checkTraversalDeadline(traversal_); }

AccessibilitySelectionExtractor::Traversal AccessibilitySelectionExtractor::newTraversal(Duration budget) const
{
    return Traversal{clock_.now() + budget, budget, false};
}

bool AccessibilitySelectionExtractor::checkTraversalDeadline(Traversal& traversal) const
{
    if (!traversal.deadline || clock_.now() < *traversal.deadline) return false;
    if (!traversal.deadlineRecorded) {
        traversal.deadlineRecorded = true;
        notes_.record(CaptureLimitation::Kind::axTraversalDeadline,
                      QStringLiteral("Accessibility traversal hit its %1s budget: surrounding document text may be incomplete.")
                          .arg(budgetText(traversal.budget)));
    }
    return true;
}

QString AccessibilitySelectionExtractor::budgetText(Duration budget)
{
    const double seconds = budget.count();
    if (seconds == std::round(seconds)) return QString::number(static_cast<long long>(seconds));
    return QString::number(seconds, 'f', 1);
}

// --- Selection rectangle -------------------------------------------------------------------------

std::optional<QRectF> AccessibilitySelectionExtractor::selectionScreenRect(std::optional<std::int32_t> pid,
                                                                          SelectionBoundsRetry retry,
                                                                          const std::optional<QString>& selected)
{
    const auto application = utilities_.focusedApplicationElement(pid);
    if (!application) return std::nullopt;
    const auto focused = focusedElement(*application);
    if (!focused) return std::nullopt;
    return selectionScreenRect(*focused, retry, selected);
}

std::optional<QRectF> AccessibilitySelectionExtractor::selectionScreenRect(const AXElement& focused, SelectionBoundsRetry retry,
                                                                          const std::optional<QString>& selected)
{
    // Asked early in the read of this element, the bounds only started the measuring: a browser's
    // first answer may be empty or cover a part of the selection (a run over a link not measured
    // yet), so they are asked again now, when the text is measured.
    std::optional<PrimedBounds> asked = std::exchange(primed_, std::nullopt);
    const bool askedEarly = asked && focused_ == focused;
    if (!askedEarly) asked = askSelectionBounds(focused);
    // A terminal tells no range of its own: the selection read from PRIMARY is found in its text.
    if (!asked && selected) asked = askTextBounds(focused, *selected);
    // A selection the user sees lies in its window: a measure outside the window's frame is stale
    // or misread (a PDF viewer's text layer answered 1400 points below the screen) and not used.
    std::optional<std::optional<QRectF>> window; // read once, when a rectangle needs it
    windowScreenRect_.reset();
    boundsUnsettled_ = false;
    const auto credible = [&](const std::optional<QRectF>& axRect) -> std::optional<QRectF> {
        if (!axRect) return std::nullopt;
        if (!window) window = readWindowFrame(focused);
        auto rect = credibleScreenRect(*axRect, *window, screens_.screens());
        if (rect && *window) windowScreenRect_ = validatedScreenRect(**window, screens_.screens());
        return rect;
    };
    if (!asked) return credible(readElementFrame(focused));
    const text::Utf16Range range = asked->range;
    if (range.length >= 1) {
        const auto bounds = [&] {
            return ax_.parameterizedAttribute(focused, AXParameterizedAttribute::boundsForRange, AXValue(range)).rect();
        };
        auto raw = askedEarly ? bounds() : asked->bounds;
        // Firefox on sway answers 0x0 and then, once, only the selection's last character before
        // its layout settles: a measure empty or narrower than its text is asked again alike.
        const auto unsettled = [&] {
            if (!raw) return retry.noneIsUnsettled;
            return isEmptyBounds(*raw) || isNarrowerThanItsText(*raw, range.length);
        };
        if (retry.scheduler) {
            const Instant start = retry.scheduler->now();
            while (unsettled() && retry.scheduler->now() + boundsRetryDelay <= retry.until) {
                retry.scheduler->blockUntil(retry.scheduler->now() + boundsRetryDelay);
                raw = bounds();
            }
            if (unsettled())
                extractorLog().info(QStringLiteral("Selection bounds still empty or narrower than their text after %1 ms")
                                  .arg(qRound((retry.scheduler->now() - start).count() * 1000)));
        }
        boundsUnsettled_ = unsettled();
        // Bounds still empty are unknown: the card goes by the pointer, never by the element.
        if (raw && isEmptyBounds(*raw)) return std::nullopt;
        if (raw) {
            extractorLog().info(QStringLiteral("Selection bounds %1,%2 %3x%4%5")
                              .arg(raw->x()).arg(raw->y()).arg(raw->width()).arg(raw->height())
                              .arg(askedEarly ? QStringLiteral(" (asked early)") : QString()));
            // Firefox's PDF viewer, just opened, measured a 44-character sentence as 7 points past
            // its end: a measure narrower than its text is unknown, as empty bounds are.
            if (isNarrowerThanItsText(*raw, range.length)) return std::nullopt;
            // Qt's plain text editor measures every paragraph at the view's top line: the caret and
            // the element's frame are no better, so the card goes by the pointer.
            if (measuresBelowABreakAtTheTop(focused, range, *raw)) {
                extractorLog().info(QStringLiteral("Selection bounds lie on the text's first line although a line break comes before them: unknown"));
                return std::nullopt;
            }
            if (auto rect = credible(*raw)) return rect;
        }
    }
    if (auto caret = credible(readBoundsForRange(focused, text::Utf16Range{range.location, 0}))) return caret;
    return credible(readElementFrame(focused));
}

std::optional<AccessibilitySelectionExtractor::PrimedBounds> AccessibilitySelectionExtractor::askSelectionBounds(
    const AXElement& element) const
{
    const auto range = ax_.attribute(element, AXAttribute::selectedTextRange).range();
    if (!range || range->location < 0 || range->length < 0) return std::nullopt;
    PrimedBounds asked{*range, std::nullopt};
    if (range->length >= 1)
        asked.bounds = ax_.parameterizedAttribute(element, AXParameterizedAttribute::boundsForRange, AXValue(*range)).rect();
    return asked;
}

std::optional<AccessibilitySelectionExtractor::PrimedBounds> AccessibilitySelectionExtractor::askTextBounds(
    const AXElement& element, const QString& text) const
{
    if (text.trimmed().isEmpty()) return std::nullopt;
    const auto value = ax_.attribute(element, AXAttribute::value).string();
    if (!value) return std::nullopt;
    const qsizetype at = value->indexOf(text);
    // Text found twice could be either: the card goes by the element as before.
    if (at < 0 || value->indexOf(text, at + 1) >= 0) return std::nullopt;
    const text::Utf16Range range{at, text.size()};
    return PrimedBounds{range, ax_.parameterizedAttribute(element, AXParameterizedAttribute::boundsForRange, AXValue(range)).rect()};
}

bool AccessibilitySelectionExtractor::isNarrowerThanItsText(const QRectF& rect, qsizetype length)
{
    // Half a point a character on each line the rectangle spans (lines counted 30 points high,
    // taller than most, so one line is never taken for two): narrower than any text a reader can see.
    return rect.width() * std::max(1.0, std::floor(rect.height() / 30)) < double(length) / 2;
}

bool AccessibilitySelectionExtractor::isEmptyBounds(const QRectF& rect)
{
    return (rect.width() == 0 && rect.height() == 0) || (rect.x() == 0 && rect.y() == 0);
}

std::optional<QRectF> AccessibilitySelectionExtractor::readBoundsForRange(const AXElement& element,
                                                                          text::Utf16Range range) const
{
    return ax_.parameterizedAttribute(element, AXParameterizedAttribute::boundsForRange, AXValue(range)).rect();
}

bool AccessibilitySelectionExtractor::measuresBelowABreakAtTheTop(const AXElement& element, text::Utf16Range range,
                                                                 const QRectF& measured) const
{
    if (range.location == 0) return false;
    const qsizetype lookBack = std::min(range.location, lineBreakLookBack);
    // The text the selection read found holds what comes before the selection: not asked again.
    const bool known = focusedValue_ && focused_ == element && range.location <= focusedValue_->size();
    const auto before = known ? std::optional<QString>(focusedValue_->mid(range.location - lookBack, lookBack))
                              : ax_.parameterizedAttribute(element, AXParameterizedAttribute::stringForRange,
                                                           AXValue(text::Utf16Range{range.location - lookBack, lookBack}))
                                    .string();
    const auto isBreak = [](QChar c) {
        return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
    };
    if (!before || std::none_of(before->begin(), before->end(), isBreak)) return false;
    const auto first = readBoundsForRange(element, text::Utf16Range{0, 1});
    if (!first || isEmptyBounds(*first)) return false;
    return std::abs(first->top() - measured.top()) < 1.0;
}

std::optional<QRectF> AccessibilitySelectionExtractor::readElementFrame(const AXElement& element) const
{
    const auto position = ax_.attribute(element, AXAttribute::position).point();
    const auto size = ax_.attribute(element, AXAttribute::size).size();
    if (!position || !size) return std::nullopt;
    return QRectF(*position, *size);
}

std::optional<QRectF> AccessibilitySelectionExtractor::readWindowFrame(const AXElement& element) const
{
    const auto window = ax_.attribute(element, AXAttribute::window).element();
    return window ? readElementFrame(*window) : std::nullopt;
}

std::optional<QRectF> AccessibilitySelectionExtractor::credibleScreenRect(const QRectF& axRect,
                                                                          const std::optional<QRectF>& axWindow,
                                                                          const std::vector<Screen>& screens)
{
    const auto rect = validatedScreenRect(axRect, screens);
    // A window that cannot be placed says nothing about the rectangle.
    const auto window = axWindow ? validatedScreenRect(*axWindow, screens) : std::nullopt;
    return rect ? geometry::keptInWindow(*rect, window) : std::nullopt;
}

std::optional<QRectF> AccessibilitySelectionExtractor::validatedScreenRect(const QRectF& axRect,
                                                                           const std::vector<Screen>& screens)
{
    const double x = axRect.x(), y = axRect.y();
    double w = axRect.width(), h = axRect.height();
    if (x == 0 && y == 0 && w == 0 && h == 0) return std::nullopt;
    if (!(w >= 0) || !(h >= 0)) return std::nullopt;
    double flippedY = y;
    if (!screens.empty()) flippedY = screens.front().frame.bottom() - y - h; // QRectF::bottom() is maxY
    w = std::max(w, 1.0);
    h = std::max(h, 1.0);
    const QRectF rect(x, flippedY, w, h);
    for (const auto& screen : screens) {
        if (rect.intersects(screen.frame)) return rect;
    }
    return std::nullopt;
}

// --- Locating a selection ------------------------------------------------------------------------

QString AccessibilitySelectionExtractor::normalizedWhitespace(QStringView text)
{
    // One definition with the tiered assembler, which places selections the same way.
    return locating::whitespaceNormalized(text);
}

std::optional<text::CharacterRange> AccessibilitySelectionExtractor::locateSelectionRange(const QString& selection,
                                                                                          const QString& fullText)
{
    const text::GraphemeIndex s(selection);
    const text::GraphemeIndex f(fullText);
    const qsizetype sLength = s.size();
    const qsizetype fLength = f.size();
    if (sLength == 0 || fLength == 0) return std::nullopt;

    // 1. Literal.
    if (auto found = f.find(selection)) return found;

    // 2. Whitespace-normalised; the offset found in the normalised text is used in the original.
    const text::GraphemeIndex normalizedFull(normalizedWhitespace(fullText));
    if (auto found = normalizedFull.find(normalizedWhitespace(selection))) {
        const qsizetype start = std::min(found->location, fLength - 1);
        if (start + sLength <= fLength) return text::CharacterRange{start, sLength};
    }

    const auto runFrom = [&](qsizetype start) {
        return text::CharacterRange{start, std::min(start + sLength, fLength) - start};
    };
    // 3. By the first 80 characters, literally or normalised.
    if (sLength >= kPrefixProbeMinimum) {
        const QStringView prefix = s.view(0, std::min(sLength, kPrefixProbeLength));
        if (auto found = f.find(prefix)) return runFrom(found->location);
        if (auto found = normalizedFull.find(normalizedWhitespace(prefix)))
            return runFrom(std::min(found->location, fLength - 1));
    }
    // 4. By the last 60 characters, reaching back over the rest of the selection.
    if (sLength >= kSuffixProbeMinimum) {
        const qsizetype suffixLength = std::min(sLength, kSuffixProbeLength);
        if (auto found = f.find(s.view(sLength - suffixLength, sLength))) {
            const qsizetype start = std::max<qsizetype>(found->location - (sLength - suffixLength), 0);
            return text::CharacterRange{start, found->end() - start};
        }
    }
    // 5. Ignoring case.
    return f.find(selection, 0, Qt::CaseInsensitive);
}

} // namespace lq
