// Global shortcuts on sway through its IPC, against a stand-in for sway on a socket of its own
// (a thread that speaks the i3 protocol): combinations bound and unbound as sway commands, the
// binding events turned into the tap's key-down and key-up, refusals (sway's and the user's own
// configuration) reported as conflicts, nothing left bound on exit, and a compositor restart.

#include "base/ManualScheduler.h"
#include "platform/VirtualKeys.h"
#include "platform/linux/wayland/SwayIpc.h"
#include "platform/linux/wayland/SwayShortcutKeyboard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lq {
namespace {

template <typename F>
bool processUntil(F done)
{
    QDeadlineTimer limit(5000);
    while (!done() && !limit.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// sway as its IPC shows it: commands answered (those naming a refused word fail), the
// configuration text, subscriptions and their events.
class FakeSway {
public:
    explicit FakeSway(QString path) : path_(std::move(path)) { start(); }
    ~FakeSway() { stop(); }

    void start()
    {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.toUtf8().constData(), sizeof(address.sun_path) - 1);
        ::unlink(address.sun_path);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listener_, 8);
        ::pipe(wake_);
        running_ = true;
        thread_ = std::thread([this] { serve(); });
    }

    /// The compositor ends: its socket and every connection go.
    void stop()
    {
        if (!running_) return;
        running_ = false;
        [[maybe_unused]] auto n = ::write(wake_[1], "x", 1);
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
        const QJsonObject event{{QStringLiteral("change"), QStringLiteral("run")},
                                {QStringLiteral("binding"), QJsonObject{{QStringLiteral("command"), command}}}};
        const QByteArray message = swayipc::encode(swayipc::kBindingEvent, QJsonDocument(event).toJson(QJsonDocument::Compact));
        std::lock_guard lock(mutex_);
        for (int fd : subscribers_) [[maybe_unused]] auto n = ::write(fd, message.constData(), size_t(message.size()));
    }

private:
    void serve()
    {
        std::map<int, QByteArray> buffers;
        while (running_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            {
                std::lock_guard lock(mutex_);
                for (int fd : clients_) fds.push_back({fd, POLLIN, 0});
            }
            ::poll(fds.data(), fds.size(), -1);
            if (!running_) return;
            if (fds[0].revents & POLLIN) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                std::lock_guard lock(mutex_);
                clients_.push_back(client);
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                char chunk[4096];
                const ssize_t n = ::read(fds[i].fd, chunk, sizeof(chunk));
                std::lock_guard lock(mutex_);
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
            for (const QString& command : QString::fromUtf8(payload).split(QLatin1Char(';'))) {
                commands_ << command.trimmed();
                const bool ok = refused_.isEmpty() || !command.contains(refused_);
                results.append(QJsonObject{{QStringLiteral("success"), ok}, {QStringLiteral("error"), ok ? QString() : QStringLiteral("Invalid bindsym command")}});
            }
            reply = QJsonDocument(results);
        } else if (type == swayipc::getConfig) {
            reply = QJsonDocument(QJsonObject{{QStringLiteral("config"), config_}});
        } else if (type == swayipc::subscribe) {
            subscribers_.push_back(fd);
            reply = QJsonDocument(QJsonObject{{QStringLiteral("success"), true}});
        }
        const QByteArray message = swayipc::encode(type, reply.toJson(QJsonDocument::Compact));
        [[maybe_unused]] auto n = ::write(fd, message.constData(), size_t(message.size()));
    }

    QString path_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> running_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<int> clients_;
    std::vector<int> subscribers_;
    QStringList commands_;
    QString config_;
    QString refused_;
};

// The X11 keyboard the sway keyboard wraps; synthetic keys are not what is tested here.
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

class SwayShortcutKeyboardTest : public ::testing::Test {
protected:
    QString socketPath() const { return dir.filePath(QStringLiteral("sway-ipc.sock")); }
    std::unique_ptr<SwayShortcutKeyboard> makeKeyboard()
    {
        auto keyboard = std::make_unique<SwayShortcutKeyboard>(inner, scheduler, socketPath());
        tap = keyboard->createTap(EventTapLocation::hid, EventTapOptions::defaultTap,
                                  eventMaskBit(EventType::keyDown) | eventMaskBit(EventType::keyUp),
                                  [this](EventType type, const KeyEvent& event) {
                                      seen.push_back({type, event.keyCode, event.flags});
                                      return std::nullopt;
                                  });
        return keyboard;
    }

    struct Seen {
        EventType type;
        std::uint16_t keyCode;
        std::uint64_t flags;
    };

