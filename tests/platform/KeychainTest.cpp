// The keychain's contract, run against the memory keychain, and against the Secret Service when
// LQ_TEST_SECRET_SERVICE=1 (.ci/keyring-session starts a D-Bus session with gnome-keyring).

#include "base/Log.h"
#include "base/Uuid.h"
#include "platform/MemoryKeychain.h"
#include "platform/linux/freedesktop/LinuxKeychain.h"
#include "support/SecretServiceTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <memory>

namespace lq {
namespace {

struct KeychainKind {
    const char* name;
    std::function<std::unique_ptr<Keychain>()> make;
    bool needsSecretService = false;
};

void PrintTo(const KeychainKind& kind, std::ostream* out) { *out << kind.name; }

class KeychainContract : public ::testing::TestWithParam<KeychainKind> {
protected:
    void SetUp() override
    {
        if (GetParam().needsSecretService && !testing::secretServiceTestsEnabled())
            GTEST_SKIP() << "set LQ_TEST_SECRET_SERVICE=1 with a Secret Service running (.ci/keyring-session)";
        keychain = GetParam().make();
    }

    void TearDown() override
    {
        if (!keychain) return;
        for (const auto& account : {kAccount, kOtherAccount}) {
            keychain->deletePassword(service, account);
            keychain->deletePassword(otherService, account);
        }
    }

