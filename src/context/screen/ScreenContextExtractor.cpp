// The screen context's extraction: the window list, the walks and the recognition pass together,
// and what its parts share.

#include "context/screen/ScreenContextExtractor.h"

#include "context/screen/ScreenContextShared.h"
#include "base/ComponentLog.h"
#include "base/BlockingPool.h"
#include "base/Scheduler.h"
#include "base/Text.h"

#include <algorithm>

namespace lq {

namespace screen_context {

using text::kEllipsis;

const Logger& screenLog()
{
    return componentLog<"ScreenContext">();
}

long long msSince(const Clock& clock, Instant start) { return wholeMilliseconds(clock.now() - start); }

QString capped(const QString& text, qsizetype maximum)
{
    const text::GraphemeIndex index(text);
    if (index.size() <= maximum) return text;
    return index.prefix(maximum) + kEllipsis;
}

QString plural(qsizetype n, const char* one, const char* many)
{
    return QString::fromLatin1(n == 1 ? one : many);
}

} // namespace screen_context

using namespace screen_context;

ScreenContextExtractor::ScreenContextExtractor(Dependencies dependencies) : deps_(std::move(dependencies)) {}

void ScreenContextExtractor::note(CaptureLimitation::Kind kind, std::optional<QString> detail) const
{
    if (deps_.record) deps_.record(kind, std::move(detail));
}

AXElement ScreenContextExtractor::applicationElement(std::int32_t pid) const
{
    AXElement application = deps_.accessibility->applicationElement(pid);
    deps_.accessibility->setMessagingTimeout(application, kApplicationTimeout.count());
    return application;
}
// --- Extraction ------------------------------------------------------------------------------

Task<std::optional<VisibleScreenContext>> ScreenContextExtractor::extract(std::optional<std::int32_t> targetPID,
                                                                          std::optional<ActiveApplicationContext> active,
                                                                          Task<void> walkTurn,
                                                                          Task<bool> targetTextKnown) const
{
    const Clock& clock = deps_.scheduler->clock();
    const Instant started = clock.now();
    const Policy policy = excludedBundleIDs();
    auto drafted = runBlocking([this, targetPID, active, policy] {
        return draftPlan(targetPID, active, policy.mode, policy.excluded);
    });
    Draft draft = co_await drafted;
    screenLog().debug(QStringLiteral("+%1 ms: window list read, %2 windows kept")
                          .arg(msSince(clock, started))
                          .arg(draft.context ? draft.context->windows.size() : 0));
    const bool granted = deps_.screenCapture->preflightScreenCaptureAccess();
    // A desktop that gives no window pictures at all says why (a Wayland compositor without a
    // capture protocol), in place of the permission.
    if (const Availability pictures = deps_.screenCapture->availability(); !pictures)
        note(CaptureLimitation::Kind::screenRecordingDenied,
             pictures.reason + QStringLiteral(" Window text is limited to accessibility snippets (no screenshot OCR)."));
    else if (!granted)
        note(CaptureLimitation::Kind::screenRecordingDenied,
             QStringLiteral("Screen Recording permission not granted: window text is limited to accessibility snippets (no "
                            "screenshot OCR)."));

    // The pictures need only the window list: they are taken and read while the accessibility
    // lookups and walks run, both within the pass's 1.2 s, so the whole context fits the capture's
    // deadline and a slow application's lookups do not hold the recognition back.
    auto skips = std::make_shared<RecognitionSkips>();
    Task<std::map<int, QStringList>> recognized =
        granted && draft.context ? recognizeLines(draftJobs(*draft.context, policy.mode, policy.excluded), skips)
                                 : Task<std::map<int, QStringList>>::fromValue({});
    // The target's front window is the first of its windows from the front: its document, read
    // beside this pass, is that window's text.
    if (granted && draft.context && draft.targetPID) {
        const auto& windows = draft.context->windows;
        const auto front = std::find_if(windows.begin(), windows.end(), [&](const VisibleWindowContext& w) {
            return w.processIdentifier == *draft.targetPID;
        });
        if (front != windows.end()) {
            targetTextKnown.then([skips, index = int(front - windows.begin())](const bool& known) {
                if (known) skips->tell({index});
            });
        }
    }
    const Instant walksEnd = deps_.scheduler->clock().now() + Deadlines::recognition;
    co_await walkTurn;
    screenLog().debug(QStringLiteral("+%1 ms: the walks' turn").arg(msSince(clock, started)));
    auto walked = runBlocking([this, draft = std::move(draft), walksEnd, &clock, started]() mutable {
        Plan plan = completePlan(std::move(draft));
        screenLog().debug(QStringLiteral("+%1 ms: windows looked up, %2 texts to walk")
                              .arg(msSince(clock, started))
                              .arg(plan.texts.size()));
        if (plan.context) readWindowTexts(*plan.context, plan.texts, walksEnd);
        return std::move(plan.context);
    });
    std::optional<VisibleScreenContext> context = co_await walked;
    screenLog().debug(QStringLiteral("+%1 ms: texts walked").arg(msSince(clock, started)));
    // A window whose text accessibility gave is not read again from its picture, nor waited for.
    if (context) skip(*skips, windowsReadWithoutPictures(*context));
    const std::map<int, QStringList> lines = co_await recognized;
    screenLog().debug(QStringLiteral("+%1 ms: pictures read, %2 with text").arg(msSince(clock, started)).arg(lines.size()));
    if (!context) co_return std::nullopt;
    const std::vector<RecognitionJob> jobs = recognitionJobs(*context, policy.mode, policy.excluded);
    co_return mergeRecognizedText(std::move(*context), textsOfJobs(jobs, lines));
}

} // namespace lq
