/*
 * Simulates microphone streams in virtual time. A started stream has a scheduler timer that, every
 * buffer interval, samples the source held in State and posts the buffer to the capture lane. The
 * lane hands the buffer to the stream's callback through a shared Delivery. SimMicrophone and
 * every stream share State under its mutex. State also lists the open streams, so scripting can
 * fail them or tell them of a configuration change, and those notices go out through each stream's
 * Lifetime.
 */
#include "platform/sim/SimMicrophone.h"

#include "base/Lifetime.h"
#include "base/Main.h"
#include "base/SerialLane.h"

#include <algorithm>
#include <cmath>

namespace lq {

struct SimMicrophone::State {
    mutable std::mutex mutex;
    std::vector<float> samples;
    double sourceRate = 0;
    std::function<float(double)> generator;
    AudioFormat deviceFormat{48000, 1};
    bool noDevice = false;
    std::optional<QString> startFailure;
    int failingStarts = 0;
    QString failingStartsDescription;
    std::optional<QString> voiceProcessingRefusal;
    int opened = 0;
    std::vector<Stream*> open;
    SerialLane lane{QStringLiteral("com.lumenquill.sim.capture")};

    // The caller holds the mutex. A generator takes precedence. Otherwise the value is
    // interpolated linearly between neighbouring samples: at 16000 Hz, t = 0.0001 s gives position
    // 1.6, which yields 0.4·s[1] + 0.6·s[2]. The last sample is returned as it is, and silence
    // follows it.
    float sampleAt(double t) const
    {
        if (generator) return generator(t);
        if (samples.empty() || sourceRate <= 0) return 0.0f;
        const double position = t * sourceRate;
        const auto i = static_cast<std::size_t>(position);
        if (i + 1 >= samples.size()) return i < samples.size() ? samples[i] : 0.0f;
        const double f = position - static_cast<double>(i);
        return static_cast<float>(samples[i] * (1.0 - f) + samples[i + 1] * f);
    }
};

namespace {

// What the capture thread needs of a stream; stop() clears `onBuffer` under the lock, so no
// buffer is delivered once it returns.
struct Delivery {
    // Buffer closures on the lane hold this by shared pointer, so a buffer queued after the stream
    // is gone finds onBuffer empty instead of reaching the stream.
    std::mutex mutex;
    std::function<void(const AudioBuffer&)> onBuffer;
};

} // namespace

class SimMicrophone::Stream final : public AudioInputStream {
public:
    Stream(std::shared_ptr<State> state, Scheduler& scheduler, AudioFormat format, bool native)
        : state_(std::move(state)), scheduler_(scheduler), format_(format), native_(native)
    {
        std::lock_guard lock(state_->mutex);
        ++state_->opened;
        // Every stream is counted for openedStreamCount and listed for loseDevice and
        // changeConfiguration until its destructor removes it.
        state_->open.push_back(this);
    }

    ~Stream() override
    {
        stop();
        std::lock_guard lock(state_->mutex);
        std::erase(state_->open, this);
    }

    AudioFormat format() const override { return format_; }

    std::optional<QString> start(std::function<void(const AudioBuffer&)> onBuffer) override
    {
        {
            std::lock_guard lock(state_->mutex);
            // The checks run in this order: no device or a zero format first, then the countdown
            // for native starts (which only native streams consume), then the persistent start
            // failure.
            if (state_->noDevice || format_.sampleRate <= 0 || format_.channelCount <= 0)
                return QStringLiteral("No audio input device is available");
            if (native_ && state_->failingStarts > 0) {
                --state_->failingStarts;
                return state_->failingStartsDescription;
            }
            if (state_->startFailure) return state_->startFailure;
        }
        // Starting again first cancels the old timer and callback. The frame count then restarts
        // at zero, so the source is heard from its beginning again.
        stop();
        {
            std::lock_guard lock(delivery_->mutex);
            delivery_->onBuffer = std::move(onBuffer);
        }
        running_ = true;
        frames_ = 0;
        // The interval is one buffer's worth of time: 1024 frames at 48000 Hz is 1024/48000 of a
        // second.
        const Duration interval(AudioInputStream::kFramesPerBuffer / format_.sampleRate);
        timer_ = scheduler_.every(interval, [this] { tick(); });
        return std::nullopt;
    }

    void stop() override
    {
        // The timer is cancelled first, so no new tick posts a buffer. onBuffer is cleared under
        // the mutex that delivery also holds, so a buffer already queued is dropped, and no
        // callback is running once this returns.
        timer_.cancel();
        running_ = false;
        std::lock_guard lock(delivery_->mutex);
        delivery_->onBuffer = nullptr;
    }

    std::optional<QString> setVoiceProcessingEnabled(bool enabled) override
    {
        std::lock_guard lock(state_->mutex);
        // Only enabling can be refused; disabling always succeeds.
        if (enabled && state_->voiceProcessingRefusal) return state_->voiceProcessingRefusal;
        voiceProcessing_ = enabled;
        return std::nullopt;
    }
    bool isVoiceProcessingEnabled() const override { return voiceProcessing_; }