    static inline const QString kAccount = QStringLiteral("lumenquill_device_token");
    static inline const QString kOtherAccount = QStringLiteral("other_account");
    // Unique per run, so that a real keyring's own items are never touched.
    const QString service = QStringLiteral("com.lumenquill.tests.") + makeUuidString();
    const QString otherService = service + QStringLiteral(".other");
    std::unique_ptr<Keychain> keychain;
};

TEST_P(KeychainContract, SavedSecretLoadsBackAndASecondSaveReplacesIt)
{
    const QByteArray secrets[] = {
        QByteArray("device-0F8E2B5C-1D2A-4C0B-9E7F-0123456789AB"),
        QByteArray("\0binary\xff\n", 9),
        QByteArray("Grüße 😀"),
    };
    for (const auto& secret : secrets) {
        ASSERT_EQ(keychain->savePassword(service, kAccount, secret), KeychainStatus::Success);
        const KeychainRead read = keychain->loadPassword(service, kAccount);
        EXPECT_EQ(read.status, KeychainStatus::Success);
        EXPECT_EQ(read.secret, secret);
    }
}

TEST_P(KeychainContract, MissingItemsAreNotFound)
{
    EXPECT_EQ(keychain->loadPassword(service, kAccount).status, KeychainStatus::NotFound);
    EXPECT_EQ(keychain->deletePassword(service, kAccount), KeychainStatus::NotFound);

    ASSERT_EQ(keychain->savePassword(service, kAccount, "secret"), KeychainStatus::Success);
    EXPECT_EQ(keychain->deletePassword(service, kAccount), KeychainStatus::Success);
    EXPECT_EQ(keychain->loadPassword(service, kAccount).status, KeychainStatus::NotFound);
    EXPECT_EQ(keychain->deletePassword(service, kAccount), KeychainStatus::NotFound);
}

TEST_P(KeychainContract, ItemsAreKeyedByServiceAndAccount)
{
    ASSERT_EQ(keychain->savePassword(service, kAccount, "one"), KeychainStatus::Success);
    ASSERT_EQ(keychain->savePassword(service, kOtherAccount, "two"), KeychainStatus::Success);
    ASSERT_EQ(keychain->savePassword(otherService, kAccount, "three"), KeychainStatus::Success);

    EXPECT_EQ(keychain->loadPassword(service, kAccount).secret, "one");
    EXPECT_EQ(keychain->loadPassword(service, kOtherAccount).secret, "two");
    EXPECT_EQ(keychain->loadPassword(otherService, kAccount).secret, "three");

    ASSERT_EQ(keychain->deletePassword(service, kAccount), KeychainStatus::Success);
    EXPECT_EQ(keychain->loadPassword(service, kOtherAccount).secret, "two");
    EXPECT_EQ(keychain->loadPassword(otherService, kAccount).secret, "three");
}

INSTANTIATE_TEST_SUITE_P(
    Keychains, KeychainContract,
    ::testing::Values(KeychainKind{"Memory", [] { return std::make_unique<MemoryKeychain>(); }},
                      KeychainKind{"SecretService", [] { return std::make_unique<LinuxKeychain>(); }, true}),
    [](const ::testing::TestParamInfo<KeychainKind>& info) { return std::string(info.param.name); });

TEST(MemoryKeychain, AnUnavailableKeychainRefusesEverythingAndChangesNothing)
{
    MemoryKeychain keychain;
    const QString service = QStringLiteral("com.lumenquill.app.production");
    const QString account = QStringLiteral("lumenquill_device_token");
    ASSERT_EQ(keychain.savePassword(service, account, "kept"), KeychainStatus::Success);

    keychain.setUnavailable(true);
    EXPECT_EQ(keychain.savePassword(service, account, "new"), KeychainStatus::Error);
    EXPECT_EQ(keychain.loadPassword(service, account).status, KeychainStatus::Error);
    EXPECT_TRUE(keychain.loadPassword(service, account).secret.isEmpty());
    EXPECT_EQ(keychain.deletePassword(service, account), KeychainStatus::Error);

    keychain.setUnavailable(false);
    EXPECT_EQ(keychain.loadPassword(service, account).secret, "kept");
    EXPECT_EQ(keychain.accounts(service), QStringList{account});
}

TEST(MemoryKeychain, ARefusingKeychainAnswersItsReasonAndChangesNothing)
{
    MemoryKeychain keychain;
    const QString service = QStringLiteral("com.lumenquill.app.production");
    const QString account = QStringLiteral("lumenquill_device_token");
    ASSERT_EQ(keychain.savePassword(service, account, "kept"), KeychainStatus::Success);
    for (const KeychainStatus refusal : {KeychainStatus::Locked, KeychainStatus::Unavailable}) {
        keychain.refuseWith(refusal);
        EXPECT_EQ(keychain.savePassword(service, account, "new"), refusal);
        EXPECT_EQ(keychain.loadPassword(service, QStringLiteral("missing")).status, refusal);
        EXPECT_EQ(keychain.deletePassword(service, account), refusal);
        keychain.refuseWith(std::nullopt);
        EXPECT_EQ(keychain.loadPassword(service, account).secret, "kept");
    }
}

// Nobody owns the name: as on a desktop without any keyring.
TEST(SecretServiceKeychain, NoServiceOnTheBusIsUnavailable)
{
    LinuxKeychain keychain(QStringLiteral("org.lumenquill.tests.NoSecretService"));
    const QString service = QStringLiteral("com.lumenquill.tests.absent");
    const QString account = QStringLiteral("lumenquill_device_token");
    EXPECT_EQ(keychain.loadPassword(service, account).status, KeychainStatus::Unavailable);
    EXPECT_EQ(keychain.savePassword(service, account, "secret"), KeychainStatus::Unavailable);
    EXPECT_EQ(keychain.deletePassword(service, account), KeychainStatus::Unavailable);
}

// A locked collection hides its items: the keychain must say "locked", never "not found" (the
// caller would mint a new credential over the stored one), and must not change the item.
TEST(SecretServiceKeychain, ALockedCollectionIsReportedAsLockedAndKeepsItsItem)
{
    LQ_REQUIRE_SECRET_SERVICE();
    LinuxKeychain keychain;
    testing::KeyringControl keyring;
    const QString service = QStringLiteral("com.lumenquill.tests.") + makeUuidString();
    const QString account = QStringLiteral("lumenquill_device_token");
    ASSERT_EQ(keychain.savePassword(service, account, "device-kept"), KeychainStatus::Success);

    ASSERT_TRUE(keyring.lock());
    EXPECT_EQ(keychain.loadPassword(service, account).status, KeychainStatus::Locked);
    EXPECT_EQ(keychain.loadPassword(service, QStringLiteral("missing")).status, KeychainStatus::Locked);
    EXPECT_EQ(keychain.savePassword(service, account, "device-new"), KeychainStatus::Locked);
    EXPECT_EQ(keychain.deletePassword(service, account), KeychainStatus::Locked);

    ASSERT_TRUE(keyring.unlock());
    const KeychainRead read = keychain.loadPassword(service, account);
    EXPECT_EQ(read.status, KeychainStatus::Success);
    EXPECT_EQ(read.secret, "device-kept");
    EXPECT_EQ(keychain.deletePassword(service, account), KeychainStatus::Success);
}

// A fresh session whose keyring starts on demand has no default collection: saving asks the
// service to create it; where the user refuses (here nobody can answer the prompt) the keychain
// says there is no keyring, so the session runs on a throw-away identity and says so.
// The unlock prompt the user dismissed is not shown again by reads (they would nag on every
// request), but asking for it shows it again; the keychain reports the prompt's end and the lock
// as changes.
TEST(SecretServiceKeychain, ADismissedUnlockPromptIsShownAgainOnlyWhenAskedFor)
{
    LQ_REQUIRE_SECRET_SERVICE();
    // Declared before the keychain: its signal thread may still be counting a change (the unlock at
    // the end) until the keychain is gone.
    std::atomic<int> changes = 0;
    LinuxKeychain keychain;
    testing::KeyringControl keyring;
    keychain.setChangeHandler([&] { ++changes; });
    const QString service = QStringLiteral("com.lumenquill.tests.") + makeUuidString();
    const QString account = QStringLiteral("lumenquill_device_token");
    ASSERT_EQ(keychain.savePassword(service, account, "device-kept"), KeychainStatus::Success);

    LogCapture log;
    const auto asked = [&] {
        int n = 0;
        for (const LogRecord& record : log.records())
            if (record.message.contains(QStringLiteral("asked the desktop to unlock it"))) ++n;
        return n;
    };
    // The main thread's loop runs while waiting, as an application's does: QtDBus holds back every
    // incoming message, the watch thread's signals too, until the loop of the thread that first
    // used the session bus runs, and an earlier case of this process may have been that thread.
    const auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    };
    ASSERT_TRUE(keyring.lock());
    struct UnlockAtEnd {
        testing::KeyringControl& keyring;
        ~UnlockAtEnd() { keyring.unlock(); } // the next tests need it unlocked, whatever failed here
    } unlockAtEnd{keyring};
    EXPECT_TRUE(waitFor([&] { return changes.load() > 0; })) << "the lock was not reported";
    EXPECT_EQ(keychain.loadPassword(service, account).status, KeychainStatus::Locked);
    EXPECT_EQ(asked(), 1);
    // Without a display nobody can answer the desktop's prompt: it ends dismissed.
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("prompt to unlock the keyring was dismissed")); }));
    EXPECT_EQ(keychain.loadPassword(service, account).status, KeychainStatus::Locked);
    EXPECT_EQ(asked(), 1) << "a read asked again after the dismissal";

    keychain.requestUnlock();
    EXPECT_EQ(asked(), 2);

    ASSERT_TRUE(keyring.unlock());
    EXPECT_EQ(keychain.loadPassword(service, account).status, KeychainStatus::Success);
    EXPECT_EQ(keychain.deletePassword(service, account), KeychainStatus::Success);
}

