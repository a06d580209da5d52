/*
 * Turns a page capture into input for ContextAssembler and scores how far the capture can be
 * trusted. tieredAssemblyInput copies the capture's fields and labels the document with the
 * extraction method's raw value. assemble also builds a shared character index of the page
 * content, passes it to the assembler through the input, and times the whole run on the given
 * clock.
 */
#include "context/PageContext.h"

#include "context/ContextAssembler.h"

#include <algorithm>
#include <cmath>

namespace lq {

TieredAssemblyInput PageContext::tieredAssemblyInput(const std::optional<QString>& question) const
{
    TieredAssemblyInput input;
    if (activeApplication)
        input.appName = activeApplication->appName;
    input.windowTitle = windowTitle;
    input.url = url;
    input.documentText = pageContent;
    input.documentSourceLabel = rawValue(extractionMethod);
    input.visibleScreenContext = visibleScreenContext;
    input.limitations = limitations;
    input.question = question;
    return input;
}

TieredAssemblyResult PageContext::assembleTieredContext(const std::optional<QString>& question,
                                                        const Clock& clock) const
{
    return ContextAssembler::assemble(tieredAssemblyInput(question), clock);
}

PageAssembly PageContext::assemble(const std::optional<QString>& question, const Clock& clock) const
{
    const Instant started = clock.now();
    PageAssembly assembly;
    // Indexed here and set on the input, so the assembler reads this index and the caller gets the
    // same one back without counting the page again.
    assembly.pageContent = std::make_shared<const text::GraphemeIndex>(pageContent);
    TieredAssemblyInput input = tieredAssemblyInput(question);
    input.documentIndex = assembly.pageContent;
    assembly.result = ContextAssembler::assemble(input, clock);
    assembly.milliseconds = wholeMilliseconds(clock.now() - started);
    return assembly;
}

double pageConfidence(ExtractionMethod method, std::optional<double> qualityScore, bool hasUrl)
{
    // Example: a score of 1.3 gives 0.98, 0.1 gives 0.2 and 0.5 stays 0.5; method and URL are then
    // ignored.
    if (qualityScore) // a score that is not a number counts as the lowest
        return std::isnan(*qualityScore) ? 0.2 : std::min(std::max(*qualityScore, 0.2), 0.98);
    // Each method's value without and with a URL, written out so no sum adds rounding noise.
    struct Values {
        double withoutUrl;
        double withUrl;
    };
    Values values{0, 0};
    switch (method) {
    case ExtractionMethod::jsInjection:
        values = {0.85, 0.9};
        break;
    case ExtractionMethod::axTree:
        values = {0.65, 0.7};
        break;
    case ExtractionMethod::clipboard:
        values = {0.45, 0.5};
        break;
    case ExtractionMethod::scrollCapture:
        values = {0.75, 0.8};
        break;
    case ExtractionMethod::httpFetch:
        values = {0.6, 0.65};
        break;
    }
    // Example: axTree gives 0.7 with a URL and 0.65 without.
    return hasUrl ? values.withUrl : values.withoutUrl;
}

} // namespace lq
