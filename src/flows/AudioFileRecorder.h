#pragma once
// The file recorder: the default microphone at 16 kHz mono, encoded on the capture thread into
// an AAC file (AacFileWriter), with a level meter over the last 0.1 s. The file is complete when
// `stop` returns.

#include "base/Clock.h"
#include "platform/AudioInput.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace lq {

class AacFileWriter;

class AudioFileRecorder {
public:
    static constexpr Duration kMeterWindow{0.1};
    /// What the meter reads before any sound arrived, as the platform's recorder does.
    static constexpr float kSilencePower = -160.0f;
    /// The failure of `create` when the desktop offers no input to record from.
    static inline const QString kNoInputDevice = QStringLiteral("No audio input device is available");

    /// Creates the file exclusively and opens the default input at 16 kHz mono; the failure's
    /// description when either fails (no file is left behind then).
    static std::variant<std::unique_ptr<AudioFileRecorder>, QString> create(AudioInput& input, const QString& path);
    ~AudioFileRecorder();

    /// Starts capture; the failure's description when the input does not start.
    std::optional<QString> record();
    /// Stops capture and completes the file; the failure's description when the file could not
    /// be written in full. Only the first call does anything.
    std::optional<QString> stop();

    /// The average power of the last 0.1 s in dBFS (RMS); -inf for digital silence.
    float averagePower() const;

    const QString& path() const { return path_; }
    /// Capture stopped by itself (device lost), or the file cannot be written (a full disk): any
    /// thread, once per cause.
    std::function<void(QString description)> onFailure;

private:
    AudioFileRecorder() = default;
    void capture(const AudioBuffer& buffer);

    QString path_;
    std::unique_ptr<AudioInputStream> stream_;
    mutable std::mutex mutex_; // the writer and the meter, shared with the capture thread
    std::unique_ptr<AacFileWriter> writer_;
    std::vector<float> meter_;
    std::size_t meterNext_ = 0;
    std::size_t meterFilled_ = 0;
    bool stopped_ = false;
    bool writeFailed_ = false;
};

} // namespace lq
