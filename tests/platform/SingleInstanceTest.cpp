// One running instance per user: on Linux over a local socket in a private runtime directory (a
// second launch hands its arguments over, a dead instance's socket is replaced, a directory other
// users can reach is never used: a private folder of our own is), and the simulated facility's registry.

#include "platform/linux/freedesktop/LocalSingleInstance.h"
#include "platform/sim/SimSingleInstance.h"
#include "support/EventLoopWaits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <cstring>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace lq {
namespace {

using Claim = SingleInstance::Claim;

using testing::processUntil;

// A temporary directory set to 0700, the mode a per-user runtime directory must have for the
// facility to use it, as the unsafe-directory test shows.
struct PrivateDir {
    QTemporaryDir dir;
    // The chmod makes the mode exactly 0700, so all group and other bits are clear whatever the
    // temporary directory was created with.
    PrivateDir() { ::chmod(QFile::encodeName(dir.path()).constData(), 0700); }
    QString path() const { return dir.path(); }
};

TEST(LocalSingleInstanceTest, ASecondLaunchHandsItsArgumentsToTheRunningOne)
{
    PrivateDir runtime;
    // With a name and a runtime directory, the socket lives at <runtime>/<name>.socket, as the
    // fallback test checks.
    LocalSingleInstance first(QStringLiteral("lq-test"), runtime.path());
    std::vector<QStringList> received;
    first.onHandover = [&](const QStringList& arguments) { received.push_back(arguments); };
    // primary means this process now owns the socket; if it does not, the failure reason is
    // printed.
    ASSERT_EQ(first.claim({QStringLiteral("lumenquill")}), Claim::primary) << first.failureReason().toStdString();

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(first.socketPath()).constData(), &info), 0);
    // Every group and other permission bit on the socket file must be clear.
    EXPECT_EQ(info.st_mode & (S_IRWXG | S_IRWXO), 0u) << "the socket is the user's alone";

    // The second argument list, with non-ASCII letters, quotes and a newline, checks that the
    // message encodes them so they arrive unchanged.
    for (const QStringList& arguments : {QStringList{QStringLiteral("lumenquill"), QStringLiteral("--desktop=x11")},
                                         QStringList{QStringLiteral("lumenquill"), QString::fromUtf8("späť \"x\"\n")}}) {
        // Each second instance uses the same name and directory, so it finds the first one
        // listening.
        LocalSingleInstance second(QStringLiteral("lq-test"), runtime.path());
        EXPECT_EQ(second.claim(arguments), Claim::handedOver);
        // The handover reaches the first instance asynchronously, so the event loop runs until it
        // arrives.
        ASSERT_TRUE(processUntil([&] { return !received.empty(); }));
        EXPECT_EQ(received.back(), arguments);
        received.clear();
    }
}

TEST(LocalSingleInstanceTest, ASocketNobodyListensOnIsReplaced)
{
    PrivateDir runtime;
    const QString path = runtime.path() + QStringLiteral("/lq-test.socket");
    // A socket file left by an instance that crashed: bound once, then its process went away.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    // address is zero-initialised and at most size minus one bytes are copied, so sun_path stays
    // terminated even if the path were cut.
    std::strncpy(address.sun_path, encoded.constData(), sizeof(address.sun_path) - 1);
    // Binding creates the socket file; closing without listen leaves a file that nobody accepts
    // on, as a crashed instance would.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(path));

    LocalSingleInstance instance(QStringLiteral("lq-test"), runtime.path());
    // The claim must see that nobody listens and take over the path, rather than handing over or
    // failing.
    EXPECT_EQ(instance.claim({}), Claim::primary) << instance.failureReason().toStdString();
}

TEST(LocalSingleInstanceTest, MalformedOrOversizedMessagesAreIgnored)
{
    PrivateDir runtime;
    LocalSingleInstance instance(QStringLiteral("lq-test"), runtime.path());
    int handovers = 0;
    instance.onHandover = [&](const QStringList&) { ++handovers; };
    ASSERT_EQ(instance.claim({}), Claim::primary);

    // Each message is a full line but not a JSON array of strings: not JSON, an object, and an
    // array of numbers.
    for (const QByteArray& message : {QByteArray("not json\n"), QByteArray("{\"a\":1}\n"), QByteArray("[1,2]\n"),
                                      QByteArray(LocalSingleInstance::kMaxMessageBytes + 10, '[')}) {
        QLocalSocket socket;
        socket.connectToServer(instance.socketPath());
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(message);
        socket.waitForBytesWritten(2000);
        // The instance closes each bad connection; waiting for the unconnected state confirms this
        // before the next message is sent.
        ASSERT_TRUE(processUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }))
            << "the running instance ends the connection";
    }
    // None of the messages counted as a handover.
    EXPECT_EQ(handovers, 0);
}

