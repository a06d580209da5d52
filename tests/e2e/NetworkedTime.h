#pragma once
// Virtual time for tests whose application talks to the development backend over real sockets.

#include "base/ManualScheduler.h"
#include "net/HttpTransport.h"

#include <chrono>
#include <functional>
#include <thread>

namespace lq::e2e {

/// Runs until `done`: what is due now and the backend's answers (real time, 20 ms at a go), then
/// virtual time 0.05 s on; at most `maxVirtual` of virtual time.
inline bool runUntilWithNetwork(ManualScheduler& scheduler, const std::function<bool()>& done, Duration maxVirtual)
{
    const Instant end = scheduler.now() + maxVirtual;
    while (scheduler.now() < end) {
        const auto realStep = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        while (std::chrono::steady_clock::now() < realStep) {
            scheduler.runUntilIdle();
            if (done()) return true;
            std::this_thread::yield();
        }
        scheduler.advance(Duration(0.05));
    }
    return done();
}

/// Lets every transfer of `transport` be answered and then delivers the answers: a transfer counts
/// as ended once its answer is handed over, while the coroutine awaiting it resumes on a later
/// turn, so ending the application in between would leave that coroutine behind.
inline bool settleTransfers(ManualScheduler& scheduler, const HttpTransport& transport)
{
    const bool settled = runUntilWithNetwork(
        scheduler, [&] { return transport.transfersEnded() == transport.transfersStarted(); }, Duration(10));
    scheduler.runUntilIdle();
    return settled;
}

} // namespace lq::e2e
