#include "platform/linux/freedesktop/LocalSingleInstance.h"

#include "base/ComponentLog.h"
#include "base/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <algorithm>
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

QString defaultFallbackDirectory()
{
    QString cache = QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"));
    if (cache.isEmpty() || QDir::isRelativePath(cache)) cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/lumenquill/instance");
}

constexpr auto singleInstanceLog = &componentLog<"SingleInstance">;

/// Creates `directory` (and missing parents) private to the user; an existing one is left as
/// it is, for the caller to check. The reason when it cannot be made.
std::optional<QString> makePrivateDirectory(const QString& directory)
{
    if (QFileInfo::exists(directory)) return std::nullopt;
    const QString parent = QFileInfo(directory).path();
    if (parent != directory && !QFileInfo::exists(parent))
        if (auto reason = makePrivateDirectory(parent)) return reason;
    const QByteArray path = QFile::encodeName(directory);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("cannot create %1: %2").arg(directory, QString::fromLocal8Bit(std::strerror(errno)));
    return std::nullopt;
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

LocalSingleInstance::LocalSingleInstance(QString name, QString runtimeDirectory, QString fallbackDirectory)
    : name_(std::move(name)), runtimeDirectory_(std::move(runtimeDirectory)),
      fallbackDirectory_(std::move(fallbackDirectory))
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

std::optional<QString> LocalSingleInstance::safeDirectory(bool create)
{
    const QString runtime = runtimeDirectory_.isEmpty() ? defaultRuntimeDirectory() : runtimeDirectory_;
    // Our own directories are made private from the start; an existing one is only checked.
    std::optional<QString> reason = create ? makePrivateDirectory(runtime) : std::nullopt;
    if (!reason) reason = unsafeDirectoryReason(runtime);
    if (!reason) return runtime;
    const QString fallback = fallbackDirectory_.isEmpty() ? defaultFallbackDirectory() : fallbackDirectory_;
    std::optional<QString> fallbackReason = create ? makePrivateDirectory(fallback) : std::nullopt;
    if (!fallbackReason) fallbackReason = unsafeDirectoryReason(fallback);
    // The folder holding ours must not let anyone else swap it out either.
    if (!fallbackReason) {
        struct stat parent {};
        const QByteArray parentPath = QFile::encodeName(QFileInfo(fallback).path());
        if (::lstat(parentPath.constData(), &parent) != 0 || parent.st_uid != ::getuid()
            || (parent.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            fallbackReason = QStringLiteral("%1 is not the user's own").arg(QFileInfo(fallback).path());
    }
    if (fallbackReason) {
        failureReason_ = *reason + QStringLiteral("; ") + *fallbackReason;
        return std::nullopt;
    }
    if (create)
        singleInstanceLog().notice(QStringLiteral("Not using the runtime folder for the single-instance socket (%1); using %2 instead")
                                       .arg(*reason, fallback));
    return fallback;
}

SingleInstance::Claim LocalSingleInstance::claim(const QStringList& arguments)
{
    failureReason_.clear();
    const std::optional<QString> safe = safeDirectory(true);
    if (!safe) return Claim::unavailable;
    const QString& directory = *safe;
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
    // The running instance placed its socket by the same rule, the fallback folder included.
    const std::optional<QString> directory = safeDirectory(false);
    if (!directory) {
        // Neither folder exists: nothing ever ran here.
        if (!QFileInfo::exists(runtimeDirectory_.isEmpty() ? defaultRuntimeDirectory() : runtimeDirectory_)
            && !QFileInfo::exists(fallbackDirectory_.isEmpty() ? defaultFallbackDirectory() : fallbackDirectory_))
            failureReason_ = QStringLiteral("Lumenquill is not running");
        return false;
    }
    failureReason_ = QStringLiteral("Lumenquill is not running");
    socketPath_ = *directory + QLatin1Char('/') + name_ + QStringLiteral(".socket");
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
        // A launch writes its message as it connects; connections that keep us waiting (a flood,
        // a writer that never finishes its line) are closed oldest first beyond a few, so they
        // cannot pile up open files or memory.
        open_.erase(std::remove_if(open_.begin(), open_.end(), [](const QPointer<QLocalSocket>& c) { return !c; }), open_.end());
        open_.push_back(guarded);
        while (open_.size() > kMaxOpenConnections) {
            if (QLocalSocket* oldest = open_.front()) oldest->abort();
            open_.pop_front();
        }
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
