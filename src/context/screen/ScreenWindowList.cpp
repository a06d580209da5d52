// The screen context's window list under the privacy policy: entries read leniently, filtered,
// measured for occlusion and capped, each kept window looked up over accessibility.

#include "context/screen/ScreenContextExtractor.h"

#include "context/screen/ScreenContextShared.h"
#include "base/Scheduler.h"
#include "base/Text.h"
#include "platform/AccessibilityNames.h"

#include <QSet>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace lq {

using namespace screen_context;

namespace {

// Lenient readers of window-list values: the server stores numbers as integers, doubles or
// number objects, and anything may be missing or mistyped.
std::optional<std::int64_t> intValue(const QVariant& value)
{
    // Each accepted type is read as a signed 64-bit value; Bool reads as 0 or 1, and strings, maps
    // and anything unlisted count as absent.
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
        // An unsigned value above the signed 64-bit maximum cannot be held and counts as absent
        // rather than wrapping to a negative number.
        if (v > qulonglong(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(v);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        // Fractions are cut toward zero, so 12.7 reads as 12 and -3.9 as -3.
        const double v = std::trunc(value.toDouble());
        // Beyond 64 bits (or NaN) the value is treated as absent.
        if (!(v >= -9.2233720368547758e18 && v < 9.2233720368547758e18)) return std::nullopt;
        // The range test above keeps this conversion defined; its upper bound is exclusive because
        // that bound itself does not fit in a signed 64-bit value.
        return std::int64_t(v);
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> doubleValue(const QVariant& value)
{
    // Accepts the numeric types and Bool, but not the character types that intValue takes, so an
    // alpha stored as a character reads as absent.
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
    // Narrows through intValue, so doubles are truncated first; a value such as 3000000000 is
    // outside the 32-bit range and reads as absent.
    if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return std::int32_t(*v);
}

std::optional<VisibleWindowBounds> windowBounds(const QVariant& value)
{
    // Bounds must be a map whose four keys each read as integers; a missing or non-numeric key
    // makes the whole rectangle absent, and a Width of 120.9 becomes 120.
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
    // Only a genuine string counts: numbers are not converted into text.
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

std::optional<QString> nonEmpty(std::optional<QString> text)
{
    // A blank or whitespace-only string becomes absent, but a kept string is returned untrimmed;
    // an absent input stays absent.
    if (text && text->trimmed().isEmpty()) return std::nullopt;
    return text;
}

QRectF rectangle(const VisibleWindowBounds& b) { return QRectF(double(b.x), double(b.y), double(b.width), double(b.height)); }

/// The four tests every entry passes before it is considered.
std::optional<VisibleWindowBounds> eligibleBounds(const QVariantMap& entry, std::int32_t ownPID)
{
    // A missing layer also rejects the entry, so only entries explicitly on layer 0 are
    // considered.
    const auto layer = intValue(entry.value(WindowInfoKey::layer));
    if (!layer || *layer != 0) return std::nullopt;
    // The owner must fit in 32 bits, and windows of the extractor's own process are never
    // described.
    const auto owner = int32Value(entry.value(WindowInfoKey::ownerPID));
    if (!owner || *owner == ownPID) return std::nullopt;
    // A missing alpha passes, but a present one must be above zero; zero and NaN both fail this
    // test.
    if (const auto alpha = doubleValue(entry.value(WindowInfoKey::alpha)); alpha && !(*alpha > 0)) return std::nullopt;
    auto bounds = windowBounds(entry.value(WindowInfoKey::bounds));
    // Negative or small rectangles fail the size floor: a 79-pixel-wide or 59-pixel-tall window is
    // dropped.
    if (!bounds || bounds->width < 80 || bounds->height < 60) return std::nullopt;
    return bounds;
}
} // namespace

// One draft's bookkeeping: de-duplication keys and the lookups still to do.
struct ScreenContextExtractor::PlanState {
    // Owner, name and bounds keys already seen, so a repeated window entry is recorded only once
    // per draft.
    QSet<QString> keys;
    // Accessibility lookups, each tied to the index of its record in the kept list.
    std::vector<PendingLookup> lookups;
};
// --- Policy ----------------------------------------------------------------------------------

ScreenContextExtractor::Policy ScreenContextExtractor::excludedBundleIDs() const
{
    // The policy is read from the preferences on each call, so a changed preference applies to the
    // next plan.
    return PrivacyPolicy::current(deps_.preferences);
}

// --- Window list -----------------------------------------------------------------------------

std::optional<VisibleScreenContext> ScreenContextExtractor::planWindows(std::optional<std::int32_t> targetPID,
                                                                        const std::optional<ActiveApplicationContext>& active,
                                                                        ScreenContextMode mode,
                                                                        const QStringList& excluded) const
{
    // Texts are walked only when a context exists, all under one deadline measured from now.
    Plan plan = completePlan(draftPlan(targetPID, active, mode, excluded));
    if (plan.context) readWindowTexts(*plan.context, plan.texts, deps_.scheduler->clock().now() + Deadlines::walk);
    return std::move(plan.context);
}

ScreenContextExtractor::Draft ScreenContextExtractor::draftPlan(std::optional<std::int32_t> targetPID,
                                                                const std::optional<ActiveApplicationContext>& active,
                                                                ScreenContextMode mode, const QStringList& excluded) const
{
    // An explicit target process wins; the active application's process is used only when none was
    // given.
    if (!targetPID && active) targetPID = active->processIdentifier;
    const std::int32_t ownPID = deps_.workspace->currentProcessIdentifier();

    std::vector<VisibleWindowContext> kept;
    PlanState state;
    int offCount = 0;
    int limitCount = 0;
    int titlesOnlyCount = 0;
    // Entries earlier in this list are treated as lying above later ones when occlusion is
    // measured.
    const auto list = deps_.windowList->copyWindowInfo(WindowListOption::onScreenOnly
                                                        | WindowListOption::excludeDesktopElements);
    // A single entry that is not a map discards the whole list, which leaves no kept windows and
    // sends completePlan to the focused-window fallback.
    const bool wellFormed = list && std::all_of(list->begin(), list->end(), [](const QVariant& entry) {
                                return entry.typeId() == QMetaType::QVariantMap;
                            });
    if (wellFormed) {
        std::vector<QRectF> above;
        for (const QVariant& item : *list) {
            const QVariantMap entry = item.toMap();
            const auto bounds = eligibleBounds(entry, ownPID);
            if (!bounds) continue;
            // Dereferencing is sound here because eligibleBounds has already required a readable
            // 32-bit owner.
            const std::int32_t owner = *int32Value(entry.value(WindowInfoKey::ownerPID));
            // Every listed window covers the ones behind it, kept or not.
            const double covered = occlusionRatio(rectangle(*bounds), above);
            // The rectangle is added before the mode and limit checks, so a skipped window still
            // hides the windows behind it.
            above.push_back(rectangle(*bounds));
            // In Off mode only windows of the target process pass; with no target process every
            // window is skipped and counted.
            if (mode == ScreenContextMode::off && !(targetPID && *targetPID == owner)) {
                ++offCount;
                continue;
            }
            // Windows past the cap are counted rather than recorded; duplicates dropped later do
            // not use up the cap.
            if (kept.size() >= std::size_t(kWindowLimit)) {
                ++limitCount;
                continue;
            }
            // The z order is the record's future index in kept, which its lookup later uses to
            // find it; more than 0.75 coverage means more than 108 of the 144 sample points are
            // covered.
            auto record = windowRecord(entry, std::int64_t(kept.size()), targetPID, ownPID, covered > 0.75, mode,
                                       excluded, state);
            // A duplicate entry yields no record and queues no lookup.
            if (!record) continue;
            // Counts only other-app windows whose text is left out by Titles only; windows already
            // withheld for privacy are not counted again.
            if (mode == ScreenContextMode::titlesOnly && targetPID && record->processIdentifier != *targetPID
                && !record->contentWithheld)
                ++titlesOnlyCount;
            kept.push_back(std::move(*record));
        }
    }

    using Kind = CaptureLimitation::Kind;
    // Each note is raised only when its count is above zero, so a plan that skipped nothing adds
    // no notes.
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
    // No kept window leaves the draft without a context, which completePlan takes as the signal to
    // fall back.
    if (kept.empty()) return draft;
    VisibleScreenContext context;
    // The target fields come from the resolved process and the active application, even when no
    // kept window belongs to that process.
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
    // Without a listed window the plan describes only the target's focused window, and no texts
    // are queued for the later walk.
    if (!draft.context) return {focusedWindowContext(draft.targetPID, draft.active, draft.excluded), {}};
    // An application that did not answer once in this plan is not asked again: its further
    // windows are described from the window list alone instead of costing the time-out again.
    std::set<std::int32_t> unanswered;
    // One answer cache serves every lookup in this plan.
    WindowAnswers answers(*this);
    std::vector<PendingText> texts;
    // Lookups run in list order, front window first, so an application that fails to answer early
    // is skipped for its windows further back.
    for (const PendingLookup& pending : draft.lookups)
        lookUpWindow(draft.context->windows[pending.index], pending, unanswered, answers, texts);
    // The target is marked only after every lookup, because the choice depends on the focus flags
    // that the lookups set.
    draft.context->windows = markTargetWindow(std::move(draft.context->windows), draft.targetPID);
    return {std::move(draft.context), std::move(texts)};
}

void ScreenContextExtractor::lookUpWindow(VisibleWindowContext& record, const PendingLookup& pending,
                                          std::set<std::int32_t>& unanswered, WindowAnswers& answers,
                                          std::vector<PendingText>& texts) const
{
    std::optional<AXElement> element;
    // An owner already marked unanswered is not asked again, so its window stays without an
    // element.
    if (!unanswered.count(pending.owner)) {
        Lookup lookup = lookUpAXWindow(pending.owner, pending.windowName, answers);
        if (lookup.unanswered) unanswered.insert(pending.owner);
        element = std::move(lookup.element);
    }
    // The accessibility title is used only when the window list gave no usable name, and a blank
    // answer is ignored.
    if (!record.windowTitle && element) {
        if (auto title = answers.title(*element); title && !text::trimmed(*title).isEmpty())
            record.windowTitle = text::trimmed(*title);
    }

    // The texts are walked once every record is looked up (readWindowTexts), under one deadline.
    bool focused = false;
    // The target window's text uses the larger target budget and is never flagged as occluded,
    // since it is the window being worked in.
    if (pending.isTarget) {
        focused = element && matchesFocusedWindow(pending.owner, element, record.windowTitle, answers);
        if (element) {
            texts.push_back({pending.index, *element, kTargetBudget, false});
            // The page address comes from the url attribute, falling back to the document
            // attribute when that gives none.
            record.url = pageAddress(axStringOrURLAttribute(AXAttribute::url, *element));
            if (!record.url) record.url = pageAddress(axStringOrURLAttribute(AXAttribute::document, *element));
        }
    } else if (pending.textAllowed) {
        // Other windows are walked only where text is allowed; an occluded window without an
        // element still gets the mostly-occluded marker in place of text.
        if (element) texts.push_back({pending.index, *element, kOtherBudget, pending.occluded});
        else if (pending.occluded) record.textSnippet = kMostlyOccludedMarker.toString();
    }
    // This target flag is provisional: markTargetWindow reassigns it across all windows
    // afterwards.
    record.isTargetWindow = pending.isTarget && focused;
    record.isFocusedWindow = focused;
}

std::optional<VisibleWindowContext> ScreenContextExtractor::windowRecord(const QVariantMap& entry, std::int64_t zOrder,
                                                                         std::optional<std::int32_t> targetPID,
                                                                         std::int32_t ownPID, bool occluded,
                                                                         ScreenContextMode mode,
                                                                         const QStringList& excluded,
                                                                         PlanState& state) const
{
    // Re-runs the eligibility tests, which makes the owner dereference below sound when called on
    // its own.
    const auto bounds = eligibleBounds(entry, ownPID);
    if (!bounds) return std::nullopt;
    const std::int32_t owner = *int32Value(entry.value(WindowInfoKey::ownerPID));
    const std::optional<QString> ownerName = stringValue(entry.value(WindowInfoKey::ownerName));
    const std::optional<QString> windowName = stringValue(entry.value(WindowInfoKey::name));
    std::optional<std::uint32_t> number;
    // The window number is kept only if it fits in 32 unsigned bits; otherwise the record has no
    // window ID.
    if (const auto n = intValue(entry.value(WindowInfoKey::number)); n && *n >= 0 && *n <= std::numeric_limits<std::uint32_t>::max())
        number = std::uint32_t(*n);

    // A missing name and an empty name give the same key, so such windows with the same owner and
    // bounds are treated as one.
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
    // The entry's own identifier and name win over those of the process, and the window list's
    // owner name is the last resort for the name.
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
    // Either identifier being excluded or sensitive withholds the window, so a document window
    // cannot escape by naming a different application.
    const bool userExcluded = excludedByUser(bundle) || excludedByUser(processBundle);
    if (userExcluded || sensitive(bundle) || sensitive(processBundle)) {
        record.contentWithheld = true;
        // Each withheld window adds its own note, naming the app or a generic phrase when no name
        // is known.
        const QString name = appName.value_or(QStringLiteral("a sensitive app"));
        const CaptureLimitation withheld = PrivacyPolicy::withheldNote(name, userExcluded);
        note(withheld.kind, withheld.detail);
        // A withheld record stays in the list for its position and app, but gets no title, no
        // lookup and therefore no text.
        return record;
    }

    // The window's name is its title; only a nameless window asks its accessibility title (lookUpWindow).
    if (windowName && !text::trimmed(*windowName).isEmpty()) record.windowTitle = text::trimmed(*windowName);
    // Text is allowed in Full mode or for the target; in Titles only, other windows are still
    // looked up, but only for a title.
    state.lookups.push_back({std::size_t(zOrder), owner, windowName, isTarget, mode == ScreenContextMode::full || isTarget,
                             occluded});
    return record;
}

double ScreenContextExtractor::occlusionRatio(const QRectF& window, const std::vector<QRectF>& above)
{
    // With nothing above, or a window of no positive area, the ratio is zero.
    if (above.empty() || !(window.width() > 0) || !(window.height() > 0)) return 0;
    // Half-open containment, as the window server's rectangles have it.
    const auto contains = [](const QRectF& r, double x, double y) {
        // A rectangle of no area covers nothing, and points on its right or bottom edge count as
        // outside.
        return r.width() > 0 && r.height() > 0 && x >= r.left() && x < r.left() + r.width() && y >= r.top()
            && y < r.top() + r.height();
    };
    int covered = 0;
    // Samples the centres of a 12 by 12 grid; a window at x 0 that is 120 wide is tested at x 5,
    // 15 and so on up to 115.
    for (int row = 0; row < 12; ++row) {
        for (int column = 0; column < 12; ++column) {
            const double x = window.left() + (column + 0.5) * window.width() / 12;
            const double y = window.top() + (row + 0.5) * window.height() / 12;
            // A sample counts once no matter how many windows above cover it.
            if (std::any_of(above.begin(), above.end(), [&](const QRectF& r) { return contains(r, x, y); })) ++covered;
        }
    }
    // For example, a window above covering the left half hides columns 0 to 5 in every row, giving
    // 72 of 144, or 0.5.
    return covered / 144.0;
}

std::vector<VisibleWindowContext> ScreenContextExtractor::markTargetWindow(std::vector<VisibleWindowContext> windows,
                                                                           std::optional<std::int32_t> targetPID)
{
    // With no target the flags from lookUpWindow are left as they are.
    if (!targetPID) return windows;
    // The target process's focused window is chosen first; failing that, its frontmost listed
    // window.
    auto chosen = std::find_if(windows.begin(), windows.end(), [&](const VisibleWindowContext& w) {
        return w.processIdentifier == *targetPID && w.isFocusedWindow;
    });
    if (chosen == windows.end())
        chosen = std::find_if(windows.begin(), windows.end(),
                              [&](const VisibleWindowContext& w) { return w.processIdentifier == *targetPID; });
    // If the target process has no kept window, the flags set during the lookups stand.
    if (chosen == windows.end()) return windows;
    const auto chosenIndex = chosen - windows.begin();
    for (std::size_t i = 0; i < windows.size(); ++i) {
        auto& w = windows[i];
        // Afterwards exactly one window carries the target flag.
        w.isTargetWindow = std::ptrdiff_t(i) == chosenIndex;
        // Focus is cleared on every other process's windows, while the target process's windows
        // keep theirs.
        if (w.processIdentifier != *targetPID) w.isFocusedWindow = false;
    }
    return windows;
}

std::optional<VisibleScreenContext> ScreenContextExtractor::focusedWindowContext(
    std::optional<std::int32_t> targetPID, const std::optional<ActiveApplicationContext>& active,
    const QStringList& excluded) const
{
    // The fallback needs a target process; without one there is no context at all.
    if (!targetPID) return std::nullopt;
    if (deps_.prepareApplication) deps_.prepareApplication(*targetPID);
    const AXElement application = applicationElement(*targetPID);
    // The focused window is preferred; otherwise the first entry of the application's window list
    // is used.
    std::optional<AXElement> window = deps_.accessibility->attribute(application, AXAttribute::focusedWindow).element();
    if (!window) {
        if (auto windows = deps_.accessibility->attribute(application, AXAttribute::windows).elements(); windows && !windows->empty())
            window = windows->front();
    }
    if (!window) return std::nullopt;
    const auto running = deps_.workspace->runningApplication(*targetPID);
    // The active application's identifier and name are preferred over those of the running
    // process.
    const std::optional<QString> bundle =
        active && active->bundleIdentifier ? active->bundleIdentifier : (running ? running->bundleIdentifier : std::nullopt);
    const std::optional<QString> executable = running ? running->executableName : std::nullopt;
    // Unlike the list path, a sensitive or excluded target yields no context and no note.
    if (PrivacyPolicy::isSensitiveApplication(bundle, executable)
        || PrivacyPolicy::isUserExcludedApplication(bundle, executable, excluded))
        return std::nullopt;
    const std::optional<QString> name =
        active && active->appName ? active->appName : (running ? running->localizedName : std::nullopt);

    VisibleWindowContext record;
    record.appName = name;
    record.bundleIdentifier = bundle;
    record.processIdentifier = *targetPID;
    // The title is taken as reported, without trimming or a blank check.
    record.windowTitle = deps_.accessibility->attribute(*window, AXAttribute::title).string();
    record.url = pageAddress(axStringOrURLAttribute(AXAttribute::url, *window));
    if (!record.url) record.url = pageAddress(axStringOrURLAttribute(AXAttribute::document, *window));
    record.zOrder = 0;
    record.isTargetWindow = true;
    record.isFocusedWindow = true;
    // The text is read here directly with the target budget, rather than being queued for
    // readWindowTexts.
    record.textSnippet = windowText(*window, kTargetBudget);

    VisibleScreenContext context;
    context.targetProcessIdentifier = targetPID;
    context.targetBundleIdentifier = bundle;
    context.activeApplicationName = name;
    context.windows = {std::move(record)};
    return context;
}

} // namespace lq
