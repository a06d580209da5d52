/*
 * Creates an AAC-LC file from mono float samples via FFmpeg. create() opens the output, sets up
 * the encoder and stream, and writes the header. write() buffers samples and encodes every full
 * encoder frame. finish() encodes the short remainder, drains the encoder and finishes the output.
 * Any failure is stored in failure_, and every later write() or finish() returns it again.
 */
#include "flows/AacFileWriter.h"

#include "flows/MediaFileOutput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace lq {

std::variant<std::unique_ptr<AacFileWriter>, QString> AacFileWriter::create(const QString& path)
{
    auto created = MediaFileOutput::create(path);
    if (auto* error = std::get_if<QString>(&created)) return *error;
    std::unique_ptr<AacFileWriter> w(new AacFileWriter);
    w->output_ = std::move(std::get<std::unique_ptr<MediaFileOutput>>(created));

    // Resets the writer before unlinking, so its output is destroyed before the partly made file
    // is removed from the path.
    auto fail = [&](const QString& why) -> std::variant<std::unique_ptr<AacFileWriter>, QString> {
        w.reset();
        ::unlink(path.toLocal8Bit().constData());
        return why;
    };
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return fail(QStringLiteral("No AAC encoder is available"));
    w->codec_ = avcodec_alloc_context3(codec);
    w->frame_ = av_frame_alloc();
    w->packet_ = av_packet_alloc();
    if (!w->codec_ || !w->frame_ || !w->packet_) return fail(QStringLiteral("Out of memory"));

    AVCodecContext* c = w->codec_;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = kSampleRate;
    av_channel_layout_default(&c->ch_layout, 1);
    c->bit_rate = kBitRate;
    c->profile = FF_PROFILE_AAC_LOW;
    c->time_base = AVRational{1, kSampleRate};
    AVFormatContext* oc = w->output_->context();
    // This must be set before avcodec_open2: containers that want a global header get the codec
    // setup in the encoder's extradata.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0) return fail(ffmpegErrorText(rc));

    w->stream_ = avformat_new_stream(oc, nullptr);
    if (!w->stream_) return fail(QStringLiteral("Out of memory"));
    // Packet timestamps are in samples (time base 1/kSampleRate). The muxer may change this when
    // it writes the header, so encode() rescales each packet.
    w->stream_->time_base = c->time_base;
    rc = avcodec_parameters_from_context(w->stream_->codecpar, c);
    if (rc < 0) return fail(ffmpegErrorText(rc));
    if (auto error = w->output_->writeHeader()) return fail(*error);
    return w;
}

AacFileWriter::~AacFileWriter()
{
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&codec_);
}

// A null frame puts the encoder into draining. The loop then collects every ready packet until the
// encoder asks for more input (EAGAIN) or has none left (EOF).
std::optional<QString> AacFileWriter::encode(AVFrame* frame)
{
    int rc = avcodec_send_frame(codec_, frame);
    if (rc < 0) return ffmpegErrorText(rc);
    for (;;) {
        rc = avcodec_receive_packet(codec_, packet_);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return std::nullopt;
        if (rc < 0) return ffmpegErrorText(rc);
        av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        rc = av_interleaved_write_frame(output_->context(), packet_);
        av_packet_unref(packet_);
        if (rc < 0) return ffmpegErrorText(rc);
    }
}

std::optional<QString> AacFileWriter::write(const float* samples, std::size_t count)
{
    if (failure_) return failure_;
    if (finished_) return failure_ = QStringLiteral("The file is already complete");
    pending_.insert(pending_.end(), samples, samples + count);
    // For example, with a frame size of 1024 and 2,500 pending samples, two frames are encoded
    // (used = 2048) and 452 samples wait for the next call.
    const auto frameSize = static_cast<std::size_t>(codec_->frame_size);
    std::size_t used = 0;
    while (pending_.size() - used >= frameSize) {
        // Unref drops the last frame's buffer, which the encoder may still reference, so every
        // frame gets a fresh buffer of its own.
        av_frame_unref(frame_);
        frame_->format = codec_->sample_fmt;
        frame_->sample_rate = codec_->sample_rate;
        frame_->nb_samples = codec_->frame_size;
        av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout);
        int rc = av_frame_get_buffer(frame_, 0);
        if (rc < 0) return failure_ = ffmpegErrorText(rc);
        // The planar float format with one channel puts all samples in plane 0.
        std::memcpy(frame_->data[0], pending_.data() + used, frameSize * sizeof(float));
        frame_->pts = nextPts_;
        nextPts_ += codec_->frame_size;
        used += frameSize;
        if (auto error = encode(frame_)) return failure_ = error;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    return std::nullopt;
}

std::optional<QString> AacFileWriter::finish()
{
    if (finished_) return failure_;
    // Set before the failure check, so a repeated call returns the stored result and does nothing
    // more.
    finished_ = true;
    if (failure_) return failure_;
    if (!pending_.empty()) {
        // The encoder takes a short last frame.
        av_frame_unref(frame_);
        frame_->format = codec_->sample_fmt;
        frame_->sample_rate = codec_->sample_rate;
        frame_->nb_samples = static_cast<int>(pending_.size());
        av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout);
        int rc = av_frame_get_buffer(frame_, 0);
        if (rc < 0) return failure_ = ffmpegErrorText(rc);
        std::memcpy(frame_->data[0], pending_.data(), pending_.size() * sizeof(float));
        frame_->pts = nextPts_;
        nextPts_ += frame_->nb_samples;
        pending_.clear();
        if (auto error = encode(frame_)) return failure_ = error;
    }
    // Draining here flushes the packets the encoder still holds back, before the output writes its
    // index.
    if (auto error = encode(nullptr)) return failure_ = error;
    if (auto error = output_->finish()) return failure_ = error;
    return std::nullopt;
}

} // namespace lq
