/*
 * Builds the snapshot of a selection or page request from the capture context and a tiered
 * assembly result, and serialises it. Each surface has two entry points: one runs the context's
 * own assembly, the other takes an assembly the caller ran, and both reach the same builder. Both
 * builders pass the result through timedAssembly and assemblyDiagnostics, so the shared figures
 * are filled the same way, and then add their own lengths and fields. Lengths are counted in
 * characters, reusing a grapheme index from the assembly when it wraps the very same string
 * buffer.
 */
#include "context/ContextSnapshot.h"

#include "base/Text.h"
#include "base/UrlText.h"
#include "context/CharacterMatch.h"
#include "context/OptionalText.h"

namespace lq {

namespace {

// Holds the result by reference, so a TimedAssembly must not outlive the assembly it was made
// from.
struct TimedAssembly {
    const TieredAssemblyResult& result;
    StageDurations durations;
};

// Copies the context's stage durations and sets the assembly's own time under stage::assemblyMs,
// so the returned map always holds at least that key.
TimedAssembly timedAssembly(const TieredAssemblyResult& result, const StageDurations& stages,
                            std::int64_t milliseconds)
{
    TimedAssembly timed{result, stages};
    timed.durations[stage::assemblyMs] = milliseconds;
    return timed;
}

// The figures every snapshot takes from its own assembly and screen context.
ContextDiagnostics assemblyDiagnostics(const TimedAssembly& assembly,
                                       const std::optional<VisibleScreenContext>& screen,
                                       const std::optional<QString>& question)
{
    ContextDiagnostics diagnostics;
    // The assembled text is indexed once, so its length and both marker searches are done in
    // characters.
    const text::GraphemeIndex assembled(assembly.result.text);
    diagnostics.assembledContextLength = assembled.size();
    if (question)
        diagnostics.questionLength = text::characterCount(*question);
    // These flags come from the headers that DocumentFitter writes into an around-selection fit. A
    // rest header appears only when at least one outside paragraph was picked, and captured text
    // that happens to contain the same marker also sets the flag.
    diagnostics.hasPriorityWindow = chars::contains(assembled, u"[PRIORITY_WINDOW]");
    diagnostics.hasRestOfPage = chars::contains(assembled, u"[REST_OF_PAGE]");
    diagnostics.hasVisibleScreenContext = hasWindows(screen);
    diagnostics.visibleWindowCount = screen ? std::int64_t(screen->windows.size()) : 0;
    // One raw kind per limitation, in the assembly's order.
    for (const CaptureLimitation& limitation : assembly.result.limitations)
        diagnostics.limitations.append(CaptureLimitation::rawValue(limitation.kind));
    diagnostics.tier1Length = assembly.result.tier1Length;
    diagnostics.tier2TargetLength = assembly.result.tier2TargetLength;
    diagnostics.tier2WindowCount = assembly.result.tier2WindowCount;
    diagnostics.tier2Chars = assembly.result.tier2Chars;
    diagnostics.tier3DocumentLength = assembly.result.tier3DocumentLength;
    // Because timedAssembly always adds assemblyMs, this branch is taken in every path shown here.
    if (!assembly.durations.empty())
        diagnostics.tierDurationsMs = assembly.durations;
    return diagnostics;
}

// Where the document text of a selection request came from, following the assembler's choice.
ExtractionMethod selectionExtractionMethod(const SelectionContext& context, std::optional<qsizetype> fullTextLength,
                                           std::optional<qsizetype> deepDocumentLength)
{
    // Without a deep document, the source is the accessibility tree when full text exists, and the
    // clipboard otherwise.
    if (!context.deepDocument)
        return context.fullText ? ExtractionMethod::axTree : ExtractionMethod::clipboard;
    // This relies on deepDocumentLength being set whenever deepDocument is, as forSelection does.
    // For example, with full text of 1200 characters, a deep document of 5000 reports its own
    // source, while one of 800 reports axTree.
    if (fullTextLength)
        return *deepDocumentLength <= *fullTextLength ? ExtractionMethod::axTree : context.deepDocument->source;
    // With no full text, an empty deep document is reported as the clipboard.
    return context.deepDocument->text.isEmpty() ? ExtractionMethod::clipboard : context.deepDocument->source;
}

// Adds the key only when hasText accepts the value.
void insertText(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    if (hasText(value))
        object.insert(key, *value);
}

} // namespace

ContextSnapshot ContextSnapshot::forSelection(const SelectionContext& context, const std::optional<QString>& question,
                                              const Clock& clock)
{
    // The assembly runs on the same clock as the snapshot, so its timing and the timestamp come
    // from one source.
    return forSelection(context, question, context.assemble(question, clock), clock);
}

ContextSnapshot ContextSnapshot::forPage(const PageContext& context, const std::optional<QString>& question,
                                         const Clock& clock)
{
    return forPage(context, question, context.assemble(question, clock), clock);
}

ContextSnapshot ContextSnapshot::forSelection(const SelectionContext& context, const std::optional<QString>& question,
                                              const SelectionAssembly& selectionAssembly, const Clock& clock)
{
    const TimedAssembly assembly =
        timedAssembly(selectionAssembly.result, context.tierDurationsMs, selectionAssembly.milliseconds);
    const SelectionTextIndexes& indexes = selectionAssembly.indexes;
    // The assembly's index is used only when it wraps the same string buffer (the same constData
    // pointer). An index of any other string could report a wrong length, so the text is counted
    // afresh instead.
    const auto length = [](const std::shared_ptr<const text::GraphemeIndex>& index, const QString& text) {
        return index && index->text().constData() == text.constData() ? index->size() : text::characterCount(text);
    };
    std::optional<qsizetype> fullTextLength;
    std::optional<qsizetype> deepDocumentLength;
    if (context.fullText)
        fullTextLength = length(indexes.fullText, *context.fullText);
    if (context.deepDocument)
        deepDocumentLength = length(indexes.deepDocument, context.deepDocument->text);
    // Full text or any visible window counts as surroundings, and this feeds the confidence.
    const bool hasSurroundings = hasText(context.fullText) || hasWindows(context.visibleScreenContext);

    ContextSnapshot snapshot;
    snapshot.surface = ContextSurface::selection;
    snapshot.selection = context.selectedText;
    snapshot.nearbyText = context.nearbyText(indexes);
    snapshot.assembledContext = assembly.result.text;
    snapshot.activeApplication = context.activeApplication;
    snapshot.visibleScreenContext = context.visibleScreenContext;
    snapshot.windowTitle = context.windowTitle;
    snapshot.url = withoutUserInfo(context.url);
    snapshot.extractionMethod = selectionExtractionMethod(context, fullTextLength, deepDocumentLength);
    snapshot.confidence = context.confidence(hasSurroundings);

    // The shared figures must be assigned first: assemblyDiagnostics returns a fresh object, so
    // assigning it after the selection lengths would wipe them.
    snapshot.diagnostics = assemblyDiagnostics(assembly, context.visibleScreenContext, question);
    snapshot.diagnostics.selectedTextLength = text::characterCount(context.selectedText);
    if (fullTextLength)
        snapshot.diagnostics.fullTextLength = *fullTextLength;
    // For a selection, pageContentLength holds the deep document's length in characters.
    if (deepDocumentLength)
        snapshot.diagnostics.pageContentLength = *deepDocumentLength;

    snapshot.timestamp = clock.wallNow().toUTC();
    return snapshot;
}

ContextSnapshot ContextSnapshot::forPage(const PageContext& context, const std::optional<QString>& question,
                                         const PageAssembly& pageAssembly, const Clock& clock)
{
    // Same flow as the selection builder, but the extraction method and quality score come
    // straight from the page context.
    const TimedAssembly assembly = timedAssembly(pageAssembly.result, context.tierDurationsMs, pageAssembly.milliseconds);

    ContextSnapshot snapshot;
    snapshot.surface = ContextSurface::page;
    snapshot.pageContent = context.pageContent;
    snapshot.assembledContext = assembly.result.text;
    snapshot.activeApplication = context.activeApplication;
    snapshot.visibleScreenContext = context.visibleScreenContext;
    snapshot.windowTitle = context.windowTitle;
    snapshot.url = withoutUserInfo(context.url);
    snapshot.extractionMethod = context.extractionMethod;
    snapshot.confidence = pageConfidence(context.extractionMethod, context.qualityScore, hasText(context.url));

    snapshot.diagnostics = assemblyDiagnostics(assembly, context.visibleScreenContext, question);
    const std::shared_ptr<const text::GraphemeIndex>& page = pageAssembly.pageContent;
    // Same buffer test as in forSelection: reuse the page index only when it wraps this exact
    // pageContent.
    snapshot.diagnostics.pageContentLength = page && page->text().constData() == context.pageContent.constData()
                                                 ? page->size()
                                                 : text::characterCount(context.pageContent);
    snapshot.diagnostics.wasScrollCaptured = context.wasScrollCaptured;
    snapshot.diagnostics.qualityScore = context.qualityScore;

    snapshot.timestamp = clock.wallNow().toUTC();
    return snapshot;
}

// Surface, confidence, an ISO-8601 UTC timestamp and the diagnostics are always present; every
// other key appears only when it has content.
QJsonObject ContextSnapshot::jsonDictionary(bool includeText) const
{
    QJsonObject object{{QStringLiteral("surface"), rawValue(surface)},
                       {QStringLiteral("confidence"), confidence},
                       {QStringLiteral("timestamp"), timestamp.toUTC().toString(Qt::ISODate)},
                       {QStringLiteral("diagnostics"), diagnostics.jsonDictionary()}};
    if (activeApplication && !activeApplication->isEmpty())
        object.insert(QStringLiteral("activeApplication"), activeApplication->jsonDictionary());
    // includeText is passed down, so window text follows the same switch as the captured text
    // below.
    if (hasWindows(visibleScreenContext))
        object.insert(QStringLiteral("visibleScreenContext"), visibleScreenContext->jsonDictionary(includeText));
    insertText(object, QStringLiteral("windowTitle"), windowTitle);
    insertText(object, QStringLiteral("url"), url);
    if (extractionMethod)
        object.insert(QStringLiteral("extractionMethod"), rawValue(*extractionMethod));
    if (includeText) {
        insertText(object, QStringLiteral("selection"), selection);
        insertText(object, QStringLiteral("nearbyText"), nearbyText);
        insertText(object, QStringLiteral("pageContent"), pageContent);
        insertText(object, QStringLiteral("assembledContext"), assembledContext);
    }
    return object;
}

} // namespace lq