TEST(LocalSingleInstanceTest, AnUnsafeRuntimeDirectoryIsNotUsedAndOneInstanceStillRunsFromThePrivateFallback)
{
    QTemporaryDir root;
    PrivateDir target;
    const QString link = root.path() + QStringLiteral("/link");
    // The link points at a private directory, yet its case still falls back, so the check looks at
    // the path itself and not only at the target's mode.
    ASSERT_TRUE(QFile::link(target.path(), link));
    struct Case {
        const char* label;
        QString runtime;
        mode_t mode;
    };
    const QString open = root.path() + QStringLiteral("/open");
    // 0777, 0750 and 0701 each grant some access to group or others; mode 0 marks the link case,
    // where no chmod is done.
    const Case cases[] = {{"0777", open, 0777}, {"0750", open, 0750}, {"0701", open, 0701}, {"a symbolic link", link, 0}};
    QDir().mkpath(open);
    for (const Case& c : cases) {
        // chmod follows symbolic links, so skipping it for the link keeps the private target's
        // mode as it is.
        if (c.mode) ::chmod(QFile::encodeName(c.runtime).constData(), c.mode);
        // The fallback's parent is the user's cache folder, made here as a fresh one would be.
        const QString fallback = root.path() + QStringLiteral("/cache-%1/lumenquill/instance").arg(QLatin1String(c.label));
        // The fallback does not exist beforehand; the claim creates it, and the check below shows
        // it ends up private.
        LocalSingleInstance first(QStringLiteral("lq-test"), c.runtime, fallback);
        ASSERT_EQ(first.claim({}), Claim::primary) << c.label << ": " << first.failureReason().toStdString();
        EXPECT_EQ(first.socketPath(), fallback + QStringLiteral("/lq-test.socket")) << c.label;
        // The unsafe runtime directory gets no socket file.
        EXPECT_FALSE(QFile::exists(c.runtime + QStringLiteral("/lq-test.socket"))) << c.label;
        EXPECT_FALSE(LocalSingleInstance::unsafeDirectoryReason(fallback).has_value()) << c.label;

        std::vector<QStringList> received;
        first.onHandover = [&](const QStringList& arguments) { received.push_back(arguments); };
        // A second instance given the same pair of directories finds the first one through the
        // fallback as well.
        LocalSingleInstance second(QStringLiteral("lq-test"), c.runtime, fallback);
        EXPECT_EQ(second.claim({QStringLiteral("--again")}), Claim::handedOver) << c.label;
        EXPECT_TRUE(processUntil([&] { return !received.empty(); })) << c.label;
        // A command that only hands over (--trigger) finds the socket by the same rule.
        received.clear();
        LocalSingleInstance trigger(QStringLiteral("lq-test"), c.runtime, fallback);
        // handOverToRunning only delivers arguments to the running instance and never claims the
        // socket itself.
        EXPECT_TRUE(trigger.handOverToRunning({QStringLiteral("--trigger"), QStringLiteral("explain")}))
            << c.label << ": " << trigger.failureReason().toStdString();
        EXPECT_TRUE(processUntil([&] { return !received.empty(); })) << c.label;
    }

    // Only when the fallback is unsafe too does the facility give up, saying why for both.
    const QString openFallback = root.path() + QStringLiteral("/open-fallback");
    QDir().mkpath(openFallback);
    ::chmod(QFile::encodeName(openFallback).constData(), 0755);
    // open was left at 0701 by the last case and openFallback is 0755, so both are unsafe: the
    // claim is unavailable, and the reason names each directory.
    LocalSingleInstance neither(QStringLiteral("lq-test"), open, openFallback);
    EXPECT_EQ(neither.claim({}), Claim::unavailable);
    EXPECT_TRUE(neither.failureReason().contains(open + QStringLiteral(" is open to other users")));
    EXPECT_TRUE(neither.failureReason().contains(openFallback + QStringLiteral(" is open to other users")));

    // A missing runtime directory is created private, then used.
    const QString created = target.path() + QStringLiteral("/runtime");
    // The runtime directory does not exist yet; the claim creates it inside the private target and
    // uses it, so the open fallback is not needed.
    LocalSingleInstance instance(QStringLiteral("lq-test"), created, openFallback);
    EXPECT_EQ(instance.claim({}), Claim::primary);
    EXPECT_EQ(instance.socketPath(), created + QStringLiteral("/lq-test.socket"));
    EXPECT_FALSE(LocalSingleInstance::unsafeDirectoryReason(created).has_value());
}

