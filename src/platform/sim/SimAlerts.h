#pragma once
// Alerts of the simulated desktop: every alert is recorded and answered at once from a script.
// Scripted answers are used in order, one per alert; an alert without a scripted answer gets
// the first (default) button, as if the user pressed Return.

#include "platform/Alerts.h"

#include <QString>

#include <deque>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace lq {

struct AlertRecord {
    AlertRequest request;
    /// The button chosen for it.
    int answer = 0;
};

class SimAlerts final : public Alerts {
public:
    int runModal(const AlertRequest& request) override;

    /// The next alert is answered with the button titled `buttonTitle`. A title that the alert
    /// does not show is a script error: it is logged and the first button is chosen.
    void answerNext(const QString& buttonTitle);
    /// The next alert is answered with the button at `index` (out of range: logged, first button).
    void answerNextWithIndex(int index);

    /// Every alert shown so far, oldest first.
    std::vector<AlertRecord> shown() const;
    /// The last alert shown, if any.
    std::optional<AlertRecord> last() const;
    /// Scripted answers not yet used.
    std::size_t pendingAnswers() const;
    void clear();

private:
    using Answer = std::variant<int, QString>;

    mutable std::mutex mutex_;
    std::deque<Answer> script_;
    std::vector<AlertRecord> shown_;
};

} // namespace lq
