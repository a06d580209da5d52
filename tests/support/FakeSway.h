/*
 * A server thread and the test thread share one mutex over the connection lists and the scripted
 * state. The server thread polls the listening socket, a wake pipe and every client, joins each
 * connection's bytes into whole messages with swayipc::take, and answers each message under that
 * lock. Replies and events both go out through send. stop joins the thread before it closes any
 * descriptor, so the same object can start again on its path. QuietKeyboard makes no taps, sources
 * or events, and it reports both access checks as granted.
 */
#pragma once
// A stand-in for sway on a socket of its own, for tests of our sway IPC clients: a thread that
// speaks the i3 protocol, answers commands (those naming a refused word fail), the configuration
// text and subscriptions, and sends binding events; it can end (its socket and every connection
// go, as when the compositor exits) and start again on the same path. Plus a keyboard that sends
// nothing, for the sway keyboard to wrap.

#include "platform/KeyboardEvents.h"
#include "platform/linux/wayland/SwayIpc.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lq::testing {

class FakeSway {
public:
    explicit FakeSway(QString path) : path_(std::move(path)) { start(); }
    ~FakeSway() { stop(); }

    void start()
    {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path was zeroed by value-initialisation and only size minus one bytes are copied, so
        // a path that is too long is cut short but still ends in a zero byte.
        std::strncpy(address.sun_path, path_.toUtf8().constData(), sizeof(address.sun_path) - 1);
        ::unlink(address.sun_path);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listener_, 8);
        ::pipe(wake_);
        // This is set before the thread exists, so the loop in serve sees true on its first check.
        running_ = true;
        thread_ = std::thread([this] { serve(); });
    }

    /// The compositor ends: its socket and every connection go.
    void stop()
    {
        // A second stop, or the destructor after an explicit stop, returns here.
        if (!running_) return;
        running_ = false;
        // The byte makes the server's blocking poll return so it sees running_ false and exits;
        // without it, join would wait until some client wrote.
        [[maybe_unused]] auto n = ::write(wake_[1], "x", 1);
        // Descriptors are closed only after the join, so the server never polls or reads one that
        // stop has closed.
        thread_.join();
        std::lock_guard lock(mutex_);
        for (int fd : clients_) ::close(fd);
        clients_.clear();
        subscribers_.clear();
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
        ::unlink(path_.toUtf8().constData());
    }

    void setConfig(const QString& text)
    {
        std::lock_guard lock(mutex_);
        config_ = text;
    }
    void refuse(const QString& word)
    {
        std::lock_guard lock(mutex_);
        refused_ = word;
    }
    QStringList commands() const
    {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    bool hasSubscriber() const
    {
        std::lock_guard lock(mutex_);
        return !subscribers_.empty();
    }
    void runBinding(const QString& command)
    {
        // The event carries the change "run" and the command nested under binding.command.
        sendEvent(swayipc::kBindingEvent, {{QStringLiteral("change"), QStringLiteral("run")},
                                           {QStringLiteral("binding"), QJsonObject{{QStringLiteral("command"), command}}}});
    }
    /// Sends an event of `type` to every subscriber.
    void sendEvent(std::uint32_t type, const QJsonObject& event)
    {
        std::lock_guard lock(mutex_);
        // The lock stops the server thread from erasing or closing a subscriber during the loop.
        for (int fd : subscribers_) send(fd, type, QJsonDocument(event));
    }
    /// What get_tree answers from now on.
    void setTree(const QJsonObject& tree)
    {
        std::lock_guard lock(mutex_);
        tree_ = tree;
    }
    int treeRequests() const
    {
        std::lock_guard lock(mutex_);
        return treeRequests_;
    }

private:
    void serve()
    {
        // This map is local to the server thread, so it needs no lock; a message split across two
        // reads is completed on a later round.
        std::map<int, QByteArray> buffers;
        while (running_) {
            // Slots 0 and 1 are fixed, and clients start at index 2, which the read loop below
            // relies on.
            std::vector<pollfd> fds{{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            {
                std::lock_guard lock(mutex_);
                // Only the copy is made under the lock; poll then blocks without it, so the test
                // thread can send events meanwhile.
                for (int fd : clients_) fds.push_back({fd, POLLIN, 0});
            }
            ::poll(fds.data(), fds.size(), -1);
            // After a wake-up from stop, return before touching descriptors that stop is about to
            // close.
            if (!running_) return;
            // A newly accepted client enters the poll set only on the next round.
            if (fds[0].revents & POLLIN) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                std::lock_guard lock(mutex_);
                clients_.push_back(client);
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                // POLLHUP is included so a closed peer is read, gets 0, and is dropped.
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                char chunk[4096];
                const ssize_t n = ::read(fds[i].fd, chunk, sizeof(chunk));
                std::lock_guard lock(mutex_);
                // Both end of file and a read error drop the descriptor from both lists before
                // closing it.
                if (n <= 0) {
                    std::erase(clients_, fds[i].fd);
                    std::erase(subscribers_, fds[i].fd);
                    ::close(fds[i].fd);
                    continue;
                }
                QByteArray& buffer = buffers[fds[i].fd];
                buffer.append(chunk, n);
                while (auto message = swayipc::take(buffer)) answer(fds[i].fd, message->first, message->second);
            }
        }
    }

    // Holds mutex_.
    void answer(int fd, std::uint32_t type, const QByteArray& payload)
    {
        QJsonDocument reply;
        if (type == swayipc::runCommand) {
            QJsonArray results;
            // For example, the payload "bindsym a; bindsym b" logs "bindsym a" and "bindsym b" and
            // returns two results in that order.
            for (const QString& command : QString::fromUtf8(payload).split(QLatin1Char(';'))) {
                commands_ << command.trimmed();
                // An empty refused word refuses nothing; otherwise the match is by substring, so
                // one word can fail several commands.
                const bool ok = refused_.isEmpty() || !command.contains(refused_);
                results.append(QJsonObject{{QStringLiteral("success"), ok}, {QStringLiteral("error"), ok ? QString() : QStringLiteral("Invalid bindsym command")}});
            }
            reply = QJsonDocument(results);
        } else if (type == swayipc::getTree) {
            ++treeRequests_;
            reply = QJsonDocument(tree_);
        } else if (type == swayipc::getConfig) {
            reply = QJsonDocument(QJsonObject{{QStringLiteral("config"), config_}});
        } else if (type == swayipc::subscribe) {
            // Any subscribe succeeds whatever event types it names, and this descriptor then gets
            // every later sendEvent.
            subscribers_.push_back(fd);
            reply = QJsonDocument(QJsonObject{{QStringLiteral("success"), true}});
        }
        // Other message types get a null document as the reply, under the type that was asked.
        send(fd, type, reply);
    }

    /// One message of the protocol: a reply, or an event to a subscriber.
    static void send(int fd, std::uint32_t type, const QJsonDocument& payload)
    {
        const QByteArray message = swayipc::encode(type, payload.toJson(QJsonDocument::Compact));
        [[maybe_unused]] auto n = ::write(fd, message.constData(), size_t(message.size()));
    }

    QString path_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    // This is atomic because the test thread writes it while the server thread reads it without
    // the mutex.
    std::atomic<bool> running_{false};
    std::thread thread_;
    // It is mutable so the const accessors can lock it.
    mutable std::mutex mutex_;
    std::vector<int> clients_;
    std::vector<int> subscribers_;
    // Every command received, trimmed, refused ones included, across all connections.
    QStringList commands_;
    QString config_;
    QString refused_;
    QJsonObject tree_;
    int treeRequests_ = 0;
};

// The X11 keyboard a sway keyboard wraps; synthetic keys are not what these tests are about.
class QuietKeyboard final : public KeyboardEvents {
public:
    std::unique_ptr<EventTap> createTap(EventTapLocation, EventTapOptions, EventMask, EventTap::Callback) override { return nullptr; }
    std::optional<EventSource> createEventSource(EventSourceState) override { return std::nullopt; }
    std::optional<KeyEvent> createKeyboardEvent(const std::optional<EventSource>&, std::uint16_t, bool) override { return std::nullopt; }
    std::optional<ScrollWheelEvent> createScrollWheelEvent(const std::optional<EventSource>&, std::int32_t, std::int32_t) override
    {
        return std::nullopt;
    }
    void post(const KeyEvent&, EventTapLocation) override {}
    void post(const ScrollWheelEvent&, EventTapLocation) override {}
    bool preflightListenEventAccess() override { return true; }
    bool requestListenEventAccess() override { return true; }
};

} // namespace lq::testing
