/*
 * Splits a recording into consecutive chunk files by copying its audio packets with libavformat,
 * without re-encoding. splitBlocking reads the length through loadDuration and walks windows of
 * chunkDuration seconds. It names each chunk file beside the recording and hands the window to the
 * exporter, which is copyFrames unless one is given. split runs the same work on a worker through
 * runBlocking. openAudio and the InputFile guard are shared by loadDuration and copyFrames, so an
 * opened container is closed on every return path.
 */
#include "flows/AudioChunker.h"

#include "base/BlockingPool.h"
#include "base/Uuid.h"
#include "flows/MediaFileOutput.h"
#include "flows/RecordingDirectory.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace lq {

namespace {

// Scope guard for an input container: the destructor closes the context only if opening got as far
// as setting it, so every early return in the callers releases it.
struct InputFile {
    AVFormatContext* context = nullptr;
    ~InputFile()
    {
        if (context) avformat_close_input(&context);
    }
};

// Opens `path` and finds its audio stream; the error's description when either fails.
std::optional<QString> openAudio(const QString& path, InputFile& in, int& streamIndex)
{
    quietMediaLibraryLog();
    int rc = avformat_open_input(&in.context, path.toLocal8Bit().constData(), nullptr, nullptr);
    if (rc < 0) return ffmpegErrorText(rc);
    rc = avformat_find_stream_info(in.context, nullptr);
    if (rc < 0) return ffmpegErrorText(rc);
    // On failure the index holds the negative error code itself, and loadDuration reads it to tell
    // a file with no audio from a broken one.
    streamIndex = av_find_best_stream(in.context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (streamIndex < 0) return ffmpegErrorText(streamIndex);
    return std::nullopt;
}

} // namespace

QString ChunkError::localizedDescription() const
{
    switch (kind) {
    case Case::exportFailed:
        // Only exportFailed carries underlying text, appended after the colon when present.
        return underlying ? QStringLiteral("Failed to split audio file: ") + *underlying
                          : QStringLiteral("Failed to split audio file");
    case Case::invalidAsset: return QStringLiteral("Invalid audio file");
    }
    // Reached only for a kind value outside the two enumerators, which the switch does not return
    // for.
    return QStringLiteral("Invalid audio file");
}

std::variant<double, AudioLoadError> AudioChunker::loadDuration(const QString& path)
{
    InputFile in;
    int index = -1;
    if (auto error = openAudio(path, in, index)) {
        // A readable container without any audio has no duration to cut.
        if (in.context && index == AVERROR_STREAM_NOT_FOUND) return 0.0;
        return AudioLoadError{QStringLiteral("The audio file could not be read: ") + *error};
    }
    // The container duration is in AV_TIME_BASE units (microseconds): 90,000,000 gives 90.0 s.
    if (in.context->duration != AV_NOPTS_VALUE) return static_cast<double>(in.context->duration) / AV_TIME_BASE;
    const AVStream* stream = in.context->streams[index];
    // The stream duration is counted in its own time base: 480,000 at 1/16000 gives 30.0 s.
    if (stream->duration != AV_NOPTS_VALUE) return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    // With neither duration known the result is 0, which splitBlocking rejects as an invalid
    // asset.
    return 0.0;
}

std::optional<AudioChunker::ExportFailure> AudioChunker::copyFrames(const QString& source, const QString& destination,
                                                                    double start, double end, bool toEnd)
{
    InputFile in;
    int index = -1;
    if (auto error = openAudio(source, in, index)) return ExportFailure{*error};
    auto created = MediaFileOutput::create(destination);
    if (auto* error = std::get_if<QString>(&created)) return ExportFailure{*error};
    auto& output = std::get<std::unique_ptr<MediaFileOutput>>(created);

    const AVStream* inStream = in.context->streams[index];
    AVStream* outStream = avformat_new_stream(output->context(), nullptr);
    if (!outStream) return ExportFailure{QStringLiteral("Out of memory")};
    int rc = avcodec_parameters_copy(outStream->codecpar, inStream->codecpar);
    if (rc < 0) return ExportFailure{ffmpegErrorText(rc)};
    // A zero tag lets the output muxer choose one that suits its container instead of inheriting
    // the source's.
    outStream->codecpar->codec_tag = 0;
    outStream->time_base = inStream->time_base;
    if (auto error = output->writeHeader()) return ExportFailure{*error};

    const double timeBase = av_q2d(inStream->time_base);
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    std::optional<int64_t> offset;
    while ((rc = av_read_frame(in.context, packet.get())) >= 0) {
        // A packet without a presentation time is placed by its decode time.
        const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        const double t = stamp * timeBase;
        // The first chunk also takes the encoder's priming frames, which start before 0.
        const bool inRange = packet->stream_index == index && (t >= start || start <= 0) && (t < end || toEnd);
        if (inRange) {
            // The first chunk keeps the recording's own times: its negative start marks the
            // priming samples, which the container then trims. Later chunks start at 0.
            if (!offset) offset = start > 0 ? stamp : 0;
            if (packet->pts != AV_NOPTS_VALUE) packet->pts -= *offset;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts -= *offset;
            // The output holds a single stream, so every kept packet is renumbered to index 0.
            packet->stream_index = 0;
            // The source byte position means nothing in the new file.
            packet->pos = -1;
            rc = av_interleaved_write_frame(output->context(), packet.get());
            if (rc < 0) return ExportFailure{ffmpegErrorText(rc)};
        }
        // Every read packet is released, kept or not, so the one allocation is reused for the
        // whole file.
        av_packet_unref(packet.get());
    }
    // The loop stops at the first negative result; only end of file counts as a complete read, and
    // any other read error fails the chunk.
    if (rc != AVERROR_EOF) return ExportFailure{ffmpegErrorText(rc)};
    if (auto error = output->finish()) return ExportFailure{*error};
    return std::nullopt;
}

ChunkSplitOutcome AudioChunker::splitBlocking(const QString& path, double chunkDuration, const Exporter& exporter)
{
    // The negated comparison also rejects NaN, which `chunkDuration <= 0` would let through.
    if (!(chunkDuration > 0)) return ChunkError::invalidAsset();
    const auto loaded = loadDuration(path);
    if (auto* error = std::get_if<AudioLoadError>(&loaded)) return *error;
    const double total = std::get<double>(loaded);
    // A zero length comes from a file without audio or without a known duration.
    if (!(total > 0)) return ChunkError::invalidAsset();
    // No file is written: the recording itself is the single chunk, which is why removeChunks
    // spares it.
    if (total <= chunkDuration) return std::vector<QString>{path};

    // An empty exporter falls back to copyFrames. The conditional yields a copy, which the
    // reference keeps alive for the whole function.
    const Exporter& exportRange = exporter ? exporter : Exporter(&AudioChunker::copyFrames);
    const QDir folder = QFileInfo(path).absoluteDir();
    std::vector<QString> chunks;
    double start = 0;
    for (;;) {
        // For a 70 s recording and 30 s chunks the windows are [0,30), [30,60) and [60,70), and
        // only the last is exported with toEnd set.
        const double end = std::min(start + chunkDuration, total);
        const QString chunk = folder.filePath(RecordingDirectory::kChunkPrefix + QString::number(chunks.size())
                                              + QLatin1Char('_') + makeUuidString() + QStringLiteral(".m4a"));
        chunks.push_back(chunk); // listed first, so a failed export's partial file goes too
        if (auto failure = exportRange(path, chunk, start, end, end >= total)) {
            removeChunks(chunks, path);
            return ChunkError::exportFailed(failure->description);
        }
        if (end >= total) return chunks;
        start = end;
    }
}

Task<ChunkSplitOutcome> AudioChunker::split(QString path, double chunkDuration, Exporter exporter)
{
    // Path and exporter are moved into the worker's lambda, so they outlive the caller's
    // arguments.
    return runBlocking([path = std::move(path), chunkDuration, exporter = std::move(exporter)] {
        return splitBlocking(path, chunkDuration, exporter);
    });
}

void AudioChunker::removeChunks(const std::vector<QString>& chunks, const QString& recording)
{
    for (const QString& chunk : chunks)
        if (recording.isEmpty() || chunk != recording) QFile::remove(chunk);
}

} // namespace lq
