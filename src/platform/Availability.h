#pragma once
// Whether a facility exists on this desktop at all, and if not, why. A facility that can be
// missing (keyboard monitoring without X11, a tray on a desktop without one, a microphone on an
// audio server without inputs) answers this one query; its callers ask it instead of reading
// "not here" from a null pointer, an empty result or a flag of their own. A value; any thread.

#include <QString>

#include <utility>

namespace lq {

struct Availability {
    bool available = true;
    /// Why the facility is missing, a sentence fit for a log line; empty when it is available.
    QString reason{};

    static Availability here() { return {}; }
    static Availability missing(QString reason) { return {false, std::move(reason)}; }
    explicit operator bool() const { return available; }
};

} // namespace lq
