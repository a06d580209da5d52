#include "context/ContextSnapshot.h"

#include "base/Text.h"
#include "context/CharacterMatch.h"
#include "context/OptionalText.h"

namespace lq {

namespace {

struct TimedAssembly {
    TieredAssemblyResult result;
    StageDurations durations;
};

template <typename Context>
TimedAssembly timedAssembly(const Context& context, const std::optional<QString>& question, const Clock& clock)
{
    const Instant started = clock.now();
    TimedAssembly timed{context.assembleTieredContext(question, clock), context.tierDurationsMs};
    timed.durations[stage::assemblyMs] = wholeMilliseconds(clock.now() - started);
    return timed;
}

// The figures every snapshot takes from its own assembly and screen context.
ContextDiagnostics assemblyDiagnostics(const TimedAssembly& assembly,
                                       const std::optional<VisibleScreenContext>& screen,
                                       const std::optional<QString>& question)
{
    ContextDiagnostics diagnostics;
    const text::GraphemeIndex assembled(assembly.result.text);
    diagnostics.assembledContextLength = assembled.size();
    if (question)
        diagnostics.questionLength = text::characterCount(*question);
    diagnostics.hasPriorityWindow = chars::contains(assembled, u"[PRIORITY_WINDOW]");
    diagnostics.hasRestOfPage = chars::contains(assembled, u"[REST_OF_PAGE]");
    diagnostics.hasVisibleScreenContext = hasWindows(screen);
    diagnostics.visibleWindowCount = screen ? std::int64_t(screen->windows.size()) : 0;
    for (const CaptureLimitation& limitation : assembly.result.limitations)
        diagnostics.limitations.append(CaptureLimitation::rawValue(limitation.kind));
    diagnostics.tier1Length = assembly.result.tier1Length;
    diagnostics.tier2TargetLength = assembly.result.tier2TargetLength;
    diagnostics.tier2WindowCount = assembly.result.tier2WindowCount;
    diagnostics.tier2Chars = assembly.result.tier2Chars;
    diagnostics.tier3DocumentLength = assembly.result.tier3DocumentLength;
    if (!assembly.durations.empty())
        diagnostics.tierDurationsMs = assembly.durations;
    return diagnostics;
}

// Where the document text of a selection request came from, following the assembler's choice.
ExtractionMethod selectionExtractionMethod(const SelectionContext& context, std::optional<qsizetype> fullTextLength,
                                           std::optional<qsizetype> deepDocumentLength)
{
    if (!context.deepDocument)
        return context.fullText ? ExtractionMethod::axTree : ExtractionMethod::clipboard;
    if (fullTextLength)
        return *deepDocumentLength <= *fullTextLength ? ExtractionMethod::axTree : context.deepDocument->source;
    return context.deepDocument->text.isEmpty() ? ExtractionMethod::clipboard : context.deepDocument->source;
}

void insertText(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    if (hasText(value))
        object.insert(key, *value);
}

} // namespace

ContextSnapshot ContextSnapshot::forSelection(const SelectionContext& context, const std::optional<QString>& question,
                                              const Clock& clock)
{
    const TimedAssembly assembly = timedAssembly(context, question, clock);
    std::optional<qsizetype> fullTextLength;
    std::optional<qsizetype> deepDocumentLength;
    if (context.fullText)
        fullTextLength = text::sharedCharacterCount(*context.fullText);
    if (context.deepDocument)
        deepDocumentLength = text::sharedCharacterCount(context.deepDocument->text);
    const bool hasSurroundings = hasText(context.fullText) || hasWindows(context.visibleScreenContext);

    ContextSnapshot snapshot;
    snapshot.surface = ContextSurface::selection;
    snapshot.selection = context.selectedText;
    snapshot.nearbyText = context.nearbyText();
    snapshot.assembledContext = assembly.result.text;
    snapshot.activeApplication = context.activeApplication;
    snapshot.visibleScreenContext = context.visibleScreenContext;
    snapshot.windowTitle = context.windowTitle;
    snapshot.url = context.url;
    snapshot.extractionMethod = selectionExtractionMethod(context, fullTextLength, deepDocumentLength);
    snapshot.confidence = context.confidence(hasSurroundings);

    snapshot.diagnostics = assemblyDiagnostics(assembly, context.visibleScreenContext, question);
    snapshot.diagnostics.selectedTextLength = text::characterCount(context.selectedText);
    if (fullTextLength)
        snapshot.diagnostics.fullTextLength = *fullTextLength;
    if (deepDocumentLength)
        snapshot.diagnostics.pageContentLength = *deepDocumentLength;

    snapshot.timestamp = clock.wallNow().toUTC();
    return snapshot;
}

ContextSnapshot ContextSnapshot::forPage(const PageContext& context, const std::optional<QString>& question,
                                         const Clock& clock)
{
    const TimedAssembly assembly = timedAssembly(context, question, clock);

    ContextSnapshot snapshot;
    snapshot.surface = ContextSurface::page;
    snapshot.pageContent = context.pageContent;
    snapshot.assembledContext = assembly.result.text;
    snapshot.activeApplication = context.activeApplication;
    snapshot.visibleScreenContext = context.visibleScreenContext;
    snapshot.windowTitle = context.windowTitle;
    snapshot.url = context.url;
    snapshot.extractionMethod = context.extractionMethod;
    snapshot.confidence = pageConfidence(context.extractionMethod, context.qualityScore, hasText(context.url));

    snapshot.diagnostics = assemblyDiagnostics(assembly, context.visibleScreenContext, question);
    snapshot.diagnostics.pageContentLength = text::sharedCharacterCount(context.pageContent);
    snapshot.diagnostics.wasScrollCaptured = context.wasScrollCaptured;
    snapshot.diagnostics.qualityScore = context.qualityScore;

    snapshot.timestamp = clock.wallNow().toUTC();
    return snapshot;
}

QJsonObject ContextSnapshot::jsonDictionary(bool includeText) const
{
    QJsonObject object{{QStringLiteral("surface"), rawValue(surface)},
                       {QStringLiteral("confidence"), confidence},
                       {QStringLiteral("timestamp"), timestamp.toUTC().toString(Qt::ISODate)},
                       {QStringLiteral("diagnostics"), diagnostics.jsonDictionary()}};
    if (activeApplication && !activeApplication->isEmpty())
        object.insert(QStringLiteral("activeApplication"), activeApplication->jsonDictionary());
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
