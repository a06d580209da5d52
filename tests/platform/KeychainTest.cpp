// The keychain's contract, run against the memory keychain, and against the Secret Service when
// LQ_TEST_SECRET_SERVICE=1 (it needs a D-Bus session with an unlocked keyring, e.g.
// `dbus-run-session -- sh -c 'echo | gnome-keyring-daemon --unlock --components=secrets; ...'`).

#include "base/Uuid.h"
#include "platform/MemoryKeychain.h"
#include "platform/linux/LinuxKeychain.h"

#include <gtest/gtest.h>

#include <functional>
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
        if (GetParam().needsSecretService && qEnvironmentVariable("LQ_TEST_SECRET_SERVICE") != QLatin1String("1"))
            GTEST_SKIP() << "set LQ_TEST_SECRET_SERVICE=1 with a Secret Service running";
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

} // namespace
} // namespace lq
