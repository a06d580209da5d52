#include "platform/linux/LocalSingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace lq {

namespace {

/// Connecting and writing to a live local socket is immediate; the limit only bounds a socket
/// whose owner stopped reading.
constexpr int kHandoverTimeoutMs = 2000;

QString defaultRuntimeDirectory()
{
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty()) return QString::fromLocal8Bit(xdg);
    return QDir::tempPath() + QStringLiteral("/lumenquill-") + QString::number(::getuid());
}

std::optional<QStringList> parseMessage(const QByteArray& line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    QStringList arguments;
    for (const QJsonValue& value : document.array()) {
        if (!value.isString()) return std::nullopt;
        arguments << value.toString();
    }
    return arguments;
}

} // namespace

LocalSingleInstance::LocalSingleInstance(QString name, QString runtimeDirectory)
    : name_(std::move(name)), runtimeDirectory_(std::move(runtimeDirectory))
{
}

LocalSingleInstance::~LocalSingleInstance() = default;

std::optional<QString> LocalSingleInstance::unsafeDirectoryReason(const QString& directory)
{
    struct stat info {};
    const QByteArray path = QFile::encodeName(directory);
    if (::lstat(path.constData(), &info) != 0)
        return QStringLiteral("cannot read %1: %2").arg(directory, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(info.st_mode)) return QStringLiteral("%1 is not a directory").arg(directory);
    if (info.st_uid != ::getuid()) return QStringLiteral("%1 belongs to another user").arg(directory);
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QStringLiteral("%1 is open to other users").arg(directory);
    return std::nullopt;
}

SingleInstance::Claim LocalSingleInstance::claim(const QStringList& arguments)
{
    failureReason_.clear();
    const QString directory = runtimeDirectory_.isEmpty() ? defaultRuntimeDirectory() : runtimeDirectory_;
    // Our own fallback directory is made private from the start; an existing one is only checked.
    if (!QFileInfo::exists(directory)) {
        const QByteArray path = QFile::encodeName(directory);
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
            failureReason_ = QStringLiteral("cannot create %1: %2")
                                 .arg(directory, QString::fromLocal8Bit(std::strerror(errno)));
            return Claim::unavailable;
        }
    }
    if (const auto reason = unsafeDirectoryReason(directory)) {
        failureReason_ = *reason;
        return Claim::unavailable;
    }
    socketPath_ = directory + QLatin1Char('/') + name_ + QStringLiteral(".socket");

    if (handOver(arguments)) return Claim::handedOver;

    // Nobody listens: a leftover file of an instance that ended without cleaning up goes.
    QLocalServer::removeServer(socketPath_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        // Another launch may have started listening in between: hand over to it instead.
        const QString error = server_->errorString();
        server_.reset();
        if (handOver(arguments)) return Claim::handedOver;
        failureReason_ = QStringLiteral("cannot listen on %1: %2").arg(socketPath_, error);
        return Claim::unavailable;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] { accept(); });
    return Claim::primary;
}

bool LocalSingleInstance::handOverToRunning(const QStringList& arguments)
{
    const QString directory = runtimeDirectory_.isEmpty() ? defaultRuntimeDirectory() : runtimeDirectory_;
    failureReason_ = QStringLiteral("Lumenquill is not running");
    if (!QFileInfo::exists(directory)) return false;
    if (const auto reason = unsafeDirectoryReason(directory)) {
        failureReason_ = *reason;
        return false;
    }
    socketPath_ = directory + QLatin1Char('/') + name_ + QStringLiteral(".socket");
    return handOver(arguments);
}

bool LocalSingleInstance::handOver(const QStringList& arguments)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(kHandoverTimeoutMs)) return false;
    QByteArray message = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    message.append('\n');
    socket.write(message);
    const bool written = socket.waitForBytesWritten(kHandoverTimeoutMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kHandoverTimeoutMs);
    return written;
}

void LocalSingleInstance::accept()
{
    while (QLocalSocket* connection = server_->nextPendingConnection()) {
        QObject::connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        QPointer<QLocalSocket> guarded(connection);
        auto readMessage = [this, guarded] {
            if (!guarded) return;
            if (guarded->bytesAvailable() > kMaxMessageBytes) {
                guarded->abort();
                return;
            }
            if (!guarded->canReadLine()) return;
            const QByteArray line = guarded->readLine(kMaxMessageBytes).trimmed();
            guarded->disconnectFromServer();
            // A well-formed message only: anything else on the socket is ignored.
            if (const auto arguments = parseMessage(line); arguments && onHandover) onHandover(*arguments);
        };
        QObject::connect(connection, &QLocalSocket::readyRead, connection, readMessage);
        // The whole message may already be there before the signal is connected.
        readMessage();
    }
}

} // namespace lq
