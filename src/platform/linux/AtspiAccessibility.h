#pragma once
// Other applications' accessibility trees over AT-SPI 2 (libatspi), in the accessibility
// interface's own terms: AT-SPI roles become "AXRole"/"AXSubrole" names, code point offsets become
// UTF-16 ranges, extents are read in screen coordinates (the window-server space of the interface).
//
// libatspi is not thread-safe, so every AT-SPI message goes through one worker thread that owns
// the library and its D-Bus connection. A caller blocks until its message is answered or its
// messaging time-out passes; a hung application then costs the caller at most that time-out,
// and the worker at most the same (libatspi's D-Bus calls carry the time-out).

#include "platform/Accessibility.h"

#include <atomic>
#include <memory>

namespace lq {

class AtspiAccessibility final : public Accessibility {
public:
    AtspiAccessibility();
    ~AtspiAccessibility() override;

    /// True when the accessibility bus of the session answers: AT-SPI has no per-process trust.
    bool isProcessTrusted() const override;
    bool isProcessTrustedWithOptions(bool prompt) override;
    AXElement systemWideElement() override;
    AXElement applicationElement(std::int32_t processIdentifier) override;
    AXResult attribute(const AXElement& element, QStringView name) override;
    AXResult parameterizedAttribute(const AXElement& element, QStringView name, const AXValue& parameter) override;
    AXError setAttribute(const AXElement& element, QStringView name, const AXValue& value) override;
    AXError setMessagingTimeout(const AXElement& element, double seconds) override;
    std::optional<std::int32_t> processIdentifier(const AXElement& element) override;

    class Worker;

private:
    double timeoutFor(const AXElement& element) const;
    AXResult send(const AXElement& element, std::function<AXResult(Worker&, double timeout)> message);

    std::unique_ptr<Worker> worker_;
    std::atomic<double> processWideTimeout_{0};
};

} // namespace lq
