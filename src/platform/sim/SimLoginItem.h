#pragma once
// The login item of the simulated desktop: a status that registering and unregistering change,
// with scripted refusals. A scripted failure answers the next request with an error and leaves
// the status as the script says (unchanged unless given), so tests can model both a refusal and
// an error report that still took effect.

#include "platform/LoginItem.h"

#include <deque>
#include <mutex>
#include <optional>

namespace lq {

class SimLoginItem final : public LoginItem {
public:
    explicit SimLoginItem(LoginItemStatus initial = LoginItemStatus::NotRegistered);

    LoginItemStatus status() const override;
    /// Success: the status becomes Enabled.
    LoginItemResult registerItem() override;
    /// Success: the status becomes NotRegistered.
    LoginItemResult unregisterItem() override;

    /// The status as if the user changed it in the system's settings.
    void setStatus(LoginItemStatus status);
    /// The next registerItem fails with `description`; the status becomes `statusAfter` if given.
    void failNextRegister(QString description, std::optional<LoginItemStatus> statusAfter = std::nullopt);
    /// The next unregisterItem fails with `description`; the status becomes `statusAfter` if given.
    void failNextUnregister(QString description, std::optional<LoginItemStatus> statusAfter = std::nullopt);

    int registerCount() const;
    int unregisterCount() const;

private:
    struct Failure {
        QString description;
        std::optional<LoginItemStatus> statusAfter;
    };

    LoginItemResult apply(std::deque<Failure>& failures, int& count, LoginItemStatus onSuccess);

    mutable std::mutex mutex_;
    LoginItemStatus status_;
    std::deque<Failure> registerFailures_;
    std::deque<Failure> unregisterFailures_;
    int registerCount_ = 0;
    int unregisterCount_ = 0;
};

} // namespace lq
