/*
 * Answers simulated modal alerts from a queue of scripted answers, each either a button index or a
 * button title, used one per alert under a mutex. runModal resolves the front answer against the
 * alert's effective buttons. An answer that does not resolve is logged and gives button 0. Every
 * request is recorded with the button chosen, for later inspection through shown and last.
 */
#include "platform/sim/SimAlerts.h"

#include "base/ComponentLog.h"
#include "base/Log.h"

namespace lq {

namespace {

constexpr auto simAlertsLog = &componentLog<"SimAlerts">;

// Maps a scripted answer to a button index. For example, the title "Cancel" with buttons {OK,
// Cancel} gives 1, and index 5 with two buttons is logged and gives 0.
int resolve(const std::variant<int, QString>& answer, const QStringList& buttons, const QString& message)
{
    if (const int* index = std::get_if<int>(&answer)) {
        if (*index >= 0 && *index < buttons.size()) return *index;
        simAlertsLog().error(QStringLiteral("Scripted answer %1 is out of range for alert \"%2\"").arg(*index).arg(message));
        return 0;
    }
    const QString& title = std::get<QString>(answer);
    const int index = int(buttons.indexOf(title));
    if (index >= 0) return index;
    simAlertsLog().error(QStringLiteral("Scripted answer \"%1\" is not a button of alert \"%2\"").arg(title, message));
    return 0;
}

} // namespace

int SimAlerts::runModal(const AlertRequest& request)
{
    std::lock_guard lock(mutex_);
    // With an empty script the alert gets 0, the default button.
    int answer = 0;
    if (!script_.empty()) {
        // The script entry is used up even when it fails to resolve, so later entries stay paired
        // with later alerts.
        answer = resolve(script_.front(), effectiveAlertButtons(request), request.message);
        script_.pop_front();
    }
    shown_.push_back({request, answer});
    return answer;
}

void SimAlerts::answerNext(const QString& buttonTitle)
{
    std::lock_guard lock(mutex_);
    script_.emplace_back(buttonTitle);
}

void SimAlerts::answerNextWithIndex(int index)
{
    std::lock_guard lock(mutex_);
    script_.emplace_back(index);
}

std::vector<AlertRecord> SimAlerts::shown() const
{
    std::lock_guard lock(mutex_);
    return shown_;
}

std::optional<AlertRecord> SimAlerts::last() const
{
    std::lock_guard lock(mutex_);
    if (shown_.empty()) return std::nullopt;
    return shown_.back();
}

std::size_t SimAlerts::pendingAnswers() const
{
    std::lock_guard lock(mutex_);
    return script_.size();
}

void SimAlerts::clear()
{
    std::lock_guard lock(mutex_);
    script_.clear();
    shown_.clear();
}

} // namespace lq
