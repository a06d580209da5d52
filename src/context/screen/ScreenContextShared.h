#pragma once
// What the extractor's parts share: its log, its small text helpers and the answers cache of one
// plan. Private to context/screen.

#include "base/Clock.h"
#include "base/Log.h"
#include "context/screen/ScreenContextExtractor.h"
#include "platform/AccessibilityNames.h"

#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace lq {

namespace screen_context {

// At debug level each extraction logs its steps, timed from its start, and each picture its
// capture and recognition: where a press's screen context spends its time.
const Logger& screenLog();
long long msSince(const Clock& clock, Instant start);
/// The first `maximum` characters followed by "...", when longer.
QString capped(const QString& text, qsizetype maximum);
QString plural(qsizetype n, const char* one, const char* many);

} // namespace screen_context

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

// Shared by a pass and its extraction: the skips told before the pass began are applied as it
// begins, those told later by the pass's own hook.
class ScreenContextExtractor::RecognitionSkips {
public:
    void tell(const std::set<int>& indices)
    {
        std::function<void(const std::set<int>&)> hook;
        {
            std::lock_guard lock(mutex_);
            told_.insert(indices.begin(), indices.end());
            hook = hook_;
        }
        if (hook) hook(indices);
    }
    /// The skips told so far; `hook` hears of those told from now on.
    std::set<int> attach(std::function<void(const std::set<int>&)> hook)
    {
        std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
        return told_;
    }

private:
    std::mutex mutex_;
    std::set<int> told_;
    std::function<void(const std::set<int>&)> hook_;
};

} // namespace lq
