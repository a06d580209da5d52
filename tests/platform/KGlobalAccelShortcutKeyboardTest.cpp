// Global shortcuts on KDE Plasma through kglobalaccel, against a stand-in for the service on a
// private session bus: a combination becomes an action of our component with its key, a press
// the service reports reaches the tap as the key-down and key-up, a key the service gives to
// another component is a conflict, and giving keys back (or quitting) unregisters the actions.

#include "platform/VirtualKeys.h"
#include "platform/linux/wayland/KGlobalAccelShortcutKeyboard.h"
#include "support/FakeSway.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDeadlineTimer>
#include <QMutex>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace lq {
namespace {

// kglobalaccel as its D-Bus interface shows it; lives on a thread of its own so that the
// keyboard's blocking calls from the test's thread are answered.
class FakeKGlobalAccel : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.KGlobalAccel")
public:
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

public Q_SLOTS:
    void doRegister(const QStringList& actionId) { record(QStringLiteral("doRegister ") + actionId.value(0) + QLatin1Char('/') + actionId.value(1)); }
    QList<int> setShortcut(const QStringList& actionId, const QList<int>& keys, uint)
    {
        record(QStringLiteral("setShortcut ") + actionId.value(1));
        QMutexLocker lock(&mutex_);
        return keys.isEmpty() || taken_.contains(keys.first()) ? QList<int>() : keys;
    }
    bool unregister(const QString& component, const QString& action)
    {
        record(QStringLiteral("unregister ") + component + QLatin1Char('/') + action);
        return true;
    }

private:
    void record(const QString& call)
    {
        QMutexLocker lock(&mutex_);
        calls_ << call;
    }
    mutable QMutex mutex_;
    QStringList calls_;
    QList<int> taken_;
};

class KGlobalAccelShortcutKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qDBusRegisterMetaType<QList<int>>();
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon.waitForReadyRead(10000)) << "a private session bus";
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        service = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("kglobalaccel")));
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("lumenquill")));
        ASSERT_TRUE(service->isConnected() && client->isConnected());
        fake.moveToThread(&thread);
        thread.start();
        ASSERT_TRUE(service->registerObject(QStringLiteral("/kglobalaccel"), &fake, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service->registerService(KGlobalAccelShortcutKeyboard::kService));
    }
    void TearDown() override
    {
        thread.quit();
        thread.wait();
        QDBusConnection::disconnectFromBus(QStringLiteral("kglobalaccel"));
        QDBusConnection::disconnectFromBus(QStringLiteral("lumenquill"));
        daemon.kill();
        daemon.waitForFinished(5000);
    }

    std::unique_ptr<KGlobalAccelShortcutKeyboard> makeKeyboard()
    {
        auto keyboard = std::make_unique<KGlobalAccelShortcutKeyboard>(inner, *client);
        tap = keyboard->createTap(EventTapLocation::hid, EventTapOptions::defaultTap,
                                  eventMaskBit(EventType::keyDown) | eventMaskBit(EventType::keyUp),
                                  [this](EventType type, const KeyEvent& event) {
                                      seen.push_back({type, event.keyCode});
                                      return std::nullopt;
                                  });
        return keyboard;
    }
    void press(const QString& action)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/component/lumenquill"), QStringLiteral("org.kde.kglobalaccel.Component"),
                                                         QStringLiteral("globalShortcutPressed"));
        signal << QStringLiteral("lumenquill") << action << qlonglong(0);
        service->send(signal);
    }

    QProcess daemon;
    std::unique_ptr<QDBusConnection> service;
    std::unique_ptr<QDBusConnection> client;
    FakeKGlobalAccel fake;
    QThread thread;
    testing::QuietKeyboard inner;
    std::unique_ptr<EventTap> tap;
    std::vector<std::pair<EventType, std::uint16_t>> seen;
};

TEST_F(KGlobalAccelShortcutKeyboardTest, ACombinationIsAnActionOfOursWhosePressesReachTheTapUntilItIsGivenBack)
{
    ASSERT_TRUE(KGlobalAccelShortcutKeyboard::isServiceRunning(*client));
    auto keyboard = makeKeyboard();
    ASSERT_TRUE(keyboard->grabKey(VirtualKey::digit2, EventFlags::maskCommand));
    ASSERT_TRUE(keyboard->grabKey(VirtualKey::digit3, EventFlags::maskCommand));
    EXPECT_TRUE(fake.calls().contains(QStringLiteral("doRegister lumenquill/Meta+2")));
    EXPECT_TRUE(fake.calls().contains(QStringLiteral("setShortcut Meta+2")));

    press(QStringLiteral("Meta+2"));
    QDeadlineTimer limit(5000);
    while (seen.size() < 2 && !limit.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(EventType::keyDown, std::uint16_t(VirtualKey::digit2)));
    EXPECT_EQ(seen[1], std::make_pair(EventType::keyUp, std::uint16_t(VirtualKey::digit2)));

    keyboard->ungrabKey(VirtualKey::digit2, EventFlags::maskCommand);
    EXPECT_TRUE(fake.calls().contains(QStringLiteral("unregister lumenquill/Meta+2")));
    keyboard.reset();
    EXPECT_EQ(fake.calls().last(), QStringLiteral("unregister lumenquill/Meta+3")) << "quitting leaves nothing registered";
}

TEST_F(KGlobalAccelShortcutKeyboardTest, AKeyTheServiceGivesToAnotherComponentIsAConflict)
{
    fake.takeForAnother(int(Qt::META) | int(Qt::Key_2));
    auto keyboard = makeKeyboard();
    EXPECT_FALSE(keyboard->grabKey(VirtualKey::digit2, EventFlags::maskCommand));
    EXPECT_TRUE(keyboard->registeredNow().empty());
    EXPECT_TRUE(fake.calls().contains(QStringLiteral("unregister lumenquill/Meta+2"))) << "the refused action is not left behind";
}

} // namespace
} // namespace lq

#include "KGlobalAccelShortcutKeyboardTest.moc"
