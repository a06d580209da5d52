#include "context/screen/ScreenContextExtractor.h"

#include "base/BlockingPool.h"
#include "base/Log.h"
#include "base/WorkerThreads.h"
#include "base/Scheduler.h"
#include "base/Text.h"
#include "platform/AccessibilityNames.h"

#include <QSet>
#include <QThread>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <set>

namespace lq {

namespace {

using text::kEllipsis;

// At debug level each extraction logs its steps, timed from its start, and each picture its
// capture and recognition: where a press's screen context spends its time.
const Logger& screenLog()
{
    static const Logger log(QStringLiteral("ScreenContext"));
    return log;
}

long long msSince(const Clock& clock, Instant start) { return wholeMilliseconds(clock.now() - start); }

/// The first `maximum` characters followed by "...", when longer.
QString capped(const QString& text, qsizetype maximum)
{
    const text::GraphemeIndex index(text);
    if (index.size() <= maximum) return text;
    return index.prefix(maximum) + kEllipsis;
}

// Lenient readers of window-list values: the server stores numbers as integers, doubles or
// number objects, and anything may be missing or mistyped.
std::optional<std::int64_t> intValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::Bool:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong: {
        const qulonglong v = value.toULongLong();
        if (v > qulonglong(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(v);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double v = std::trunc(value.toDouble());
        // Beyond 64 bits (or NaN) the value is treated as absent.
        if (!(v >= -9.2233720368547758e18 && v < 9.2233720368547758e18)) return std::nullopt;
        return std::int64_t(v);
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> doubleValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Bool:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

std::optional<std::int32_t> int32Value(const QVariant& value)
{
    const auto v = intValue(value);
    if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return std::int32_t(*v);
}

std::optional<VisibleWindowBounds> windowBounds(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap map = value.toMap();
    const auto x = intValue(map.value(QStringLiteral("X")));
    const auto y = intValue(map.value(QStringLiteral("Y")));
    const auto width = intValue(map.value(QStringLiteral("Width")));
    const auto height = intValue(map.value(QStringLiteral("Height")));
    if (!x || !y || !width || !height) return std::nullopt;
    return VisibleWindowBounds{*x, *y, *width, *height};
}

std::optional<QString> stringValue(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

std::optional<QString> nonEmpty(std::optional<QString> text)
{
    if (text && text->trimmed().isEmpty()) return std::nullopt;
    return text;
}

QRectF rectangle(const VisibleWindowBounds& b) { return QRectF(double(b.x), double(b.y), double(b.width), double(b.height)); }

/// The four tests every entry passes before it is considered.
std::optional<VisibleWindowBounds> eligibleBounds(const QVariantMap& entry, std::int32_t ownPID)
{
    const auto layer = intValue(entry.value(WindowInfoKey::layer));
    if (!layer || *layer != 0) return std::nullopt;
    const auto owner = int32Value(entry.value(WindowInfoKey::ownerPID));
    if (!owner || *owner == ownPID) return std::nullopt;
    if (const auto alpha = doubleValue(entry.value(WindowInfoKey::alpha)); alpha && !(*alpha > 0)) return std::nullopt;
    auto bounds = windowBounds(entry.value(WindowInfoKey::bounds));
    if (!bounds || bounds->width < 80 || bounds->height < 60) return std::nullopt;
    return bounds;
}

QString plural(qsizetype n, const char* one, const char* many)
{
    return QString::fromLatin1(n == 1 ? one : many);
}

} // namespace

// One draft's bookkeeping: de-duplication keys and the lookups still to do.
struct ScreenContextExtractor::PlanState {
    QSet<QString> keys;
    std::vector<PendingLookup> lookups;
};

// What applications said of their windows during one plan, each question asked once: an office's
// documents are windows of one process, and a loaded application takes a while over every ask.
class ScreenContextExtractor::WindowAnswers {
public:
    explicit WindowAnswers(const ScreenContextExtractor& extractor) : extractor_(extractor) {}

    /// The application's `name` (its focused or main window, its windows).
    AXResult application(std::int32_t pid, QStringView name)
    {
        const auto key = std::make_pair(pid, name.toString());
        if (const auto found = applications_.find(key); found != applications_.end()) return found->second;
        auto element = elements_.find(pid);
        if (element == elements_.end()) element = elements_.emplace(pid, extractor_.applicationElement(pid)).first;
        return applications_.emplace(key, extractor_.deps_.accessibility->attribute(element->second, name)).first->second;
    }

    std::optional<QString> title(const AXElement& window)
    {
        const auto key = std::make_pair(window.ownerPid(), window.node());
        if (const auto found = titles_.find(key); found != titles_.end()) return found->second;
        return titles_.emplace(key, extractor_.deps_.accessibility->attribute(window, AXAttribute::title).string()).first->second;
    }

private:
    const ScreenContextExtractor& extractor_;
    std::map<std::int32_t, AXElement> elements_;
    std::map<std::pair<std::int32_t, QString>, AXResult> applications_;
    std::map<std::pair<std::int32_t, std::uint64_t>, std::optional<QString>> titles_;
};

ScreenContextExtractor::ScreenContextExtractor(Dependencies dependencies) : deps_(std::move(dependencies)) {}

void ScreenContextExtractor::note(CaptureLimitation::Kind kind, std::optional<QString> detail) const
{
    if (deps_.record) deps_.record(kind, std::move(detail));
}

AXElement ScreenContextExtractor::applicationElement(std::int32_t pid) const
{
    AXElement application = deps_.accessibility->applicationElement(pid);
    deps_.accessibility->setMessagingTimeout(application, kApplicationTimeout);
    return application;
}

// --- Policy ----------------------------------------------------------------------------------

ScreenContextExtractor::Policy ScreenContextExtractor::excludedBundleIDs() const
{
    return PrivacyPolicy::current(deps_.preferences);
}

// --- Window list -----------------------------------------------------------------------------

std::optional<VisibleScreenContext> ScreenContextExtractor::planWindows(std::optional<std::int32_t> targetPID,
                                                                        const std::optional<ActiveApplicationContext>& active,
                                                                        ScreenContextMode mode,
                                                                        const QStringList& excluded) const
{
    Plan plan = completePlan(draftPlan(targetPID, active, mode, excluded));
    if (plan.context) readWindowTexts(*plan.context, plan.texts, deps_.scheduler->clock().now() + Deadlines::walk);
    return std::move(plan.context);
}

ScreenContextExtractor::Draft ScreenContextExtractor::draftPlan(std::optional<std::int32_t> targetPID,
                                                                const std::optional<ActiveApplicationContext>& active,
                                                                ScreenContextMode mode, const QStringList& excluded) const
{
    if (!targetPID && active) targetPID = active->processIdentifier;
    const std::int32_t ownPID = deps_.workspace->currentProcessIdentifier();

    std::vector<VisibleWindowContext> kept;
    PlanState state;
    int offCount = 0;
    int limitCount = 0;
    int titlesOnlyCount = 0;
    const auto list = deps_.windowList->copyWindowInfo(WindowListOption::onScreenOnly
                                                        | WindowListOption::excludeDesktopElements);
    const bool wellFormed = list && std::all_of(list->begin(), list->end(), [](const QVariant& entry) {
                                return entry.typeId() == QMetaType::QVariantMap;
                            });
    if (wellFormed) {
        std::vector<QRectF> above;
        for (const QVariant& item : *list) {
            const QVariantMap entry = item.toMap();
            const auto bounds = eligibleBounds(entry, ownPID);
            if (!bounds) continue;
            const std::int32_t owner = *int32Value(entry.value(WindowInfoKey::ownerPID));
            // Every listed window covers the ones behind it, kept or not.
            const double covered = occlusionRatio(rectangle(*bounds), above);
            above.push_back(rectangle(*bounds));
            if (mode == ScreenContextMode::off && !(targetPID && *targetPID == owner)) {
                ++offCount;
                continue;
            }
            if (kept.size() >= std::size_t(kWindowLimit)) {
                ++limitCount;
                continue;
            }
            auto record = windowRecord(entry, std::int64_t(kept.size()), targetPID, ownPID, covered > 0.75, mode,
                                       excluded, state);
            if (!record) continue;
            if (mode == ScreenContextMode::titlesOnly && targetPID && record->processIdentifier != *targetPID
                && !record->contentWithheld)
                ++titlesOnlyCount;
            kept.push_back(std::move(*record));
        }
    }

    using Kind = CaptureLimitation::Kind;
    if (limitCount > 0)
        note(Kind::windowLimitReached, QString::number(limitCount) + QStringLiteral(" additional on-screen window")
                                           + plural(limitCount, " was", "s were") + QStringLiteral(" not captured (window limit ")
                                           + QString::number(kWindowLimit) + QStringLiteral(")."));
    if (offCount > 0)
        note(Kind::sensitiveContentWithheld,
             QString::number(offCount) + QStringLiteral(" window") + plural(offCount, "", "s") + QStringLiteral(" of other apps ")
                 + plural(offCount, "was", "were")
                 + QStringLiteral(" excluded by the user's Screen context setting (Off): only the app being worked in is captured."));
    if (titlesOnlyCount > 0)
        note(Kind::sensitiveContentWithheld,
             QStringLiteral("Contents of ") + QString::number(titlesOnlyCount) + QStringLiteral(" other-app window")
                 + plural(titlesOnlyCount, "", "s")
                 + QStringLiteral(" were excluded by the user's Screen context setting (Titles only): titles are listed without text."));

    Draft draft{targetPID, active, excluded, std::nullopt, {}};
    if (kept.empty()) return draft;
    VisibleScreenContext context;
    context.targetProcessIdentifier = targetPID;
    if (active) {
        context.targetBundleIdentifier = active->bundleIdentifier;
        context.activeApplicationName = active->appName;
    }
    context.windows = std::move(kept);
    draft.context = std::move(context);
    draft.lookups = std::move(state.lookups);
    return draft;
}

ScreenContextExtractor::Plan ScreenContextExtractor::completePlan(Draft draft) const
{
    if (!draft.context) return {focusedWindowContext(draft.targetPID, draft.active, draft.excluded), {}};
    // An application that did not answer once in this plan is not asked again: its further
    // windows are described from the window list alone instead of costing the time-out again.
    std::set<std::int32_t> unanswered;
    WindowAnswers answers(*this);
    std::vector<PendingText> texts;
    for (const PendingLookup& pending : draft.lookups)
        lookUpWindow(draft.context->windows[pending.index], pending, unanswered, answers, texts);
    draft.context->windows = markTargetWindow(std::move(draft.context->windows), draft.targetPID);
    return {std::move(draft.context), std::move(texts)};
}

void ScreenContextExtractor::lookUpWindow(VisibleWindowContext& record, const PendingLookup& pending,
                                          std::set<std::int32_t>& unanswered, WindowAnswers& answers,
                                          std::vector<PendingText>& texts) const
{
    std::optional<AXElement> element;
    if (!unanswered.count(pending.owner)) {
        Lookup lookup = lookUpAXWindow(pending.owner, pending.windowName, answers);
        if (lookup.unanswered) unanswered.insert(pending.owner);
        element = std::move(lookup.element);
    }
    if (!record.windowTitle && element) {
        if (auto title = answers.title(*element); title && !text::trimmed(*title).isEmpty())
            record.windowTitle = text::trimmed(*title);
    }

    // The texts are walked once every record is looked up (readWindowTexts), under one deadline.
    bool focused = false;
    if (pending.isTarget) {
        focused = element && matchesFocusedWindow(pending.owner, element, record.windowTitle, answers);
        if (element) {
            texts.push_back({pending.index, *element, kTargetBudget, false});
            record.url = axStringOrURLAttribute(AXAttribute::url, *element);
            if (!record.url) record.url = axStringOrURLAttribute(AXAttribute::document, *element);
        }
    } else if (pending.textAllowed) {
        if (element) texts.push_back({pending.index, *element, kOtherBudget, pending.occluded});
        else if (pending.occluded) record.textSnippet = kMostlyOccludedMarker.toString();
    }
    record.isTargetWindow = pending.isTarget && focused;
    record.isFocusedWindow = focused;
}

void ScreenContextExtractor::readWindowTexts(VisibleScreenContext& context, const std::vector<PendingText>& texts,
                                             Instant deadline) const
{
    // One deadline for every walk of the plan, shared out fairly: each window gets an equal part of
    // what is left, so a large tree in front cannot leave the windows behind it without text.
    const Clock& clock = deps_.scheduler->clock();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const PendingText& pending = texts[i];
        const Duration left = deadline - clock.now();
        const Duration share = left / double(texts.size() - i);
        const Instant walkStart = clock.now();
        std::optional<QString> text = share > Duration::zero()
            ? walkWindowText(pending.element, pending.budget, clock.now() + share)
            : std::nullopt;
        screenLog().debug(QStringLiteral("window %1: text walked in %2 ms (%3 characters, %4 ms allowed)")
                              .arg(pending.index)
                              .arg(msSince(clock, walkStart))
                              .arg(text ? text->size() : 0)
                              .arg(wholeMilliseconds(share)));
        if (pending.occluded)
            text = text ? kMostlyOccludedMarker.toString() + QLatin1Char('\n') + *text : kMostlyOccludedMarker.toString();
        context.windows[pending.index].textSnippet = std::move(text);
    }
}

std::optional<VisibleWindowContext> ScreenContextExtractor::windowRecord(const QVariantMap& entry, std::int64_t zOrder,
                                                                         std::optional<std::int32_t> targetPID,
                                                                         std::int32_t ownPID, bool occluded,
                                                                         ScreenContextMode mode,
                                                                         const QStringList& excluded,
                                                                         PlanState& state) const
{
    const auto bounds = eligibleBounds(entry, ownPID);
    if (!bounds) return std::nullopt;
    const std::int32_t owner = *int32Value(entry.value(WindowInfoKey::ownerPID));
    const std::optional<QString> ownerName = stringValue(entry.value(WindowInfoKey::ownerName));
    const std::optional<QString> windowName = stringValue(entry.value(WindowInfoKey::name));
    std::optional<std::uint32_t> number;
    if (const auto n = intValue(entry.value(WindowInfoKey::number)); n && *n >= 0 && *n <= std::numeric_limits<std::uint32_t>::max())
        number = std::uint32_t(*n);

    const QString key = QString::number(owner) + QLatin1Char(':') + windowName.value_or(QString()) + QLatin1Char(':')
        + bounds->description();
    if (state.keys.contains(key)) return std::nullopt;
    state.keys.insert(key);

    const auto running = deps_.workspace->runningApplication(owner);
    const std::optional<QString> processBundle = running ? running->bundleIdentifier : std::nullopt;
    // A window that names its own application is listed under it, not under the application its
    // process shows in front (an office's spreadsheet behind its text document).
    const std::optional<QString> ownBundle = nonEmpty(stringValue(entry.value(WindowInfoKey::applicationIdentifier)));
    const std::optional<QString> ownName = nonEmpty(stringValue(entry.value(WindowInfoKey::applicationName)));
    const std::optional<QString> bundle = ownBundle ? ownBundle : processBundle;
    const std::optional<QString> appName = ownName ? ownName : (running && running->localizedName ? running->localizedName : ownerName);
    const bool isTarget = targetPID && *targetPID == owner;

    VisibleWindowContext record;
    record.windowID = number;
    record.appName = appName;
    record.bundleIdentifier = bundle;
    record.processIdentifier = owner;
    record.bounds = bounds;
    record.zOrder = zOrder;

    const std::optional<QString> executable = running ? running->executableName : std::nullopt;
    // Either application withholds the window: its own or its process's.
    const auto excludedByUser = [&](const std::optional<QString>& id) {
        return PrivacyPolicy::isUserExcludedApplication(id, executable, excluded);
    };
    const auto sensitive = [&](const std::optional<QString>& id) { return PrivacyPolicy::isSensitiveApplication(id, executable); };
    const bool userExcluded = excludedByUser(bundle) || excludedByUser(processBundle);
    if (userExcluded || sensitive(bundle) || sensitive(processBundle)) {
        record.contentWithheld = true;
        const QString name = appName.value_or(QStringLiteral("a sensitive app"));
        const CaptureLimitation withheld = PrivacyPolicy::withheldNote(name, userExcluded);
        note(withheld.kind, withheld.detail);
        return record;
    }

    // The window's name is its title; only a nameless window asks its accessibility title (lookUpWindow).
    if (windowName && !text::trimmed(*windowName).isEmpty()) record.windowTitle = text::trimmed(*windowName);
    state.lookups.push_back({std::size_t(zOrder), owner, windowName, isTarget, mode == ScreenContextMode::full || isTarget,
                             occluded});
    return record;
}

double ScreenContextExtractor::occlusionRatio(const QRectF& window, const std::vector<QRectF>& above)
{
    if (above.empty() || !(window.width() > 0) || !(window.height() > 0)) return 0;
    // Half-open containment, as the window server's rectangles have it.
    const auto contains = [](const QRectF& r, double x, double y) {
        return r.width() > 0 && r.height() > 0 && x >= r.left() && x < r.left() + r.width() && y >= r.top()
            && y < r.top() + r.height();
    };
    int covered = 0;
    for (int row = 0; row < 12; ++row) {
        for (int column = 0; column < 12; ++column) {
            const double x = window.left() + (column + 0.5) * window.width() / 12;
            const double y = window.top() + (row + 0.5) * window.height() / 12;
            if (std::any_of(above.begin(), above.end(), [&](const QRectF& r) { return contains(r, x, y); })) ++covered;
        }
    }
    return covered / 144.0;
}

std::vector<VisibleWindowContext> ScreenContextExtractor::markTargetWindow(std::vector<VisibleWindowContext> windows,
                                                                           std::optional<std::int32_t> targetPID)
{
    if (!targetPID) return windows;
    auto chosen = std::find_if(windows.begin(), windows.end(), [&](const VisibleWindowContext& w) {
        return w.processIdentifier == *targetPID && w.isFocusedWindow;
    });
    if (chosen == windows.end())
        chosen = std::find_if(windows.begin(), windows.end(),
                              [&](const VisibleWindowContext& w) { return w.processIdentifier == *targetPID; });
    if (chosen == windows.end()) return windows;
    const auto chosenIndex = chosen - windows.begin();
    for (std::size_t i = 0; i < windows.size(); ++i) {
        auto& w = windows[i];
        w.isTargetWindow = std::ptrdiff_t(i) == chosenIndex;
        if (w.processIdentifier != *targetPID) w.isFocusedWindow = false;
    }
    return windows;
}

std::optional<VisibleScreenContext> ScreenContextExtractor::focusedWindowContext(
    std::optional<std::int32_t> targetPID, const std::optional<ActiveApplicationContext>& active,
    const QStringList& excluded) const
{
    if (!targetPID) return std::nullopt;
    if (deps_.prepareApplication) deps_.prepareApplication(*targetPID);
    const AXElement application = applicationElement(*targetPID);
    std::optional<AXElement> window = deps_.accessibility->attribute(application, AXAttribute::focusedWindow).element();
    if (!window) {
        if (auto windows = deps_.accessibility->attribute(application, AXAttribute::windows).elements(); windows && !windows->empty())
            window = windows->front();
    }
    if (!window) return std::nullopt;
    const auto running = deps_.workspace->runningApplication(*targetPID);
    const std::optional<QString> bundle =
        active && active->bundleIdentifier ? active->bundleIdentifier : (running ? running->bundleIdentifier : std::nullopt);
    const std::optional<QString> executable = running ? running->executableName : std::nullopt;
    if (PrivacyPolicy::isSensitiveApplication(bundle, executable)
        || PrivacyPolicy::isUserExcludedApplication(bundle, executable, excluded))
        return std::nullopt;
    const std::optional<QString> name =
        active && active->appName ? active->appName : (running ? running->localizedName : std::nullopt);

    VisibleWindowContext record;
    record.appName = name;
    record.bundleIdentifier = bundle;
    record.processIdentifier = *targetPID;
    record.windowTitle = deps_.accessibility->attribute(*window, AXAttribute::title).string();
    record.url = axStringOrURLAttribute(AXAttribute::url, *window);
    if (!record.url) record.url = axStringOrURLAttribute(AXAttribute::document, *window);
    record.zOrder = 0;
    record.isTargetWindow = true;
    record.isFocusedWindow = true;
    record.textSnippet = windowText(*window, kTargetBudget);

    VisibleScreenContext context;
    context.targetProcessIdentifier = targetPID;
    context.targetBundleIdentifier = bundle;
    context.activeApplicationName = name;
    context.windows = {std::move(record)};
    return context;
}

// --- Window text -----------------------------------------------------------------------------

std::optional<QString> ScreenContextExtractor::axStringOrURLAttribute(QStringView name, const AXElement& element) const
{
    const AXResult result = deps_.accessibility->attribute(element, name);
    if (auto string = result.string()) return string->isEmpty() ? std::nullopt : string;
    return result.urlString();
}

bool ScreenContextExtractor::titlesMatch(const std::optional<QString>& a, const std::optional<QString>& b)
{
    const QString x = text::trimmed(a.value_or(QString()));
    const QString y = text::trimmed(b.value_or(QString()));
    return x.isEmpty() || y.isEmpty() || x == y || x.contains(y) || y.contains(x);
}

ScreenContextExtractor::Lookup ScreenContextExtractor::lookUpAXWindow(std::int32_t pid, const std::optional<QString>& title,
                                                                      WindowAnswers& answers) const
{
    // An application that does not answer, or takes no part in accessibility, is not asked again.
    const auto unanswered = [](const AXResult& read) {
        return read.error() == AXError::cannotComplete || read.error() == AXError::notImplemented;
    };
    const AXResult focusedRead = answers.application(pid, AXAttribute::focusedWindow);
    if (unanswered(focusedRead)) return {std::nullopt, true};
    const std::optional<AXElement> focused = focusedRead.element();
    if (focused && titlesMatch(answers.title(*focused), title)) return {focused, false};
    const AXResult mainRead = answers.application(pid, AXAttribute::mainWindow);
    if (unanswered(mainRead)) return {std::nullopt, true};
    if (auto main = mainRead.element(); main && titlesMatch(answers.title(*main), title)) return {main, false};
    const AXResult windowsRead = answers.application(pid, AXAttribute::windows);
    if (unanswered(windowsRead)) return {std::nullopt, true};
    const auto windows = windowsRead.elements();
    if (!windows || windows->empty()) return {focused, false};
    if (title && !text::trimmed(*title).isEmpty()) {
        for (const AXElement& window : *windows)
            if (titlesMatch(answers.title(window), title)) return {window, false};
        return {};
    }
    return {focused ? focused : std::optional<AXElement>(windows->front()), false};
}

std::optional<AXElement> ScreenContextExtractor::findAXWindow(std::int32_t pid, const std::optional<QString>& title) const
{
    WindowAnswers answers(*this);
    return lookUpAXWindow(pid, title, answers).element;
}

bool ScreenContextExtractor::matchesFocusedWindow(std::int32_t pid, const std::optional<AXElement>& window,
                                                  const std::optional<QString>& title) const
{
    WindowAnswers answers(*this);
    return matchesFocusedWindow(pid, window, title, answers);
}

bool ScreenContextExtractor::matchesFocusedWindow(std::int32_t pid, const std::optional<AXElement>& window,
                                                  const std::optional<QString>& title, WindowAnswers& answers) const
{
    if (!window) return false;
    const auto focused = answers.application(pid, AXAttribute::focusedWindow).element();
    if (!focused) return false;
    if (*focused == *window) return true;
    const QString wanted = text::trimmed(title.value_or(QString()));
    if (wanted.isEmpty()) return false;
    const QString focusedTitle = text::trimmed(answers.title(*focused).value_or(QString()));
    if (focusedTitle.isEmpty()) return false;
    return titlesMatch(focusedTitle, wanted);
}

QStringList ScreenContextExtractor::textAttributes(QStringView role)
{
    // A web area's value is its whole page, off-screen text included: its children give what shows.
    if (role == AXRole::webArea) return {AXAttribute::title, AXAttribute::description};
    if (role == AXRole::staticText || role == AXRole::heading || role == AXRole::link)
        return {AXAttribute::value, AXAttribute::title, AXAttribute::description};
    if (role == AXRole::textField || role == AXRole::textArea)
        return {AXAttribute::value, AXAttribute::selectedText, AXAttribute::placeholderValue,
                AXAttribute::title};
    if (role == AXRole::button || role == AXRole::checkBox || role == AXRole::radioButton || role == AXRole::popUpButton
        || role == AXRole::menuItem)
        return {AXAttribute::title, AXAttribute::value, AXAttribute::description, AXAttribute::help};
    return {AXAttribute::title, AXAttribute::value, AXAttribute::description};
}

namespace {

struct WalkState {
    QStringList lines;
    qsizetype count = 0;
    QSet<QString> seen;
    Instant deadline;
    AXTreeSnapshot tree; ///< what a tree read gave ahead of the walk (maybe nothing)
};

/// An element's attribute: from the tree read when it holds it, else asked of the application.
AXResult readAttribute(Accessibility& ax, const WalkState& state, const AXElement& element, QStringView name)
{
    if (const AXResult* known = state.tree.find(element, name)) return *known;
    return ax.attribute(element, name);
}

/// Whether the walk goes into an element: hidden elements and secure text fields are skipped with
/// their subtrees. A secure text field is a text field by role, so only those cost the subrole.
/// Menus are skipped too: their items show only while open, and an open menu is a window of its
/// own; an office suite's menus hold thousands of items the walk would ask about one by one.
bool walkEnters(const AXResult& hidden, const AXResult& role, const std::function<AXResult()>& subrole)
{
    if (hidden.boolean() == true || role.string() == AXRole::menu) return false;
    return !(role.string() == AXRole::textField && subrole().string() == AXSubrole::secureTextField);
}

/// `enclosing` is the nearest ancestor's value taken: a paragraph's value holds its children's runs
/// (a browser's paragraph and its emphasis), which are not taken a second time.
void collectWindowText(Accessibility& ax, const Clock& clock, const AXElement& element, int depth, qsizetype maximum,
                       WalkState& state, const QString* enclosing = nullptr)
{
    if (depth > ScreenContextExtractor::kWalkMaxDepth || state.count >= maximum || !(clock.now() < state.deadline)) return;
    const AXResult hidden = readAttribute(ax, state, element, AXAttribute::hidden);
    const AXResult role = readAttribute(ax, state, element, AXAttribute::role);
    if (!walkEnters(hidden, role, [&] { return readAttribute(ax, state, element, AXAttribute::subrole); })) return;
    QString ownValue;
    for (const QString& name : ScreenContextExtractor::textAttributes(role.string().value_or(QString()))) {
        const auto value = readAttribute(ax, state, element, name).string();
        if (!value) continue;
        QString text = text::normalizeCapturedText(*value);
        const qsizetype length = text::characterCount(text);
        if (length < 2 || state.count >= maximum || state.seen.contains(text)) continue;
        if (enclosing && enclosing->contains(text)) continue;
        state.seen.insert(text);
        state.lines << text;
        state.count += length + 1;
        if (name == AXAttribute::value) ownValue = std::move(text);
    }
    // Children below the deepest level would not be visited: they are not asked for.
    if (depth == ScreenContextExtractor::kWalkMaxDepth) return;
    const auto children = readAttribute(ax, state, element, AXAttribute::children).elements();
    if (!children) return;
    if (!ownValue.isEmpty()) enclosing = &ownValue;
    const std::size_t n = std::min<std::size_t>(children->size(), ScreenContextExtractor::kWalkMaxChildren);
    for (std::size_t i = 0; i < n; ++i) collectWindowText(ax, clock, (*children)[i], depth + 1, maximum, state, enclosing);
}

/// The tree read the walk asks for: its shape limits, its skipped elements and its texts.
AXTreeRequest walkRequest()
{
    AXTreeRequest request;
    request.maxDepth = ScreenContextExtractor::kWalkMaxDepth;
    request.maxChildren = ScreenContextExtractor::kWalkMaxChildren;
    request.enters = [](const AXResult& hidden, const AXResult& role, const AXResult& subrole) {
        return walkEnters(hidden, role, [&] { return subrole; });
    };
    request.attributesFor = [](QStringView role) { return ScreenContextExtractor::textAttributes(role); };
    return request;
}

} // namespace

std::optional<QString> ScreenContextExtractor::windowText(const AXElement& window, qsizetype maximum) const
{
    return walkWindowText(window, maximum, deps_.scheduler->clock().now() + Deadlines::walk);
}

std::optional<QString> ScreenContextExtractor::walkWindowText(const AXElement& window, qsizetype maximum,
                                                              Instant deadline) const
{
    const Clock& clock = deps_.scheduler->clock();
    WalkState state;
    state.deadline = deadline;
    // The whole tree is read in one go where the platform can (a round trip per level rather than
    // several per element); the walk then takes its values from it, in its own order and limits.
    const double seconds = std::chrono::duration<double>(deadline - clock.now()).count();
    if (deps_.readsTrees && seconds > 0) state.tree = deps_.accessibility->readTree(window, walkRequest(), seconds);
    collectWindowText(*deps_.accessibility, clock, window, 0, maximum, state);
    if (!(clock.now() < state.deadline) && state.count < maximum)
        note(CaptureLimitation::Kind::axTraversalDeadline,
             QStringLiteral("A window's text walk hit its ") + QString::number(int(Deadlines::walk.count()))
                 + QStringLiteral("s deadline: that window's visible text may be incomplete."));
    const QString text = text::normalizeCapturedText(state.lines.join(QLatin1Char('\n')));
    if (text.isEmpty()) return std::nullopt;
    return capped(text, maximum);
}

// --- Pictures and recognition ----------------------------------------------------------------

ScreenshotConfiguration ScreenContextExtractor::screenshotConfiguration(QSizeF points, double scale)
{
    scale = std::max(scale, 1.0);
    const auto pixels = [scale](double length, int low, int high) {
        const double raw = std::trunc(length * scale);
        return int(std::clamp(std::isfinite(raw) ? raw : double(low), double(low), double(high)));
    };
    return {pixels(points.width(), 320, 2400), pixels(points.height(), 200, 1800), false};
}

std::optional<QString> ScreenContextExtractor::captureWindowImage(std::uint32_t windowID, qsizetype budget,
                                                                  const ShareableContent& content,
                                                                  const CancellationToken& cancel) const
{
    const auto lines = captureWindowLines(windowID, budget, content, cancel);
    return lines ? recognizedText(*lines, budget) : std::nullopt;
}

std::optional<QStringList> ScreenContextExtractor::captureWindowLines(std::uint32_t windowID, qsizetype budget,
                                                                      const ShareableContent& content,
                                                                      const CancellationToken& cancel) const
{
    if (cancel.isCancelled()) return std::nullopt;
    const auto window = std::find_if(content.windows.begin(), content.windows.end(),
                                     [&](const ShareableWindow& w) { return w.windowID == windowID; });
    if (window == content.windows.end()) return std::nullopt;
    const Clock& clock = deps_.scheduler->clock();
    const Instant start = clock.now();
    const double scale = std::max(1.0, deps_.screenCapture->pointPixelScale(*window));
    const auto captured = deps_.screenCapture->captureImage(*window, screenshotConfiguration(window->frame.size(), scale));
    if (std::holds_alternative<ScreenCaptureError>(captured)) {
        if (!cancel.isCancelled()) note(CaptureLimitation::Kind::ocrFailed);
        return std::nullopt;
    }
    if (cancel.isCancelled()) return std::nullopt;
    const CapturedImage& image = std::get<CapturedImage>(captured);
    const Instant taken = clock.now();
    auto lines = recognizedLines(image, budget, cancel);
    screenLog().debug(QStringLiteral("window %1: picture %2x%3 taken in %4 ms, %5 lines recognised in %6 ms%7")
                          .arg(windowID)
                          .arg(image.width)
                          .arg(image.height)
                          .arg(wholeMilliseconds(taken - start))
                          .arg(lines ? lines->size() : 0)
                          .arg(msSince(clock, taken))
                          .arg(cancel.isCancelled() ? QStringLiteral(" (cancelled)") : QString()));
    return lines;
}

std::optional<QString> ScreenContextExtractor::recognizeText(const CapturedImage& image, qsizetype budget,
                                                             const CancellationToken& cancel) const
{
    const auto lines = recognizedLines(image, budget, cancel);
    return lines ? recognizedText(*lines, budget) : std::nullopt;
}

std::optional<QStringList> ScreenContextExtractor::recognizedLines(const CapturedImage& image, qsizetype budget,
                                                                   const CancellationToken& cancel) const
{
    const auto observations = deps_.textRecognizer->recognizeText(image, TextRecognitionLevel::fast, true, cancel);
    if (!observations) {
        // A recognition that could not run is a gap like a failed screenshot; a cancelled one is not.
        if (!cancel.isCancelled()) note(CaptureLimitation::Kind::ocrFailed);
        return std::nullopt;
    }
    QStringList lines;
    QSet<QString> seen;
    qsizetype joined = 0;
    for (const TextObservation& observation : *observations) {
        if (!observation.topCandidate) continue;
        const QString line = text::normalizeCapturedText(*observation.topCandidate);
        const qsizetype length = text::characterCount(line);
        if (length < 2 || seen.contains(line)) continue;
        seen.insert(line);
        joined += (lines.isEmpty() ? 0 : 1) + length;
        lines << line;
        if (joined >= budget) break;
    }
    return lines;
}

std::optional<QString> ScreenContextExtractor::recognizedText(const QStringList& lines, qsizetype budget)
{
    qsizetype joined = 0;
    qsizetype taken = 0;
    for (; taken < lines.size() && joined < budget; ++taken) joined += (taken == 0 ? 0 : 1) + text::characterCount(lines[taken]);
    const QString text = text::normalizeCapturedText(lines.mid(0, taken).join(QLatin1Char('\n')));
    if (text.isEmpty()) return std::nullopt;
    return capped(text, budget);
}

QString ScreenContextExtractor::mergeOCRText(const std::optional<QString>& accessibilityText, const QString& recognizedText)
{
    const QString a = text::trimmed(accessibilityText.value_or(QString()));
    const QString o = text::trimmed(recognizedText);
    const QString marked = kRecognizedTextMarker.toString() + QLatin1Char('\n') + o;
    if (a.isEmpty()) return marked;
    if (o.isEmpty()) return a;
    if (a.contains(o) || o.contains(a)) return text::characterCount(a) >= text::characterCount(o) ? a : marked;
    return a + QStringLiteral("\n\n") + marked;
}

// --- Extraction ------------------------------------------------------------------------------

Task<std::optional<VisibleScreenContext>> ScreenContextExtractor::extract(std::optional<std::int32_t> targetPID,
                                                                          std::optional<ActiveApplicationContext> active,
                                                                          Task<void> walkTurn) const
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
    Task<std::map<int, QStringList>> recognized =
        granted && draft.context ? recognizeLines(draftJobs(*draft.context, policy.mode, policy.excluded))
                                 : Task<std::map<int, QStringList>>::fromValue({});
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
    const std::map<int, QStringList> lines = co_await recognized;
    screenLog().debug(QStringLiteral("+%1 ms: pictures read, %2 with text").arg(msSince(clock, started)).arg(lines.size()));
    if (!context) co_return std::nullopt;
    const std::vector<RecognitionJob> jobs = recognitionJobs(*context, policy.mode, policy.excluded);
    co_return mergeRecognizedText(std::move(*context), textsOfJobs(jobs, lines));
}

std::vector<RecognitionJob> ScreenContextExtractor::draftJobs(const VisibleScreenContext& draft, ScreenContextMode mode,
                                                              const QStringList& excluded)
{
    std::vector<RecognitionJob> jobs = recognitionJobs(draft, mode, excluded);
    for (RecognitionJob& job : jobs)
        if (draft.targetProcessIdentifier && draft.windows[std::size_t(job.index)].processIdentifier == *draft.targetProcessIdentifier)
            job.budget = kTargetBudget;
    return jobs;
}

std::map<int, QString> ScreenContextExtractor::textsOfJobs(const std::vector<RecognitionJob>& jobs,
                                                           const std::map<int, QStringList>& lines)
{
    std::map<int, QString> texts;
    for (const RecognitionJob& job : jobs) {
        const auto found = lines.find(job.index);
        if (found == lines.end()) continue;
        if (auto text = recognizedText(found->second, job.budget)) texts[job.index] = std::move(*text);
    }
    return texts;
}

std::vector<RecognitionJob> ScreenContextExtractor::recognitionJobs(const VisibleScreenContext& context,
                                                                    ScreenContextMode mode, const QStringList& excluded)
{
    std::vector<RecognitionJob> jobs;
    for (std::size_t i = 0; i < context.windows.size(); ++i) {
        const VisibleWindowContext& window = context.windows[i];
        if (window.contentWithheld
            || (window.bundleIdentifier && !window.bundleIdentifier->isEmpty()
                && (PrivacyPolicy::isSensitiveBundle(window.bundleIdentifier)
                    || PrivacyPolicy::isUserExcludedBundle(window.bundleIdentifier, excluded))))
            continue;
        const bool eligible = mode == ScreenContextMode::full
            || (context.targetProcessIdentifier ? window.processIdentifier == *context.targetProcessIdentifier
                                                : window.isTargetWindow);
        if (!eligible || !window.windowID) continue;
        jobs.push_back({int(i), *window.windowID, window.isTargetWindow ? kTargetBudget : kOtherBudget});
    }
    return jobs;
}

namespace {

// The cores this process may run on: those of its CPU affinity (a container's or taskset's share of
// the machine), not the machine's, whose count put eight recognitions at once on two cores.
int usableCores()
{
    return std::max(1, QThread::idealThreadCount());
}

// Recognitions compute rather than wait: they get threads of their own, one per core, so a pass
// never takes the blocking pool's threads from the accessibility and pasteboard calls.
detail::WorkerThreads& recognitionThreads()
{
    static detail::WorkerThreads threads(QStringLiteral("lq-recognition"), usableCores());
    return threads;
}

// The recognition children of one pass. The pass collects until every job has finished or the
// deadline fires, whichever is first, and then returns at once: children still queued or running
// are cancelled and left to end on their own. They hold this state (and a copy of the extractor)
// jointly, so nothing they touch goes away under them, and once the pass is closed nothing they
// report is taken.
struct RecognitionPass : std::enable_shared_from_this<RecognitionPass> {
    struct Outcome {
        std::map<int, QStringList> results;
        std::size_t finished = 0;
    };

    RecognitionPass(ScreenContextExtractor extractor, ShareableContent content, std::vector<RecognitionJob> jobs,
                    std::size_t maxAtOnce)
        : extractor(std::move(extractor)), content(std::move(content)), queue(jobs.begin(), jobs.end()),
          total(jobs.size()), maxAtOnce(std::max<std::size_t>(maxAtOnce, 1))
    {
    }

    Task<Outcome> run(Scheduler& scheduler)
    {
        auto self = shared_from_this();
        clock = &scheduler.clock();
        deadlineAt = clock->now() + ScreenContextExtractor::Deadlines::recognition;
        // Off the main thread, and checked again by every child as it starts and ends: a main
        // thread busy painting the first panel fired this deadline up to 0.4 s late.
        deadline = scheduler.afterOffMain(ScreenContextExtractor::Deadlines::recognition, [self] { self->close(); });
        startQueued();
        return done.task();
    }

    void startQueued()
    {
        std::vector<RecognitionJob> starting;
        {
            std::lock_guard lock(mutex);
            while (!closed && running < maxAtOnce && !queue.empty()) {
                starting.push_back(queue.front());
                queue.pop_front();
                ++running;
            }
        }
        for (const RecognitionJob& job : starting) {
            recognitionThreads().post([self = shared_from_this(), job, posted = clock->now()] {
                // Recognitions of an earlier pass still ending hold the threads.
                screenLog().debug(QStringLiteral("window %1: waited %2 ms for a recognition thread")
                                      .arg(job.windowID)
                                      .arg(msSince(*self->clock, posted)));
                if (self->overdue()) {
                    self->close();
                    return;
                }
                auto lines = self->extractor.captureWindowLines(job.windowID, job.budget, self->content, self->cancel.token());
                self->finished(job.index, std::move(lines));
            });
        }
    }

    bool overdue() const { return !(clock->now() < deadlineAt); }

    void finished(int index, std::optional<QStringList> text)
    {
        // A result that comes after the deadline lost the race to it, whenever its timer runs.
        if (overdue()) {
            close();
            return;
        }
        bool all = false;
        {
            std::lock_guard lock(mutex);
            if (closed) return;
            --running;
            ++outcome.finished;
            if (text) outcome.results[index] = std::move(*text);
            all = outcome.finished == total;
        }
        if (all) close();
        else startQueued();
    }

    void close()
    {
        Outcome result;
        {
            std::lock_guard lock(mutex);
            if (closed) return;
            closed = true;
            result = outcome;
        }
        deadline.cancel();
        cancel.cancel();
        done.resolve(std::move(result));
    }

    const ScreenContextExtractor extractor;
    const ShareableContent content;
    CancellationSource cancel;
    TaskCompletion<Outcome> done;
    TimerHandle deadline;
    const Clock* clock = nullptr; ///< the scheduler's, set before any child starts
    Instant deadlineAt;           ///< set with `clock`

    std::mutex mutex;
    std::deque<RecognitionJob> queue;
    const std::size_t total;
    const std::size_t maxAtOnce;
    std::size_t running = 0;
    bool closed = false;
    Outcome outcome;
};

} // namespace

Task<std::map<int, QStringList>> ScreenContextExtractor::recognizeLines(std::vector<RecognitionJob> jobs) const
{
    if (jobs.empty()) co_return std::map<int, QStringList>{};
    ScreenCapture* capture = deps_.screenCapture;
    const Clock& clock = deps_.scheduler->clock();
    const Instant started = clock.now();
    auto enumerated = runBlocking([capture] { return capture->shareableContent(true, true); });
    const std::variant<ShareableContent, ScreenCaptureError> content = co_await enumerated;
    const Instant enumeratedAt = clock.now();
    if (const auto* error = std::get_if<ScreenCaptureError>(&content)) {
        note(CaptureLimitation::Kind::ocrFailed, QStringLiteral("Screen capture enumeration failed (") + error->localizedDescription
                                                     + QStringLiteral("); window text is limited to accessibility snippets."));
        co_return std::map<int, QStringList>{};
    }

    const std::size_t jobCount = jobs.size();
    const int configured = deps_.maxConcurrentRecognitions;
    const std::size_t atOnce = configured > 0 ? std::size_t(configured) : std::size_t(usableCores());
    auto pass = std::make_shared<RecognitionPass>(*this, std::get<ShareableContent>(content), std::move(jobs), atOnce);
    auto collected = pass->run(*deps_.scheduler);
    pass.reset();
    const RecognitionPass::Outcome outcome = co_await collected;
    screenLog().debug(QStringLiteral("pictures: windows enumerated in %1 ms, then %2 of %3 read in %4 ms, %5 at once")
                          .arg(wholeMilliseconds(enumeratedAt - started))
                          .arg(outcome.finished)
                          .arg(jobCount)
                          .arg(msSince(clock, enumeratedAt))
                          .arg(atOnce));

    if (outcome.finished < jobCount) {
        const std::size_t n = jobCount - outcome.finished;
        note(CaptureLimitation::Kind::ocrFailed,
             QString::number(n) + QStringLiteral(" window") + plural(qsizetype(n), "", "s")
                 + QStringLiteral(" skipped screen-text recognition: the ")
                 + QString::number(Deadlines::recognition.count())
                 + QStringLiteral("s OCR deadline was reached (partial results were kept)."));
    }
    co_return outcome.results;
}

VisibleScreenContext ScreenContextExtractor::mergeRecognizedText(VisibleScreenContext context,
                                                                 const std::map<int, QString>& results)
{
    for (const auto& [index, text] : results) {
        if (index < 0 || std::size_t(index) >= context.windows.size()) continue;
        VisibleWindowContext& window = context.windows[std::size_t(index)];
        if (!window.textSnippet) {
            window.textSnippet = mergeOCRText(std::nullopt, text);
        } else if (window.textSnippet->startsWith(kMostlyOccludedMarker)) {
            const QString rest = text::trimmed(QStringView(*window.textSnippet).mid(kMostlyOccludedMarker.size()));
            window.textSnippet = kMostlyOccludedMarker.toString() + QLatin1Char('\n')
                + mergeOCRText(rest.isEmpty() ? std::nullopt : std::optional<QString>(rest), text);
        } else {
            window.textSnippet = mergeOCRText(window.textSnippet, text);
        }
    }
    return context;
}

} // namespace lq
