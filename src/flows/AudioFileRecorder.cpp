/*
 * Records the default input to an AAC file. create makes the writer before opening the input
 * stream, then checks that the stream really delivers the writer's sample rate. record starts the
 * stream, whose callback capture writes samples and fills a ring-buffer meter under mutex_. stop
 * halts the stream before finishing the writer, and averagePower reads the ring under the same
 * lock.
 */
#include "flows/AudioFileRecorder.h"

#include "flows/AacFileWriter.h"

#include <cmath>
#include <unistd.h>

namespace lq {

std::variant<std::unique_ptr<AudioFileRecorder>, QString> AudioFileRecorder::create(AudioInput& input, const QString& path)
{
    auto writer = AacFileWriter::create(path);
    if (auto* error = std::get_if<QString>(&writer)) return *error;
    std::unique_ptr<AudioFileRecorder> r(new AudioFileRecorder);
    r->path_ = path;
    r->writer_ = std::move(std::get<std::unique_ptr<AacFileWriter>>(writer));
    r->stream_ = input.openDefaultInput(AudioFormat{double(AacFileWriter::kSampleRate), 1});
    // The ring holds kMeterWindow of samples at the writer's rate: 1,600 floats for 0.1 s at 16
    // kHz.
    r->meter_.assign(static_cast<std::size_t>(AacFileWriter::kSampleRate * kMeterWindow.count()), 0.0f);
    const AudioFormat format = r->stream_->format();
    // The device may not honour the requested format. The recorder, with its writer and stream, is
    // destroyed first and the created file is unlinked after, so create leaves nothing behind.
    if (format.sampleRate != AacFileWriter::kSampleRate || format.channelCount < 1) {
        r.reset();
        ::unlink(path.toLocal8Bit().constData());
        return kNoInputDevice;
    }
    // The forwarder reads the recorder's onFailure at call time, so the owner may set it after
    // create returns.
    r->stream_->onFailure = [raw = r.get()](QString description) {
        if (raw->onFailure) raw->onFailure(std::move(description));
    };
    return r;
}

AudioFileRecorder::~AudioFileRecorder()
{
    if (stream_) stream_->stop();
}

std::optional<QString> AudioFileRecorder::record()
{
    return stream_->start([this](const AudioBuffer& buffer) { capture(buffer); });
}

void AudioFileRecorder::capture(const AudioBuffer& buffer)
{
    if (buffer.channels.empty() || buffer.frameLength <= 0) return;
    const std::vector<float>& mono = buffer.channels.front();
    // Samples are taken up to the shorter of the channel's size and the buffer's frame length.
    const auto count = std::min(mono.size(), static_cast<std::size_t>(buffer.frameLength));
    std::optional<QString> writeFailure;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        // A failure (a full disk) is kept by the writer and reported again at stop; the owner
        // hears of it at once, rather than after minutes of speech that cannot be kept.
        if (auto failure = writer_->write(mono.data(), count); failure && !writeFailed_) {
            // writeFailed_ makes the owner hear of a write failure only once, however many buffers
            // follow.
            writeFailed_ = true;
            writeFailure = failure;
        }
        for (std::size_t i = 0; i < count; ++i) {
            meter_[meterNext_] = mono[i];
            meterNext_ = (meterNext_ + 1) % meter_.size();
        }
        meterFilled_ = std::min(meter_.size(), meterFilled_ + count);
    }
    // The callback runs after the lock is released, so a handler may call stop or averagePower
    // without deadlocking.
    if (writeFailure && onFailure) onFailure(QStringLiteral("The recording could not be written: %1").arg(*writeFailure));
}

std::optional<QString> AudioFileRecorder::stop()
{
    // The stream stops before the lock is taken, so a capture still running can finish its locked
    // section.
    stream_->stop(); // no buffer arrives after this
    std::lock_guard lock(mutex_);
    if (stopped_) return std::nullopt;
    stopped_ = true;
    return writer_->finish();
}

float AudioFileRecorder::averagePower() const
{
    std::lock_guard lock(mutex_);
    if (meterFilled_ == 0) return kSilencePower;
    double sum = 0;
    for (std::size_t i = 0; i < meterFilled_; ++i) {
        // The walk goes backwards from the newest sample: with 1,600 slots and meterNext_ at 5, i
        // = 0 reads slot 4.
        const std::size_t at = (meterNext_ + meter_.size() - 1 - i) % meter_.size();
        sum += double(meter_[at]) * meter_[at];
    }
    // The mean of the squares is converted to decibels; an all-zero window gives log10(0), which
    // is -inf.
    return static_cast<float>(10.0 * std::log10(sum / static_cast<double>(meterFilled_)));
}

} // namespace lq
