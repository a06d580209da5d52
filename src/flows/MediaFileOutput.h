#pragma once
// An MP4 (.m4a) container written through FFmpeg into a file this process creates itself:
// exclusively (an existing file or a symbolic link at the path is an error), with mode 0600, so
// a recording can never land in, or be read from, a file someone else prepared.

#include <QString>

#include <memory>
#include <optional>
#include <variant>

struct AVFormatContext;
struct AVIOContext;

namespace lq {

/// FFmpeg's message for an error code.
QString ffmpegErrorText(int code);
/// FFmpeg reports to stderr by default; only its errors are worth that (once per process).
void quietMediaLibraryLog();

class MediaFileOutput {
public:
    /// Creates the file and an "ipod" (M4A) muxer writing to it; the error's description when
    /// either fails (a created file is then removed).
    static std::variant<std::unique_ptr<MediaFileOutput>, QString> create(const QString& path);
    /// Closes the file without writing anything more (call `finish` first for a complete file).
    ~MediaFileOutput();
    MediaFileOutput(const MediaFileOutput&) = delete;
    MediaFileOutput& operator=(const MediaFileOutput&) = delete;

    AVFormatContext* context() const { return context_; }
    /// Writes the header once the streams are added; the error's description when it fails.
    std::optional<QString> writeHeader();
    /// Writes the trailer (the index) and flushes; the file is complete when it returns.
    std::optional<QString> finish();

private:
    MediaFileOutput() = default;
    int fd_ = -1;
    AVIOContext* io_ = nullptr;
    AVFormatContext* context_ = nullptr;
    bool headerWritten_ = false;
};

} // namespace lq
