#pragma once
// The single instance on the simulated desktop: launches that share one SimInstanceRegistry (the
// user's session) find each other there. The first claim makes its instance the running one until
// it is destroyed; a later claim hands its arguments over at once. Tests can make the facility
// unavailable.

#include "platform/SingleInstance.h"

namespace lq {

class SimSingleInstance;

/// The user's session as the simulated launches see it.
struct SimInstanceRegistry {
    SimSingleInstance* running = nullptr;
    /// When set, every claim is unavailable with this reason.
    QString unavailableReason;
};

class SimSingleInstance final : public SingleInstance {
public:
    explicit SimSingleInstance(SimInstanceRegistry& registry) : registry_(registry) {}
    ~SimSingleInstance() override;
    SimSingleInstance(const SimSingleInstance&) = delete;
    SimSingleInstance& operator=(const SimSingleInstance&) = delete;

    Claim claim(const QStringList& arguments) override;
    QString failureReason() const override { return failureReason_; }

private:
    SimInstanceRegistry& registry_;
    QString failureReason_;
};

} // namespace lq
