#pragma once
// Tests against a real Secret Service (gnome-keyring), as .ci/keyring-session starts one:
// LQ_TEST_SECRET_SERVICE=1 makes them run (and a missing service then fails them), and
// LQ_TEST_KEYRING_PASSWORD unlocks the login collection again after a test locked it.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <gtest/gtest.h>

namespace lq::testing {

inline bool secretServiceTestsEnabled()
{
    return qEnvironmentVariable("LQ_TEST_SECRET_SERVICE") == QLatin1String("1");
}

#define LQ_REQUIRE_SECRET_SERVICE()                                                                       \
    if (!::lq::testing::secretServiceTestsEnabled())                                                       \
    GTEST_SKIP() << "set LQ_TEST_SECRET_SERVICE=1 with a Secret Service running (.ci/keyring-session)"

/// Locks or unlocks the keyring's default collection behind our keychain's back.
class KeyringControl {
public:
    /// Locks the default collection; false when the service refused.
    bool lock()
    {
        QDBusMessage reply = call(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"),
                                  {QVariant::fromValue(QList<QDBusObjectPath>{defaultCollection()})});
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    /// Unlocks it with the password the session was started with, without a prompt.
    bool unlock()
    {
        const QDBusMessage opened = call(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"),
                                         {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
        if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2) return false;
        const auto session = opened.arguments().at(1).value<QDBusObjectPath>();
        QDBusArgument secret;
        secret.beginStructure();
        secret << session << QByteArray() << qEnvironmentVariable("LQ_TEST_KEYRING_PASSWORD").toUtf8()
               << QStringLiteral("text/plain");
        secret.endStructure();
        const QDBusMessage reply =
            call(QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                 QStringLiteral("UnlockWithMasterPassword"), {QVariant::fromValue(defaultCollection()), QVariant::fromValue(secret)});
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    /// Points the "default" alias at `collection` ("/" removes it: a keyring without a default).
    bool setDefaultAlias(const QDBusObjectPath& collection)
    {
        return call(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SetAlias"),
                    {QStringLiteral("default"), QVariant::fromValue(collection)})
                   .type()
            == QDBusMessage::ReplyMessage;
    }

    QDBusObjectPath defaultCollection()
    {
        const QDBusMessage reply =
            call(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"), {QStringLiteral("default")});
        return reply.arguments().value(0).value<QDBusObjectPath>();
    }

    QDBusMessage call(const QString& interface, const QString& method, const QList<QVariant>& arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                              QStringLiteral("/org/freedesktop/secrets"), interface, method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
    }
};

} // namespace lq::testing
