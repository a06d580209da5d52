/*
 * Captures the default audio input through Qt Multimedia. `openDefaultInput` chooses the device
 * and a sample format. `QtAudioInputStream` runs a `Capture` object on a thread of its own and
 * calls its start and stop as blocking queued invocations. `Capture` reads the source's bytes on
 * each readyRead, converts them to float samples per channel and hands out 1024-frame buffers on
 * the capture thread. Source errors and device changes seen on the stream's own thread reach the
 * caller as `onFailure` or `onConfigurationChange`.
 */
#include "platform/linux/qt/QtAudioInput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace lq {

namespace {

QString describe(QAudio::Error error)
{
    switch (error) {
    case QAudio::NoError: return QStringLiteral("No error");
    case QAudio::OpenError: return QStringLiteral("The audio input could not be opened");
    case QAudio::IOError: return QStringLiteral("Reading from the audio input failed");
    case QAudio::UnderrunError: return QStringLiteral("The audio input stopped delivering data");
    case QAudio::FatalError: return QStringLiteral("The audio input failed");
    }
    // Reached only for an error value the switch does not list.
    return QStringLiteral("The audio input failed");
}

// Lives on the capture thread: owns the source and turns its bytes into 1024-frame buffers.
class Capture final : public QObject {
public:
    Capture(QAudioDevice device, QAudioFormat format) : device_(std::move(device)), format_(format) {}

    std::optional<QString> start(std::function<void(const AudioBuffer&)> onBuffer, std::function<void(QString)> onStopped)
    {
        onBuffer_ = std::move(onBuffer);
        onStopped_ = std::move(onStopped);
        // `start` runs on the capture thread, so the source, parented to the `Capture`, lives
        // there too.
        source_ = new QAudioSource(device_, format_, this);
        io_ = source_->start();
        // On failure the source is deleted and its message returned; the stream then tears down
        // the thread.
        if (!io_ || source_->error() != QAudio::NoError) {
            const QString why = describe(source_->error());
            delete source_;
            source_ = nullptr;
            return why;
        }
        QObject::connect(io_, &QIODevice::readyRead, this, [this] { read(); });
        QObject::connect(source_, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
            // Only a stop that carries an error is reported; an ordinary stop is not.
            if (state == QAudio::StoppedState && source_ && source_->error() != QAudio::NoError && onStopped_)
                onStopped_(describe(source_->error()));
        });
        return std::nullopt;
    }

    void stop()
    {
        // Cleared first, so the source's own transition to StoppedState during stop is never
        // reported as a failure.
        onStopped_ = nullptr;
        if (source_) {
            // The end of the recording is what the source still holds: read it, and hand over the
            // last, partly filled buffer, before the source goes.
            read();
            deliverPending();
            source_->stop();
            delete source_;
            source_ = nullptr;
        }
        io_ = nullptr;
    }

private:
    void read()
    {
        if (!io_) return;
        const QByteArray bytes = io_->readAll();
        // The channel count is clamped to at least 1, and a zero sample size returns early, so the
        // frame division never divides by zero.
        const int channels = std::max(1, format_.channelCount());
        const int bytesPerSample = format_.bytesPerSample();
        if (bytesPerSample <= 0) return;
        // For example, 16-bit stereo uses 4 bytes per frame, so 4096 bytes give 1024 frames.
        const qsizetype frames = bytes.size() / (bytesPerSample * channels);
        for (qsizetype f = 0; f < frames; ++f) {
            for (int c = 0; c < channels; ++c) {
                const char* at = bytes.constData() + (f * channels + c) * bytesPerSample;
                float v = 0;
                switch (format_.sampleFormat()) {
                case QAudioFormat::Float: std::memcpy(&v, at, sizeof v); break;
                case QAudioFormat::Int16: {
                    qint16 s;
                    std::memcpy(&s, at, sizeof s);
                    // Dividing by 32768 maps -32768 to -1.0 and 32767 to just under 1.0.
                    v = s / 32768.0f;
                    break;
                }
                case QAudioFormat::Int32: {
                    qint32 s;
                    std::memcpy(&s, at, sizeof s);
                    v = static_cast<float>(s / 2147483648.0);
                    break;
                }
                // Unsigned 8-bit samples are centred on 128: 0 gives -1.0 and 255 gives about
                // 0.992.
                case QAudioFormat::UInt8: v = (static_cast<unsigned char>(*at) - 128) / 128.0f; break;
                default: break;
                }
                // After `deliverPending` resets `pending_`, the channel vectors are recreated on
                // the next sample.
                if (pending_.channels.size() != static_cast<std::size_t>(channels)) pending_.channels.resize(channels);
                pending_.channels[static_cast<std::size_t>(c)].push_back(v);
            }
            // For example, a read of 3000 frames delivers two full buffers and leaves 952 frames
            // pending.
            if (++pending_.frameLength == AudioInputStream::kFramesPerBuffer) deliverPending();
        }
    }

    void deliverPending()
    {
        // An empty buffer is never delivered, even by `stop`.
        if (pending_.frameLength == 0) return;
        pending_.sampleRate = format_.sampleRate();
        if (onBuffer_) onBuffer_(pending_);
        pending_ = {};
    }

