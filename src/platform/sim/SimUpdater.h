#pragma once
// The updater of the simulated desktop: it finds no updates and records what it was asked.

#include "platform/Updater.h"

#include <atomic>

namespace lq {

class SimUpdater final : public Updater {
public:
    void start() override { ++startCount_; }
    void checkForUpdates() override { ++checkCount_; }

    int checkCount() const { return checkCount_; }
    bool isStarted() const { return startCount_ > 0; }

private:
    std::atomic<int> startCount_{0};
    std::atomic<int> checkCount_{0};
};

} // namespace lq
