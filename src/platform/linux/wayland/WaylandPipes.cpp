/*
 * Creates pipes for selection transfers and moves bytes through them, with each side bounded by a
 * steady-clock deadline. open gives a pipe whose ends are close-on-exec and whose read end does
 * not block. readAll polls that end and gathers chunks until end of file. writeAll makes its
 * descriptor non-blocking, writes whatever fits each time poll reports room, and always closes the
 * descriptor. A Pipe owns both descriptors and closes them when destroyed; a moved-from Pipe holds
 * -1 in both.
 */
#include "platform/linux/wayland/WaylandPipes.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace lq::waylandpipes {
namespace {

// Truncates to whole milliseconds and clamps a passed deadline to 0, so poll returns at once
// instead of receiving a negative, unbounded timeout: 1.4 ms left gives 1, and 3 ms past gives 0.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : int(left.count());
}

} // namespace

std::optional<Pipe> Pipe::open()
{
    int fds[2];
    // O_CLOEXEC keeps both ends out of any child process; a failed pipe2 gives none and opens
    // nothing.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    Pipe pipe;
    pipe.read = fds[0];
    pipe.write = fds[1];
    return pipe;
}

Pipe::Pipe(Pipe&& other) noexcept : read(other.read), write(other.write)
{
    // Leaves the source empty so that its destructor closes nothing this pipe now owns.
    other.read = other.write = -1;
}

Pipe::~Pipe()
{
    if (read >= 0) ::close(read);
    closeWrite();
}

void Pipe::closeWrite()
{
    // Resetting to -1 makes a second call, and the destructor afterwards, close nothing twice.
    if (write >= 0) ::close(write);
    write = -1;
}

std::optional<QByteArray> readAll(int fd, std::chrono::steady_clock::time_point deadline)
{
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        // Each pass recomputes the time left, so a retry after EINTR never extends the deadline.
        const int waited = ::poll(&ready, 1, millisecondsUntil(deadline));
        if (waited < 0 && errno == EINTR) continue;
        if (waited <= 0) return std::nullopt; // the writer did not finish in time
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read of 0 means every write end is closed: the bytes so far, possibly none, are the
        // whole answer.
        if (got == 0) return bytes;
        if (got < 0) {
            // EAGAIN is possible because the read end does not block; the loop polls again rather
            // than failing.
            if (errno == EINTR || errno == EAGAIN) continue;
            return std::nullopt;
        }
        bytes.append(buffer, got);
    }
}

bool writeAll(int fd, const QByteArray& bytes, std::chrono::steady_clock::time_point deadline)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    qsizetype done = 0;
    bool complete = true;
    while (done < bytes.size()) {
        pollfd ready{fd, POLLOUT, 0};
        const int waited = ::poll(&ready, 1, millisecondsUntil(deadline));
        if (waited < 0 && errno == EINTR) continue;
        // POLLERR or POLLHUP means the reader has gone, so the remaining bytes are dropped.
        if (waited <= 0 || (ready.revents & (POLLERR | POLLHUP))) {
            complete = false;
            break;
        }
        const ssize_t put = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            complete = false;
            break;
        }
        done += put;
    }
    ::close(fd);
    return complete;
}

} // namespace lq::waylandpipes
