#pragma once
// The microphone: the default audio input opened at a requested format (or at the device's own),
// delivering float PCM in buffers of 1024 frames on a capture thread of its own. A stream reports
// a failure after it started and a change of the default device or its configuration; it does
// not restart itself.

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lq {

struct AudioFormat {
    double sampleRate = 0;
    int channelCount = 0;
    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

/// One buffer of float samples, one vector per channel (planar). `channels` is empty when the
/// buffer carries no float data.
struct AudioBuffer {
    std::vector<std::vector<float>> channels;
    int frameLength = 0;
    double sampleRate = 0;
};

class AudioInputStream {
public:
    static constexpr int kFramesPerBuffer = 1024;

    AudioInputStream(const AudioInputStream&) = delete;
    AudioInputStream& operator=(const AudioInputStream&) = delete;
    virtual ~AudioInputStream() = default;

    /// What the stream delivers; a zero rate or channel count when there is no usable input.
    virtual AudioFormat format() const = 0;

    /// Starts capture; `onBuffer` runs on the capture thread for every buffer until `stop`.
    /// Returns the failure's description when capture cannot start.
    virtual std::optional<QString> start(std::function<void(const AudioBuffer&)> onBuffer) = 0;
    /// Stops capture, first handing over what the input still holds (the last buffer may be
    /// shorter than kFramesPerBuffer); once it returns no further buffer is delivered. Idempotent.
    virtual void stop() = 0;

    /// The platform's voice processing (echo cancellation, noise suppression) on the input.
    /// Returns the failure's description when it cannot be switched.
    virtual std::optional<QString> setVoiceProcessingEnabled(bool enabled) = 0;
    virtual bool isVoiceProcessingEnabled() const = 0;

    /// Capture stopped by itself after a successful start (device lost, server gone); main thread.
    std::function<void(QString description)> onFailure;
    /// The default input device or its configuration changed; the stream's format may no
    /// longer hold. Main thread.
    std::function<void()> onConfigurationChange;

protected:
    AudioInputStream() = default;
};

class AudioInput {
public:
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;
    virtual ~AudioInput() = default;
    /// Opens (without starting) the default input, at `format` or, when none, at the device's
    /// own rate and channel count. Never null: a missing device gives a stream whose format is
    /// zero and whose start fails. Main thread.
    virtual std::unique_ptr<AudioInputStream> openDefaultInput(std::optional<AudioFormat> format) = 0;

protected:
    AudioInput() = default;
};

} // namespace lq
