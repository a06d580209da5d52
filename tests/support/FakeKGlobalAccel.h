#pragma once
// A private session bus (its own dbus-daemon) and a stand-in for KDE's shortcut service on it:
// org.kde.kglobalaccel at /kglobalaccel answering doRegister, setShortcut (a key another component
// holds is not given: the answer names none), unregister, and setForeignShortcut, with which the
// desktop's shortcut settings change an action's keys — the service then tells the action's owner
// through yourShortcutGotChanged, as the real one does. It answers on a thread of its own.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <memory>

namespace lq::testing {

/// A dbus-daemon of the test's own; empty address when it did not start.
class PrivateBus {
public:
    PrivateBus()
    {
        daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (daemon_.waitForReadyRead(10000)) address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    const QString& address() const { return address_; }
    /// A connection of its own under `name`.
    QDBusConnection connect(const QString& name)
    {
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

class FakeKGlobalAccel final : public QDBusVirtualObject {
public:
    static inline const QString kInterface = QStringLiteral("org.kde.KGlobalAccel");

    /// Serves on `bus` (a connection of its own) from a thread of its own.
    explicit FakeKGlobalAccel(QDBusConnection bus) : bus_(std::move(bus))
    {
        qDBusRegisterMetaType<QList<int>>();
        moveToThread(&thread_);
        thread_.start();
        registered_ = bus_.registerVirtualObject(QStringLiteral("/kglobalaccel"), this)
            && bus_.registerService(QStringLiteral("org.kde.kglobalaccel"));
    }
    ~FakeKGlobalAccel() override
    {
        bus_.unregisterObject(QStringLiteral("/kglobalaccel"));
        thread_.quit();
        thread_.wait();
    }

    bool isRegistered() const { return registered_; }
    QStringList calls() const
    {
        QMutexLocker lock(&mutex_);
        return calls_;
    }
    /// Keys another component holds: asked for, the service answers with none.
    void takeForAnother(int key)
    {
        QMutexLocker lock(&mutex_);
        taken_ << key;
    }
    /// What the desktop's shortcut settings do when the user gives `action` of `component` other keys.
    static QDBusMessage foreignShortcut(const QString& component, const QString& action, const QList<int>& keys)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"),
                                                           kInterface, QStringLiteral("setForeignShortcut"));
        call << QStringList{component, action, component, action} << QVariant::fromValue(keys);
        return call;
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != kInterface) return false;
        const QVariantList args = message.arguments();
        const QStringList actionId = args.value(0).toStringList();
        const QString member = message.member();
        QVariantList reply;
        if (member == QLatin1String("doRegister")) {
            record(QStringLiteral("doRegister ") + actionId.value(0) + QLatin1Char('/') + actionId.value(1));
        } else if (member == QLatin1String("setShortcut")) {
            const QList<int> keys = qdbus_cast<QList<int>>(args.value(1));
            record(QStringLiteral("setShortcut ") + actionId.value(1));
            QMutexLocker lock(&mutex_);
            reply << QVariant::fromValue(keys.isEmpty() || taken_.contains(keys.first()) ? QList<int>() : keys);
        } else if (member == QLatin1String("unregister")) {
            record(QStringLiteral("unregister ") + args.value(0).toString() + QLatin1Char('/') + args.value(1).toString());
            reply << true;
        } else if (member == QLatin1String("setForeignShortcut")) {
            const QList<int> keys = qdbus_cast<QList<int>>(args.value(1));
            record(QStringLiteral("setForeignShortcut ") + actionId.value(1));
            QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/kglobalaccel"), kInterface, QStringLiteral("yourShortcutGotChanged"));
            changed << actionId << QVariant::fromValue(keys);
            connection.send(changed);
        } else {
            return false;
        }
        connection.send(message.createReply(reply));
        return true;
    }

private:
    void record(const QString& call)
    {
        QMutexLocker lock(&mutex_);
        calls_ << call;
    }

    QDBusConnection bus_;
    QThread thread_;
    bool registered_ = false;
    mutable QMutex mutex_;
    QStringList calls_;
    QList<int> taken_;
};

} // namespace lq::testing
