/*
 * Creates a recording file and a muxer that writes into it through custom I/O. create opens the
 * descriptor, wires writeAll and seekTo to it with fd_ as their opaque, and allocates the M4A
 * context. The caller adds streams, calls writeHeader, writes packets, then calls finish. The
 * destructor frees both contexts and closes the descriptor.
 */
#include "flows/MediaFileOutput.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <mutex>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lq {

namespace {

constexpr int kIoBufferSize = 32 * 1024;

int writeAll(void* opaque, uint8_t* data, int size)
{
    const int fd = *static_cast<int*>(opaque);
    int written = 0;
    while (written < size) {
        // Loops until every byte is written and retries an interrupted write; a failure becomes
        // FFmpeg's negative error code.
        const ssize_t n = ::write(fd, data + written, static_cast<size_t>(size - written));
        if (n < 0) {
            if (errno == EINTR) continue;
            return AVERROR(errno);
        }
        written += static_cast<int>(n);
    }
    return written;
}

int64_t seekTo(void* opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<int*>(opaque);
    // AVSEEK_SIZE asks for the file's size instead of a move.
    if (whence == AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    }
    // The AVSEEK_FORCE bit is stripped so lseek gets a plain whence.
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

} // namespace

QString ffmpegErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

void quietMediaLibraryLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

std::variant<std::unique_ptr<MediaFileOutput>, QString> MediaFileOutput::create(const QString& path)
{
    quietMediaLibraryLog();
    std::unique_ptr<MediaFileOutput> out(new MediaFileOutput);
    const QByteArray local = path.toLocal8Bit();
    out->fd_ = ::open(local.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out->fd_ < 0) return QStringLiteral("Cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));

    auto fail = [&](const QString& why) -> std::variant<std::unique_ptr<MediaFileOutput>, QString> {
        // Resetting first closes the descriptor before the path is removed.
        out.reset();
        ::unlink(local.constData());
        return why;
    };
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (!buffer) return fail(QStringLiteral("Out of memory"));
    out->io_ = avio_alloc_context(buffer, kIoBufferSize, 1, &out->fd_, nullptr, writeAll, seekTo);
    if (!out->io_) {
        // No I/O context was made, so nothing else owns the buffer yet.
        av_free(buffer);
        return fail(QStringLiteral("Out of memory"));
    }
    const int rc = avformat_alloc_output_context2(&out->context_, nullptr, "ipod", nullptr);
    if (rc < 0 || !out->context_) return fail(ffmpegErrorText(rc));
    out->context_->pb = out->io_;
    // The flag marks pb as the caller's, so freeing the format context leaves it for the
    // destructor.
    out->context_->flags |= AVFMT_FLAG_CUSTOM_IO;
    return out;
}

MediaFileOutput::~MediaFileOutput()
{
    if (context_) avformat_free_context(context_);
    if (io_) {
        // The buffer is freed through io_ because FFmpeg may have replaced the one passed at
        // creation.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (fd_ >= 0) ::close(fd_);
}

std::optional<QString> MediaFileOutput::writeHeader()
{
    const int rc = avformat_write_header(context_, nullptr);
    if (rc < 0) return ffmpegErrorText(rc);
    headerWritten_ = true;
    return std::nullopt;
}

std::optional<QString> MediaFileOutput::finish()
{
    if (!headerWritten_) return QStringLiteral("Nothing was written");
    // Cleared first, so a second call reports that nothing was written instead of writing another
    // trailer.
    headerWritten_ = false;
    const int rc = av_write_trailer(context_);
    avio_flush(io_);
    if (rc < 0) return ffmpegErrorText(rc);
    // Write failures during the flush are recorded in the I/O context, not returned.
    if (io_->error < 0) return ffmpegErrorText(io_->error);
    // EINVAL means the descriptor cannot be synced, which does not count as failure.
    if (::fsync(fd_) != 0 && errno != EINVAL) return QString::fromLocal8Bit(std::strerror(errno));
    return std::nullopt;
}

} // namespace lq
