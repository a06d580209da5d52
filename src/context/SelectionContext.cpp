/*
 * Turns a selection capture into input for ContextAssembler. It also picks which text stands as
 * the document, scores trust in the capture and trims the surrounding text for the snapshot.
 * textIndexes counts fullText and the deep document once. assemble builds those indexes first and
 * gives the same ones to tieredAssemblyInput and to the returned SelectionAssembly.
 * withDeepDocument accepts a document only through acceptsDeepDocument.
 */
#include "context/SelectionContext.h"

#include "context/ContextAssembler.h"
#include "context/OptionalText.h"
#include "context/ranking/PriorityWindow.h"
#include "context/ranking/SelectionLocator.h"

#include <algorithm>

namespace lq {

namespace {

constexpr qsizetype kNearbyTextLength = 198000;

bool hasLimitation(const std::vector<CaptureLimitation>& limitations, CaptureLimitation::Kind kind)
{
    return std::any_of(limitations.begin(), limitations.end(),
                       [kind](const CaptureLimitation& limitation) { return limitation.kind == kind; });
}

} // namespace

bool SelectionContext::acceptsDeepDocument(const DeepDocumentContext& document) const
{
    // Page scripts and fetches read the page itself; a selection in one of its fields may be
    // missing from their text and the page is still the document.
    if (document.source != ExtractionMethod::axTree || text::trimmed(selectedText).isEmpty()) return true;
    // Only a document walked from the accessibility tree, with a non-blank selection, gets here.
    // It is accepted when the selection is found at all, exactly or approximately, with no known
    // range.
    const text::GraphemeIndex selection(selectedText);
    const text::GraphemeIndex walked(document.text);
    return locating::locateSelection(selection, walked, std::nullopt).placement != SelectionPlacement::notFound;
}

SelectionContext SelectionContext::withDeepDocument(DeepDocumentContext document) const
{
    // A rejected document leaves the capture as it is, tier3Skipped limitations included.
    if (!acceptsDeepDocument(document)) return *this;
    SelectionContext copy = *this;
    copy.deepDocument = std::move(document);
    // The new document fills the tier-3 gap, so only the limitations reporting that tier as
    // skipped are dropped.
    std::erase_if(copy.limitations, [](const CaptureLimitation& limitation) {
        return limitation.kind == CaptureLimitation::Kind::tier3Skipped;
    });
    return copy;
}

SelectionTextIndexes SelectionContext::textIndexes() const
{
    SelectionTextIndexes indexes;
    if (fullText)
        indexes.fullText = std::make_shared<const text::GraphemeIndex>(*fullText);
    if (deepDocument)
        indexes.deepDocument = std::make_shared<const text::GraphemeIndex>(deepDocument->text);
    return indexes;
}

TieredAssemblyInput SelectionContext::tieredAssemblyInput(const std::optional<QString>& question) const
{
    return tieredAssemblyInput(question, textIndexes());
}

TieredAssemblyInput SelectionContext::tieredAssemblyInput(const std::optional<QString>& question,
                                                          const SelectionTextIndexes& indexes) const
{
    TieredAssemblyInput input;
    input.selection = selectedText;
    // The selection is labelled clipboard only when there is no surrounding text and the capture
    // recorded a clipboard-only selection.
    const bool clipboardOnly = !fullText && hasLimitation(limitations, CaptureLimitation::Kind::clipboardOnlySelection);
    input.selectionSourceLabel = clipboardOnly ? QStringLiteral("clipboard") : QStringLiteral("ax_selection");
    if (activeApplication)
        input.appName = activeApplication->appName;
    // The document names itself where it can: a page's own title, not its browser window's.
    input.windowTitle = deepDocument && hasText(deepDocument->windowTitle) ? deepDocument->windowTitle : windowTitle;
    // The capture's own URL wins; the deep document's URL is used only when the capture has none.
    input.url = url ? url : (deepDocument ? deepDocument->url : std::nullopt);

    // The longer of the surrounding text and the deep document; the surrounding text wins a tie
    // because its selection range is known.
    const auto length = [](const std::shared_ptr<const text::GraphemeIndex>& index, const QString& text) {
        // Counts the raw text when the passed indexes hold no index for it.
        return index ? index->size() : text::characterCount(text);
    };
    // Example: 500 characters of fullText against 500 in the deep document picks fullText with its
    // known range. At 501 the deep document wins and is sent without knownSelectionRange.
    if (fullText
        && (!deepDocument || length(indexes.fullText, *fullText) >= length(indexes.deepDocument, deepDocument->text))) {
        input.documentText = fullText;
        input.documentSourceLabel = QStringLiteral("ax_tree");
        input.documentIndex = indexes.fullText;
        input.knownSelectionRange = selectionRange;
    } else if (fullText || (deepDocument && !deepDocument->text.isEmpty())) {
        input.documentText = deepDocument->text;
        input.documentSourceLabel = rawValue(deepDocument->source);
        input.documentIndex = indexes.deepDocument;
    } else {
        input.knownSelectionRange = selectionRange;
    }

    input.visibleScreenContext = visibleScreenContext;
    input.limitations = limitations;
    input.question = question;
    return input;
}

TieredAssemblyResult SelectionContext::assembleTieredContext(const std::optional<QString>& question,
                                                             const Clock& clock) const
{
    return ContextAssembler::assemble(tieredAssemblyInput(question), clock);
}

SelectionAssembly SelectionContext::assemble(const std::optional<QString>& question, const Clock& clock) const
{
    const Instant started = clock.now();
    SelectionAssembly assembly;
    assembly.indexes = textIndexes();
    // The same indexes feed the input and are returned, so the snapshot reads the counts the
    // assembler used.
    assembly.result = ContextAssembler::assemble(tieredAssemblyInput(question, assembly.indexes), clock);
    assembly.milliseconds = wholeMilliseconds(clock.now() - started);
    return assembly;
}

double SelectionContext::confidence(bool hasSurroundings) const
{
    // Summed in hundredths so the backend receives 0.92, not 0.9199999999999999.
    int hundredths = hasSurroundings ? 72 : 45;
    // Example: surroundings 72, plus title 6, URL 8 and a named application 6, make 92, returned
    // as 0.92.
    if (hasText(windowTitle))
        hundredths += 6;
    if (hasText(url))
        hundredths += 8;
    if (activeApplication
        && (hasText(activeApplication->appName) || hasText(activeApplication->bundleIdentifier)
            || activeApplication->processIdentifier)) {
        hundredths += 6;
    }
    return std::min(hundredths, 95) / 100.0;
}

std::optional<QString> SelectionContext::nearbyText() const
{
    return nearbyText(SelectionTextIndexes{});
}

std::optional<QString> SelectionContext::nearbyText(const SelectionTextIndexes& indexes) const
{
    if (!hasText(fullText))
        return std::nullopt;
    // A passed index is reused only when it points at the same character data as fullText, so it
    // was built from this string. Otherwise a fresh index is counted.
    const std::shared_ptr<const text::GraphemeIndex> index =
        indexes.fullText && indexes.fullText->text().constData() == fullText->constData()
            ? indexes.fullText
            : std::make_shared<const text::GraphemeIndex>(*fullText);
    const text::GraphemeIndex& characters = *index;
    if (characters.size() <= kNearbyTextLength)
        return fullText;
    // The capture's range is tried first, then the first occurrence of the selected text. When
    // neither gives a place, priorityWindow returns the leading characters.
    std::optional<text::CharacterRange> place = validSelectionRange(characters);
    if (!place)
        place = characters.find(selectedText);
    return priorityWindow(characters, place, kNearbyTextLength).text;
}

std::optional<text::CharacterRange> SelectionContext::validSelectionRange(const text::GraphemeIndex& text) const
{
    if (!selectionRange)
        return std::nullopt;
    const text::CharacterRange range = *selectionRange;
    // A range reaching past the text counts as absent. An empty range at the very end is still
    // valid.
    if (range.location < 0 || range.length < 0 || range.end() > text.size())
        return std::nullopt;
    return range;
}

} // namespace lq