    bool isRunning() const { return running_; }

    void fail(const QString& description)
    {
        stop();
        // The failure callback runs later through the lifetime, not inside loseDevice's loop.
        lifetime_.post([this, description] {
            if (onFailure) onFailure(description);
        });
    }

    void announceChange()
    {
        lifetime_.post([this] {
            if (onConfigurationChange) onConfigurationChange();
        });
    }

private:
    void tick()
    {
        const int n = AudioInputStream::kFramesPerBuffer;
        AudioBuffer buffer;
        buffer.frameLength = n;
        buffer.sampleRate = format_.sampleRate;
        std::vector<float> samples(static_cast<std::size_t>(n));
        {
            std::lock_guard lock(state_->mutex);
            for (int i = 0; i < n; ++i)
                samples[static_cast<std::size_t>(i)] =
                    state_->sampleAt(static_cast<double>(frames_ + i) / format_.sampleRate);
        }
        frames_ += n;
        // Every channel gets a copy of the same mono samples.
        buffer.channels.assign(static_cast<std::size_t>(format_.channelCount), samples);
        state_->lane.post([delivery = delivery_, buffer = std::move(buffer)] {
            std::lock_guard lock(delivery->mutex);
            if (delivery->onBuffer) delivery->onBuffer(buffer);
        });
    }

    std::shared_ptr<State> state_;
    Scheduler& scheduler_;
    const AudioFormat format_;
    const bool native_;
    std::shared_ptr<Delivery> delivery_ = std::make_shared<Delivery>();
    Lifetime lifetime_;
    ScopedTimer timer_;
    long long frames_ = 0;
    bool running_ = false;
    bool voiceProcessing_ = false;
};

SimMicrophone::SimMicrophone(Scheduler& scheduler) : scheduler_(scheduler), state_(std::make_shared<State>()) {}

SimMicrophone::~SimMicrophone() = default;

std::unique_ptr<AudioInputStream> SimMicrophone::openDefaultInput(std::optional<AudioFormat> format)
{
    AudioFormat chosen;
    {
        std::lock_guard lock(state_->mutex);
        // With no device the format stays default-constructed, so start refuses. A stream opened
        // without a requested format counts as native.
        if (!state_->noDevice) chosen = format.value_or(state_->deviceFormat);
    }
    return std::make_unique<Stream>(state_, scheduler_, chosen, !format.has_value());
}

void SimMicrophone::setSource(std::vector<float> samples, double rate)
{
    std::lock_guard lock(state_->mutex);
    state_->samples = std::move(samples);
    state_->sourceRate = rate;
    state_->generator = nullptr;
}

void SimMicrophone::setGenerator(std::function<float(double)> generator)
{
    std::lock_guard lock(state_->mutex);
    state_->generator = std::move(generator);
}

void SimMicrophone::setDeviceFormat(AudioFormat format)
{
    std::lock_guard lock(state_->mutex);
    state_->deviceFormat = format;
}

void SimMicrophone::setNoDevice(bool none)
{
    std::lock_guard lock(state_->mutex);
    state_->noDevice = none;
}

void SimMicrophone::setStartFailure(std::optional<QString> description)
{
    std::lock_guard lock(state_->mutex);
    state_->startFailure = std::move(description);
}

void SimMicrophone::failNextNativeStarts(int count, QString description)
{
    std::lock_guard lock(state_->mutex);
    state_->failingStarts = count;
    state_->failingStartsDescription = std::move(description);
}

void SimMicrophone::setVoiceProcessingRefusal(std::optional<QString> description)
{
    std::lock_guard lock(state_->mutex);
    state_->voiceProcessingRefusal = std::move(description);
}

void SimMicrophone::loseDevice(QString description)
{
    std::vector<Stream*> streams;
    {
        std::lock_guard lock(state_->mutex);
        // The list is copied under the lock, so each fail call runs without it. Only running
        // streams fail.
        streams = state_->open;
    }
    for (Stream* s : streams)
        if (s->isRunning()) s->fail(description);
}

void SimMicrophone::changeConfiguration(AudioFormat format)
{
    std::vector<Stream*> streams;
    {
        std::lock_guard lock(state_->mutex);
        // Later native opens use the new format. Streams already open keep theirs and are only
        // told of the change.
        state_->deviceFormat = format;
        streams = state_->open;
    }
    for (Stream* s : streams) s->announceChange();
}

int SimMicrophone::openedStreamCount() const
{
    std::lock_guard lock(state_->mutex);
    // This count only grows; streams that are closed still count.
    return state_->opened;
}

int SimMicrophone::runningStreamCount() const
{
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(std::count_if(state_->open.begin(), state_->open.end(), [](Stream* s) { return s->isRunning(); }));
}

} // namespace lq
