#pragma once
// Pipes for selection transfers: the other client writes into one end, we read the other, each
// side bounded by a deadline so that a client that stops answering costs only that time.

#include <QByteArray>

#include <chrono>
#include <optional>

namespace lq::waylandpipes {

struct Pipe {
    int read = -1;
    int write = -1;

    /// A pipe whose read end does not block; none when the system has no descriptors left.
    static std::optional<Pipe> open();
    Pipe() = default;
    Pipe(Pipe&& other) noexcept;
    Pipe& operator=(Pipe&&) = delete;
    ~Pipe();
    void closeWrite();
};

/// Reads until the writer closes its end; none when `deadline` passes first or the read fails.
/// Leaves `fd` open.
std::optional<QByteArray> readAll(int fd, std::chrono::steady_clock::time_point deadline);
/// Writes `bytes` and closes `fd`; gives up at `deadline` or when the reader goes away.
bool writeAll(int fd, const QByteArray& bytes, std::chrono::steady_clock::time_point deadline);

} // namespace lq::waylandpipes
