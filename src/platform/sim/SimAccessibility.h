#pragma once
// The accessibility interface of the simulated applications. Each message costs the target's
// latency in virtual time; a hung target (or one slower than the time-out) costs the messaging
// time-out in force (the element's own, else the process-wide one, else the platform's 6 s) and
// fails with cannotComplete. Without accessibility trust every message fails with apiDisabled.
// A message that costs time blocks its thread through Scheduler::blockUntil, so it must come from
// a worker thread, as capture code sends them; free messages may come from any thread.

#include "base/Clock.h"
#include "platform/Accessibility.h"

#include <atomic>

namespace lq {

class SimDesktop;

class SimAccessibility final : public Accessibility {
public:
    explicit SimAccessibility(SimDesktop& desktop);

    bool isProcessTrusted() const override;
    bool isProcessTrustedWithOptions(bool prompt) override;
    AXElement systemWideElement() override;
    AXElement applicationElement(std::int32_t processIdentifier) override;
    AXResult attribute(const AXElement& element, QStringView name) override;
    AXResult parameterizedAttribute(const AXElement& element, QStringView name, const AXValue& parameter) override;
    AXError setAttribute(const AXElement& element, QStringView name, const AXValue& value) override;
    AXError setMessagingTimeout(const AXElement& element, double seconds) override;
    std::optional<std::int32_t> processIdentifier(const AXElement& element) override;

    /// The time-out set on the system-wide element (0: none).
    double processWideMessagingTimeout() const { return processWideTimeout_.load(); }
    /// Messages sent to applications from the main thread, whatever they cost.
    int mainThreadCallCount() const { return mainThreadCalls_.load(); }

private:
    struct Outcome {
        AXResult result;
        bool quit = false;
    };
    template<typename Evaluate>
    AXResult message(const AXElement& element, QStringView name, Evaluate evaluate);
    AXResult readSystemWide(QStringView name);
    Duration timeoutFor(const AXElement& element) const;

    SimDesktop& desktop_;
    std::atomic<double> processWideTimeout_{0};
    std::atomic<int> mainThreadCalls_{0};
};

} // namespace lq
