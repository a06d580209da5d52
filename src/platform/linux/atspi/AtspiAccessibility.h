#pragma once
// Other applications' accessibility trees over AT-SPI 2, in the accessibility interface's own
// terms: AT-SPI roles become "AXRole"/"AXSubrole" names, code point offsets become UTF-16 ranges,
// extents are read in screen coordinates (the window-server space of the interface).
//
// The AT-SPI protocol is spoken directly over D-Bus (GDBus) on the accessibility bus. A read runs
// on the caller's thread (never the main thread) as synchronous GDBus calls: GDBus does its I/O on
// its own thread and waits for each reply on a private context of the calling thread, so no event
// loop of this process (Qt's on the main thread included) ever reads or dispatches AT-SPI traffic.
// Reads of different applications never queue behind each other: a hung application costs only
// the reads sent to it, each bounded by its messaging time-out (counted over the whole read,
// whatever number of messages it takes). Once it has let a message time out, one message at a
// time probes it until it answers again and its other reads fail at once, so it never holds more
// than one of the callers' threads. Nothing is left running once a read's caller has its answer
// or its time-out. The element table is shared by every thread under one lock; it is bounded
// (AtspiElementTable): elements of applications that ended, and the least recently used beyond
// its capacity, are released and then read as gone.

#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiElementTable.h"
#include "platform/linux/atspi/FrontWindowMatch.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lq {

class AtspiAccessibility final : public Accessibility {
public:
    /// `switchedOnProbe` tells whether accessibility is switched on for the session (org.a11y.Status
    /// IsEnabled); none counts it as on. `frontWindow` tells the window system's front window: of
    /// an application's several windows, the one it names is the focused one (none: the one the
    /// application marks active).
    explicit AtspiAccessibility(std::size_t elementCapacity = AtspiElementTable::kDefaultCapacity,
                                std::function<bool()> switchedOnProbe = {}, FrontWindowProbe frontWindow = {});
    ~AtspiAccessibility() override;

    /// True when the accessibility bus of the session answers and accessibility is switched on
    /// for the session (applications started while it is off stay off the bus): AT-SPI has no
    /// per-process trust. Reads need only the bus.
    bool isProcessTrusted() const override;
    bool isProcessTrustedWithOptions(bool prompt) override;
    AXElement systemWideElement() override;
    AXElement applicationElement(std::int32_t processIdentifier) override;
    AXResult attribute(const AXElement& element, QStringView name) override;
    AXResult parameterizedAttribute(const AXElement& element, QStringView name, const AXValue& parameter) override;
    AXError setAttribute(const AXElement& element, QStringView name, const AXValue& value) override;
    AXError setMessagingTimeout(const AXElement& element, double seconds) override;
    std::optional<std::int32_t> processIdentifier(const AXElement& element) override;
    /// The subtree's messages sent together, answered on a context of the calling thread's own.
    AXTreeSnapshot readTree(const AXElement& root, const AXTreeRequest& request, double timeoutSeconds) override;

    /// How many elements the handle table holds now.
    std::size_t elementTableSize() const;

    class Bus;

private:
    static constexpr auto kSwitchCheckInterval = std::chrono::seconds(2);

    double timeoutFor(const AXElement& element) const;
    bool switchedOn() const;

    std::unique_ptr<Bus> bus_;
    std::atomic<double> processWideTimeout_{0};
    std::function<bool()> switchedOnProbe_;
    mutable std::mutex switchLock_;
    mutable std::optional<std::chrono::steady_clock::time_point> switchCheckedAt_;
    mutable bool switchOn_ = false;
};

} // namespace lq
