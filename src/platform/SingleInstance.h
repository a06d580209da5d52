#pragma once
// One running application per user: the first launch claims the instance; a later launch hands
// its arguments over to the running one (which treats them as a reopen) and exits. Main thread
// only.

#include <QString>
#include <QStringList>

#include <functional>

namespace lq {

class SingleInstance {
public:
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    enum class Claim {
        /// This process is the running instance; `onHandover` reports later launches.
        primary,
        /// Another instance runs and has been handed this launch's arguments: exit.
        handedOver,
        /// Neither could be established (e.g. an unsafe runtime directory); `failureReason` says
        /// why. The caller runs on without the facility.
        unavailable,
    };

    virtual ~SingleInstance() = default;

    virtual Claim claim(const QStringList& arguments) = 0;
    /// Why the last claim was unavailable, fit for a log line.
    virtual QString failureReason() const = 0;

    /// Called on the running instance, on the main thread, with each later launch's arguments.
    std::function<void(const QStringList& arguments)> onHandover;

protected:
    SingleInstance() = default;
};

} // namespace lq
