#include "AudioTestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
}

#include <QProcess>

#include <cmath>
#include <cstring>
#include <numbers>

namespace lq::test {

std::optional<DecodedAudio> decodeAudio(const QString& path)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.toLocal8Bit().constData(), nullptr, nullptr) < 0) return std::nullopt;
    struct Closer {
        AVFormatContext*& f;
        AVCodecContext* c = nullptr;
        AVPacket* p = av_packet_alloc();
        AVFrame* fr = av_frame_alloc();
        ~Closer()
        {
            av_frame_free(&fr);
            av_packet_free(&p);
            avcodec_free_context(&c);
            avformat_close_input(&f);
        }
    } guard{format};
    if (avformat_find_stream_info(format, nullptr) < 0) return std::nullopt;
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0 || !codec) return std::nullopt;
    guard.c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(guard.c, format->streams[index]->codecpar);
    if (avcodec_open2(guard.c, codec, nullptr) < 0) return std::nullopt;

    DecodedAudio out;
    out.codec = QString::fromUtf8(codec->name);
    out.sampleRate = guard.c->sample_rate;
    out.channels = guard.c->ch_layout.nb_channels;
    auto drain = [&]() -> bool {
        for (;;) {
            const int rc = avcodec_receive_frame(guard.c, guard.fr);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return false;
            const auto fmt = static_cast<AVSampleFormat>(guard.fr->format);
            for (int i = 0; i < guard.fr->nb_samples; ++i) {
                float v = 0;
                const int step = av_sample_fmt_is_planar(fmt) ? 1 : out.channels;
                switch (fmt) {
                case AV_SAMPLE_FMT_FLTP:
                case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float*>(guard.fr->data[0])[i * step]; break;
                case AV_SAMPLE_FMT_S16P:
                case AV_SAMPLE_FMT_S16:
                    v = reinterpret_cast<const int16_t*>(guard.fr->data[0])[i * step] / 32768.0f;
                    break;
                default: return false;
                }
                out.samples.push_back(v);
            }
        }
    };
    while (av_read_frame(format, guard.p) >= 0) {
        if (guard.p->stream_index == index) {
            if (avcodec_send_packet(guard.c, guard.p) < 0 || !drain()) {
                av_packet_unref(guard.p);
                return std::nullopt;
            }
        }
        av_packet_unref(guard.p);
    }
    avcodec_send_packet(guard.c, nullptr);
    if (!drain()) return std::nullopt;
    return out;
}

std::vector<float> sineSweep(double fromHz, double toHz, double seconds, double rate)
{
    const auto n = static_cast<std::size_t>(seconds * rate);
    std::vector<float> out(n);
    const double k = std::log(toHz / fromHz) / seconds;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        out[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * fromHz * (std::exp(k * t) - 1.0) / k));
    }
    return out;
}

std::optional<DecodedAudio> spokenPhrase(const QString& wavPath)
{
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wavPath, QStringLiteral("Lumenquill turns speech into text")});
    if (!espeak.waitForFinished(30000) || espeak.exitStatus() != QProcess::NormalExit || espeak.exitCode() != 0)
        return std::nullopt;
    return decodeAudio(wavPath);
}

double rms(const std::vector<float>& samples)
{
    if (samples.empty()) return 0;
    double sum = 0;
    for (float v : samples) sum += double(v) * v;
    return std::sqrt(sum / double(samples.size()));
}

} // namespace lq::test