    QAudioDevice device_;
    QAudioFormat format_;
    QAudioSource* source_ = nullptr;
    QIODevice* io_ = nullptr;
    AudioBuffer pending_;
    std::function<void(const AudioBuffer&)> onBuffer_;
    std::function<void(QString)> onStopped_;
};

class QtAudioInputStream final : public AudioInputStream {
public:
    QtAudioInputStream(QAudioDevice device, QAudioFormat qtFormat)
        : device_(std::move(device)), qtFormat_(qtFormat)
    {
        // With a null device `format_` keeps its default, and `start` refuses to run.
        if (!device_.isNull()) format_ = {double(qtFormat_.sampleRate()), qtFormat_.channelCount()};
        // `devices_` is the context object, so this runs on the stream's thread; the device is
        // treated as gone only while a capture thread is running.
        QObject::connect(&devices_, &QMediaDevices::audioInputsChanged, &devices_, [this] {
            // A vanished device leaves the source silent rather than in error: say so ourselves.
            const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
            const bool present = std::any_of(inputs.begin(), inputs.end(),
                                             [this](const QAudioDevice& d) { return d.id() == device_.id(); });
            if (!present && thread_) {
                stop();
                if (onFailure) onFailure(QStringLiteral("The audio input device was disconnected"));
                return;
            }
            // This fires on each change of the input list while the default differs from the
            // opened device.
            if (QMediaDevices::defaultAudioInput().id() != device_.id() && onConfigurationChange) onConfigurationChange();
        });
    }

    ~QtAudioInputStream() override { stop(); }

    AudioFormat format() const override { return format_; }

    std::optional<QString> start(std::function<void(const AudioBuffer&)> onBuffer) override
    {
        if (device_.isNull() || format_.sampleRate <= 0) return QStringLiteral("No audio input device is available");
        // A stream that is already running is torn down before a new thread starts.
        stop();
        thread_ = std::make_unique<QThread>();
        thread_->setObjectName(QStringLiteral("com.lumenquill.capture"));
        thread_->start();
        capture_ = new Capture(device_, qtFormat_);
        capture_->moveToThread(thread_.get());
        std::optional<QString> failure;
        // The failure lambda runs on the capture thread and posts back to `devices_`, and the
        // guard checks that the stream's `devices_` still exists.
        QPointer<QObject> guard = &devices_;
        auto stopped = [this, guard](QString why) {
            QMetaObject::invokeMethod(&devices_, [this, guard, why] {
                if (guard && onFailure) onFailure(why);
            });
        };
        // The blocking queued call waits until `start` has run on the capture thread, so
        // `failure`, captured by reference, is set when it returns. `onBuffer` is later called on
        // that thread.
        QMetaObject::invokeMethod(
            capture_, [&] { failure = capture_->start(std::move(onBuffer), stopped); }, Qt::BlockingQueuedConnection);
        if (failure) stop();
        return failure;
    }

    void stop() override
    {
        if (!thread_) return;
        // The capture is stopped and deleted on its own thread, where its source lives; only then
        // is the thread quit and joined.
        QMetaObject::invokeMethod(capture_, [this] { capture_->stop(); delete capture_; }, Qt::BlockingQueuedConnection);
        capture_ = nullptr;
        thread_->quit();
        thread_->wait();
        thread_.reset();
    }

    std::optional<QString> setVoiceProcessingEnabled(bool enabled) override
    {
        // Enabling is refused with a message, and disabling always succeeds.
        if (enabled) return QStringLiteral("Voice processing is not available for audio input on Linux");
        return std::nullopt;
    }
    bool isVoiceProcessingEnabled() const override { return false; }

private:
    QAudioDevice device_;
    QAudioFormat qtFormat_;
    AudioFormat format_;
    QMediaDevices devices_;
    std::unique_ptr<QThread> thread_;
    Capture* capture_ = nullptr;
};

} // namespace

std::unique_ptr<AudioInputStream> QtAudioInput::openDefaultInput(std::optional<AudioFormat> format)
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    // A null device gets a default `QAudioFormat`, which the stream's start then rejects.
    QAudioFormat qtFormat = device.isNull() ? QAudioFormat() : device.preferredFormat();
    if (format) {
        // The requested rate is truncated to an int, for example 44100.0 becomes 44100.
        qtFormat.setSampleRate(static_cast<int>(format->sampleRate));
        qtFormat.setChannelCount(format->channelCount);
    }
    qtFormat.setSampleFormat(QAudioFormat::Float);
    // Float is tried first, then 16-bit integers; if the device supports neither, the stream is
    // built with a null device, so its start reports that no device is available.
    if (!device.isNull() && !device.isFormatSupported(qtFormat)) qtFormat.setSampleFormat(QAudioFormat::Int16);
    if (!device.isNull() && !device.isFormatSupported(qtFormat))
        return std::make_unique<QtAudioInputStream>(QAudioDevice(), qtFormat);
    return std::make_unique<QtAudioInputStream>(device, qtFormat);
}

} // namespace lq
