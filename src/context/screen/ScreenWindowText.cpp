// The screen context's window text: a window's accessibility element found by its title, and
// its texts walked within the pass's deadline.

#include "context/screen/ScreenContextExtractor.h"

#include "context/screen/ScreenContextShared.h"
#include "base/Scheduler.h"
#include "base/Text.h"
#include "platform/AccessibilityNames.h"

#include <QSet>

#include <algorithm>
#include <chrono>
#include <functional>

namespace lq {

using namespace screen_context;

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

} // namespace lq