TEST(SecretServiceKeychain, NoDefaultCollectionIsCreatedOrSaidToBeNoKeyring)
{
    LQ_REQUIRE_SECRET_SERVICE();
    LinuxKeychain keychain;
    testing::KeyringControl keyring;
    const QDBusObjectPath login = keyring.defaultCollection();
    ASSERT_NE(login.path(), QStringLiteral("/"));
    ASSERT_TRUE(keyring.setDefaultAlias(QDBusObjectPath(QStringLiteral("/"))));
    const QString service = QStringLiteral("com.lumenquill.tests.") + makeUuidString();
    const QString account = QStringLiteral("lumenquill_device_token");

    EXPECT_EQ(keychain.loadPassword(service, account).status, KeychainStatus::NotFound);
    const KeychainStatus saved = keychain.savePassword(service, account, "device-new");
    const QDBusObjectPath created = keyring.defaultCollection();
    if (saved == KeychainStatus::Success) {
        EXPECT_NE(created.path(), QStringLiteral("/")) << "created under the alias \"default\"";
        EXPECT_EQ(keychain.loadPassword(service, account).secret, "device-new");
        keychain.deletePassword(service, account);
    } else {
        EXPECT_EQ(saved, KeychainStatus::Unavailable);
        EXPECT_EQ(created.path(), QStringLiteral("/"));
    }
    ASSERT_TRUE(keyring.setDefaultAlias(login));
}

} // namespace
} // namespace lq
