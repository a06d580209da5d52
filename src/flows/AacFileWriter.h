#pragma once
// The recorder's file: AAC-LC in an M4A container, 16 kHz, one channel, encoded by FFmpeg's own
// AAC encoder at 32 kb/s. At that rate the transcribe flow's 3,500,001-byte chunking threshold
// lies near 14.6 minutes of speech, inside the 20-minute recording limit, and speech stays
// clearly intelligible for transcription. Not thread-safe: one caller at a time.

#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace lq {

class MediaFileOutput;

class AacFileWriter {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kBitRate = 32000;

    /// Creates the file at `path` exclusively and writes its header; the error's description
    /// when that fails (nothing is left at the path then).
    static std::variant<std::unique_ptr<AacFileWriter>, QString> create(const QString& path);
    /// An unfinished file is closed as it is (incomplete).
    ~AacFileWriter();
    AacFileWriter(const AacFileWriter&) = delete;
    AacFileWriter& operator=(const AacFileWriter&) = delete;

    /// Encodes mono samples at 16 kHz (full scale ±1). After a failure nothing more is written
    /// and the failure is returned again.
    std::optional<QString> write(const float* samples, std::size_t count);
    /// Encodes what is buffered, drains the encoder and writes the index: the file is complete
    /// and playable when this returns. Only the first call does anything.
    std::optional<QString> finish();

private:
    AacFileWriter() = default;
    std::optional<QString> encode(AVFrame* frame);

    std::unique_ptr<MediaFileOutput> output_;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<float> pending_;
    long long nextPts_ = 0;
    std::optional<QString> failure_;
    bool finished_ = false;
};

} // namespace lq
