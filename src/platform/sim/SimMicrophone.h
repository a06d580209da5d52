#pragma once
// The simulated microphone: a default input device that "hears" a PCM source (samples at their
// own rate, or a generator of time) and delivers it in virtual time at whatever rate a stream
// asks for, 1024 frames per buffer on a capture thread of its own. Scriptable: no device, a
// start that fails, voice processing refused, the device lost while streams run, a change of
// the device's configuration.

#include "platform/AudioInput.h"

#include "base/Scheduler.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lq {

class SerialLane;

class SimMicrophone final : public AudioInput {
public:
    explicit SimMicrophone(Scheduler& scheduler);
    ~SimMicrophone() override;

    std::unique_ptr<AudioInputStream> openDefaultInput(std::optional<AudioFormat> format) override;

    // --- Scripting --------------------------------------------------------------------------
    /// What the microphone hears: mono samples at `rate`, then silence. Silence by default.
    void setSource(std::vector<float> samples, double rate);
    /// What the microphone hears at each moment (seconds from the start of a stream).
    void setGenerator(std::function<float(double seconds)> generator);
    /// The device's own format (48 kHz mono by default).
    void setDeviceFormat(AudioFormat format);
    /// No input device at all: streams have a zero format and do not start.
    void setNoDevice(bool none);
    /// Starting a stream fails with this description (none: starts succeed).
    void setStartFailure(std::optional<QString> description);
    /// The next `count` starts of streams at the device's own format fail with `description`
    /// (streams opened at a requested format are not affected).
    void failNextNativeStarts(int count, QString description);
    /// Voice processing is refused with this description (none: it can be switched).
    void setVoiceProcessingRefusal(std::optional<QString> description);
    /// The device goes away: every running stream stops and reports `description`.
    void loseDevice(QString description);
    /// The device's configuration changes (e.g. a new default device at `format`): every open
    /// stream is told.
    void changeConfiguration(AudioFormat format);

    /// Streams opened so far, and those open now.
    int openedStreamCount() const;
    int runningStreamCount() const;

private:
    class Stream;
    struct State;
    Scheduler& scheduler_;
    std::shared_ptr<State> state_;
};

} // namespace lq