    QTemporaryDir dir;
    FakeSway sway{socketPath()};
    QuietKeyboard inner;
    ManualScheduler scheduler;
    std::unique_ptr<EventTap> tap;
    std::vector<Seen> seen;
};

TEST_F(SwayShortcutKeyboardTest, ABoundCombinationFiresAsAPressAndReleaseAndIsUnboundWhenGivenBackOrOnExit)
{
    auto keyboard = makeKeyboard();
    ASSERT_TRUE(keyboard->isConnected());
    ASSERT_TRUE(keyboard->grabKey(VirtualKey::digit2, EventFlags::maskCommand));
    ASSERT_TRUE(keyboard->grabKey(VirtualKey::space, EventFlags::maskCommand | EventFlags::maskShift));
    EXPECT_TRUE(sway.commands().contains(QStringLiteral("bindsym Mod4+2 nop lumenquill Mod4+2")));
    EXPECT_TRUE(sway.commands().contains(QStringLiteral("bindsym Mod4+Shift+space nop lumenquill Mod4+Shift+space")));

    sway.runBinding(QStringLiteral("nop lumenquill Mod4+2"));
    sway.runBinding(QStringLiteral("exec foot")); // the user's own binding: not ours
    ASSERT_TRUE(processUntil([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, EventType::keyDown);
    EXPECT_EQ(seen[1].type, EventType::keyUp);
    for (const Seen& event : seen) {
        EXPECT_EQ(event.keyCode, VirtualKey::digit2);
        EXPECT_EQ(event.flags, EventFlags::maskCommand);
    }

    // The user picks another key: the old combination goes, and its event no longer fires.
    keyboard->ungrabKey(VirtualKey::digit2, EventFlags::maskCommand);
    EXPECT_TRUE(sway.commands().contains(QStringLiteral("unbindsym Mod4+2")));
    seen.clear();
    sway.runBinding(QStringLiteral("nop lumenquill Mod4+2"));
    sway.runBinding(QStringLiteral("nop lumenquill Mod4+Shift+space")); // events come in order
    ASSERT_TRUE(processUntil([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].keyCode, VirtualKey::space);

    // Two holders of one combination: it stays bound until both have given it back.
    ASSERT_TRUE(keyboard->grabKey(VirtualKey::escape, 0));
    ASSERT_TRUE(keyboard->grabKey(VirtualKey::escape, 0));
    keyboard->ungrabKey(VirtualKey::escape, 0);
    EXPECT_FALSE(sway.commands().contains(QStringLiteral("unbindsym Escape")));
    keyboard->ungrabKey(VirtualKey::escape, 0);
    EXPECT_TRUE(sway.commands().contains(QStringLiteral("unbindsym Escape")));

    keyboard.reset();
    EXPECT_EQ(sway.commands().last(), QStringLiteral("unbindsym Mod4+Shift+space"));
}

TEST_F(SwayShortcutKeyboardTest, ACombinationSwayRefusesOrTheUsersConfigurationBindsIsAConflict)
{
    sway.setConfig(QStringLiteral("set $mod Mod4\nbindsym $mod+Return exec foot\nbindsym --no-repeat Super+Shift+q kill\n"
                                  "mode \"resize\" {\n  bindsym $mod+3 resize grow width 10px\n}\n"));
    auto keyboard = makeKeyboard();
    EXPECT_FALSE(keyboard->grabKey(VirtualKey::returnKey, EventFlags::maskCommand));
    EXPECT_FALSE(keyboard->grabKey(VirtualKey::q, EventFlags::maskCommand | EventFlags::maskShift));
    // Bound only in another mode: free in the default one.
    EXPECT_TRUE(keyboard->grabKey(VirtualKey::digit3, EventFlags::maskCommand));
    sway.refuse(QStringLiteral("Mod4+4"));
    EXPECT_FALSE(keyboard->grabKey(VirtualKey::digit4, EventFlags::maskCommand));
    EXPECT_EQ(keyboard->boundNow(), std::vector<QString>{QStringLiteral("Mod4+3")});
}

TEST_F(SwayShortcutKeyboardTest, AfterACompositorRestartTheCombinationsAreBoundAgain)
{
    auto keyboard = makeKeyboard();
    ASSERT_TRUE(keyboard->grabKey(VirtualKey::digit2, EventFlags::maskCommand));
    sway.stop();
    ASSERT_TRUE(processUntil([&] { return !keyboard->isConnected(); }));
    // While sway is away a new combination is refused (and tried again by the tap later).
    EXPECT_FALSE(keyboard->grabKey(VirtualKey::digit3, EventFlags::maskCommand));
    scheduler.advance(SwayShortcutKeyboard::retryInterval);
    EXPECT_FALSE(keyboard->isConnected());

    sway.start();
    scheduler.advance(SwayShortcutKeyboard::retryInterval);
    ASSERT_TRUE(keyboard->isConnected());
    EXPECT_TRUE(sway.commands().contains(QStringLiteral("bindsym Mod4+2 nop lumenquill Mod4+2")));
    ASSERT_TRUE(processUntil([&] { return sway.hasSubscriber(); }));
    sway.runBinding(QStringLiteral("nop lumenquill Mod4+2"));
    ASSERT_TRUE(processUntil([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen[0].keyCode, VirtualKey::digit2);
}

TEST(SwayChords, NamesAndNormalForms)
{
    EXPECT_EQ(SwayShortcutKeyboard::chordFor(VirtualKey::digit2, EventFlags::maskCommand), QStringLiteral("Mod4+2"));
    EXPECT_EQ(SwayShortcutKeyboard::chordFor(VirtualKey::escape, 0), QStringLiteral("Escape"));
    EXPECT_EQ(SwayShortcutKeyboard::chordFor(VirtualKey::a, EventFlags::maskControl | EventFlags::maskAlternate),
              QStringLiteral("Ctrl+Mod1+a"));
    EXPECT_EQ(SwayShortcutKeyboard::normalizedChord(QStringLiteral("Shift+Super+Q")),
              SwayShortcutKeyboard::normalizedChord(QStringLiteral("Mod4+shift+q")));
    EXPECT_EQ(SwayShortcutKeyboard::normalizedChord(QStringLiteral("Ctrl+Alt+x")),
              SwayShortcutKeyboard::normalizedChord(QStringLiteral("Mod1+Control+x")));
}

} // namespace
} // namespace lq