// Thousands of connections that never say anything useful (garbage, lines never finished, writers
// that stay): the running instance keeps a bounded number open and still takes the next launch's
// message at once.
TEST(LocalSingleInstanceTest, AFloodOfConnectionsCostsTheRunningInstanceNothing)
{
    PrivateDir runtime;
    LocalSingleInstance instance(QStringLiteral("lq-test"), runtime.path());
    std::vector<QStringList> received;
    instance.onHandover = [&](const QStringList& arguments) { received.push_back(arguments); };
    ASSERT_EQ(instance.claim({}), Claim::primary);

    // Counts this process's open descriptors; System is included so descriptors that are not
    // regular files, such as sockets, are counted.
    const auto openFiles = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size(); };
    const qsizetype filesBefore = openFiles();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(instance.socketPath());
    std::strncpy(address.sun_path, encoded.constData(), sizeof(address.sun_path) - 1);
    constexpr int kFlood = 3000;
    std::vector<int> clients;
    for (int i = 0; i < kFlood; ++i) {
        // Nonblocking, so a full backlog makes connect fail at once instead of blocking this
        // thread, which also runs the instance's event loop.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd); // the backlog is full: let the instance catch up
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            continue;
        }
        clients.push_back(fd);
        // The clients split into thirds: one third sends a garbage line, one sends half a line
        // that is never finished, and one sends nothing; all of them stay connected.
        const QByteArray garbage = i % 3 == 0 ? QByteArray("\x01\xff garbage\n") : i % 3 == 1 ? QByteArray("[\"half a line") : QByteArray();
        if (!garbage.isEmpty()) (void)::write(fd, garbage.constData(), size_t(garbage.size()));
        // Every 50 connections the instance gets a turn to accept and drop connections.
        if (i % 50 == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    testing::processFor(200);
    // At least half of the 3000 must have connected, or the flood would put little load on the
    // instance.
    EXPECT_GT(clients.size(), std::size_t(kFlood / 2));
    // The clients' own files are the test's; the instance's side stays within its bound.
    EXPECT_LE(openFiles() - filesBefore - qsizetype(clients.size()), qsizetype(LocalSingleInstance::kMaxOpenConnections) + 8);

    LocalSingleInstance trigger(QStringLiteral("lq-test"), runtime.path());
    EXPECT_TRUE(trigger.handOverToRunning({QStringLiteral("--trigger"), QStringLiteral("explain")}))
        << trigger.failureReason().toStdString();
    EXPECT_TRUE(processUntil([&] { return !received.empty(); }));
    // Exactly one handover arrives: none of the flood's connections became one.
    EXPECT_EQ(received.size(), 1u);
    for (int fd : clients) ::close(fd);
}

TEST(SimSingleInstanceTest, TheRegistryKeepsOneRunningInstanceUntilItEnds)
{
    // Instances built on the same registry see each other, as instances would through a shared
    // channel.
    SimInstanceRegistry registry;
    std::vector<QStringList> received;
    {
        SimSingleInstance first(registry);
        first.onHandover = [&](const QStringList& arguments) { received.push_back(arguments); };
        EXPECT_EQ(first.claim({QStringLiteral("a")}), Claim::primary);
        SimSingleInstance second(registry);
        EXPECT_EQ(second.claim({QStringLiteral("b")}), Claim::handedOver);
        // In the simulation the handover reaches the first instance during the claim, with no
        // event loop run.
        EXPECT_EQ(received, std::vector<QStringList>{{QStringLiteral("b")}});
    }
    // The first instance was destroyed at the end of the block and released its place in the
    // registry, so a new claim is primary again.
    SimSingleInstance third(registry);
    EXPECT_EQ(third.claim({}), Claim::primary) << "the first instance ended";

    // A non-empty unavailableReason makes the claim unavailable and becomes its failure reason.
    registry.unavailableReason = QStringLiteral("no session bus");
    SimSingleInstance fourth(registry);
    EXPECT_EQ(fourth.claim({}), Claim::unavailable);
    EXPECT_EQ(fourth.failureReason(), QStringLiteral("no session bus"));
}

} // namespace
} // namespace lq
