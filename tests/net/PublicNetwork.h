#pragma once
// A network of the test's own in which a server has a public address: a network namespace joined
// to this one by a veth pair, with addresses from the documentation ranges. The server's address
// is not on any of this machine's interfaces, so nothing has to be told to take it for public.
// Needs CAP_NET_ADMIN (the tests run as root).

#include <QCoreApplication>
#include <QHostAddress>
#include <QProcess>
#include <QString>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace lq::testing {

class PublicNetwork {
public:
    PublicNetwork()
    {
        // Per process: test programs run side by side, each with a subnet of its own.
        const qint64 pid = QCoreApplication::applicationPid();
        const int slot = int(pid % 64);
        name_ = QStringLiteral("lqpub%1").arg(pid);
        hostSide_ = QStringLiteral("lqa%1").arg(pid);
        const QString peerSide = QStringLiteral("lqb%1").arg(pid);
        const QString base = QStringLiteral("203.0.113.%1");
        const QString ours = base.arg(slot * 4 + 1);
        server_ = QHostAddress(base.arg(slot * 4 + 2));
        ip({QStringLiteral("netns"), QStringLiteral("del"), name_}); // one a crashed run left
        ready_ = ip({QStringLiteral("netns"), QStringLiteral("add"), name_})
            && ip({QStringLiteral("link"), QStringLiteral("add"), hostSide_, QStringLiteral("type"), QStringLiteral("veth"),
                   QStringLiteral("peer"), QStringLiteral("name"), peerSide})
            && ip({QStringLiteral("link"), QStringLiteral("set"), peerSide, QStringLiteral("netns"), name_})
            && ip({QStringLiteral("addr"), QStringLiteral("add"), ours + QStringLiteral("/30"), QStringLiteral("dev"), hostSide_})
            && ip({QStringLiteral("link"), QStringLiteral("set"), hostSide_, QStringLiteral("up")})
            && ip({QStringLiteral("-n"), name_, QStringLiteral("addr"), QStringLiteral("add"), server_.toString() + QStringLiteral("/30"),
                   QStringLiteral("dev"), peerSide})
            && ip({QStringLiteral("-n"), name_, QStringLiteral("link"), QStringLiteral("set"), peerSide, QStringLiteral("up")})
            && ip({QStringLiteral("-n"), name_, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")});
    }
    ~PublicNetwork()
    {
        ip({QStringLiteral("link"), QStringLiteral("del"), hostSide_});
        ip({QStringLiteral("netns"), QStringLiteral("del"), name_});
    }
    PublicNetwork(const PublicNetwork&) = delete;
    PublicNetwork& operator=(const PublicNetwork&) = delete;

    bool ready() const { return ready_; }
    /// The address a server in the namespace listens on.
    QHostAddress serverAddress() const { return server_; }
    /// Moves the calling thread into the namespace (sockets it makes from then on live there).
    bool enter() const
    {
        const int fd = ::open(QStringLiteral("/run/netns/%1").arg(name_).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
        ::close(fd);
        return entered;
    }

private:
    static bool ip(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("ip"), arguments);
        return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QString name_;
    QString hostSide_;
    QHostAddress server_;
    bool ready_ = false;
};

} // namespace lq::testing
