/*
 * Tests how the device identity reads, creates and stores an identifier in a keychain through
 * KeychainHelper. deviceIdentifier() returns the identifier together with the keychain status it
 * met, and storedDeviceIdentifier() reports only what is stored. The cases cover concurrent first
 * use, a keychain that is unavailable, one that is locked or failing, and one that refuses writes;
 * in every case an unreadable stored value must not be replaced. The last test runs against a real
 * Secret Service keyring, under a service name unique to the run, and is guarded by
 * LQ_REQUIRE_SECRET_SERVICE.
 */
#include "app/KeychainHelper.h"
#include "backend/DeviceIdentity.h"
#include "base/Uuid.h"
#include "platform/MemoryKeychain.h"
#include "platform/linux/freedesktop/LinuxKeychain.h"
#include "support/SecretServiceTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace lq {
namespace {

// The helpers here are built without a service name, and the tests read the keychain directly
// under this name to see what the identity saved.
const QString kService = KeychainHelper::kProductionServiceName;

TEST(DeviceIdentityTest, ThreadsAskingAtOnceShareOneNewIdentifier)
{
    MemoryKeychain keychain;
    KeychainHelper helper(keychain);
    DeviceIdentity identity(helper);
    std::vector<DeviceIdentifierRead> seen(8);
    std::vector<std::thread> threads;
    // Eight threads ask at once on an empty keychain; all must get the same identifier, so only
    // one is created and saved.
    for (auto& slot : seen) threads.emplace_back([&identity, &slot] { slot = identity.deviceIdentifier(); });
    for (auto& thread : threads) thread.join();

    ASSERT_TRUE(seen.front().identifier);
    for (const auto& read : seen) EXPECT_EQ(read, seen.front());
    EXPECT_EQ(seen.front().keychain, KeychainStatus::Success);
    // A newly created identifier is expected to be 43 characters long.
    EXPECT_EQ(identity.deviceIdentifier().identifier->size(), 43);
    EXPECT_EQ(QString::fromUtf8(keychain.loadPassword(kService, DeviceIdentity::kDeviceTokenKey).secret),
              *seen.front().identifier);
}

TEST(DeviceIdentityTest, WithoutAnyKeyringTheIdentifierLivesInMemoryAndSaysSo)
{
    MemoryKeychain keychain;
    // With the keychain unavailable, an identifier is still created and kept in memory: later
    // calls, and storedDeviceIdentifier(), return the same one with Unavailable status.
    keychain.refuseWith(KeychainStatus::Unavailable);
    KeychainHelper helper(keychain);
    DeviceIdentity identity(helper);
    EXPECT_EQ(identity.storedDeviceIdentifier(), (DeviceIdentifierRead{std::nullopt, KeychainStatus::Unavailable}));
    const DeviceIdentifierRead first = identity.deviceIdentifier();
    ASSERT_TRUE(first.identifier);
    EXPECT_EQ(first.keychain, KeychainStatus::Unavailable);
    EXPECT_EQ(identity.deviceIdentifier(), first);
    EXPECT_EQ(identity.storedDeviceIdentifier(), first);
}

// A locked or failing keychain may hold the user's credential: nothing is minted or replaced,
// and once the keychain answers again the stored identifier is the one in use.
TEST(DeviceIdentityTest, AKeychainThatCannotBeReadNeverLosesTheStoredIdentifier)
{
    const QString stored = QStringLiteral("device-STORED-0123456789");
    for (const KeychainStatus failure : {KeychainStatus::Locked, KeychainStatus::Error}) {
        MemoryKeychain keychain;
        ASSERT_EQ(keychain.savePassword(kService, DeviceIdentity::kDeviceTokenKey, stored.toUtf8()), KeychainStatus::Success);
        KeychainHelper helper(keychain);
        DeviceIdentity identity(helper);

        keychain.refuseWith(failure);
        const DeviceIdentifierRead refused{std::nullopt, failure};
        EXPECT_EQ(identity.storedDeviceIdentifier(), refused);
        EXPECT_EQ(identity.deviceIdentifier(), refused);
        // A refusal is not cached, so once the keychain answers again the stored value is read.
        EXPECT_EQ(identity.deviceIdentifier(), refused); // still not cached: each call reads again

        keychain.refuseWith(std::nullopt);
        // After the failures the stored item is still the only account and is unchanged, so
        // nothing was created or overwritten meanwhile.
        EXPECT_EQ(keychain.accounts(kService), QStringList{DeviceIdentity::kDeviceTokenKey});
        EXPECT_EQ(keychain.loadPassword(kService, DeviceIdentity::kDeviceTokenKey).secret, stored.toUtf8());
        EXPECT_EQ(identity.deviceIdentifier(), (DeviceIdentifierRead{stored, KeychainStatus::Success}));
    }
}

// Reading is confirmed "none", but the keychain then refuses the new item: the identifier is not
// used, so that the next attempt's saved one is the only one the backend ever sees.
TEST(DeviceIdentityTest, ANewIdentifierTheKeychainRefusedIsNotUsed)
{
    MemoryKeychain keychain;
    // Reads succeed and find nothing, but writes fail with Locked. The new identifier is then not
    // returned and no item is written, so a later successful save is the only identifier ever
    // used.
    keychain.refuseWritesWith(KeychainStatus::Locked);
    KeychainHelper helper(keychain);
    DeviceIdentity identity(helper);

    EXPECT_EQ(identity.deviceIdentifier(), (DeviceIdentifierRead{std::nullopt, KeychainStatus::Locked}));
    EXPECT_TRUE(keychain.accounts(kService).isEmpty());

    keychain.refuseWritesWith(std::nullopt);
    const DeviceIdentifierRead saved = identity.deviceIdentifier();
    ASSERT_TRUE(saved.identifier);
    EXPECT_EQ(keychain.loadPassword(kService, DeviceIdentity::kDeviceTokenKey).secret, saved.identifier->toUtf8());
}

TEST(DeviceIdentityTest, ValidityCountsCharacters)
{
    // Thirteen characters after the lowercase "device-" prefix pass and twelve fail; a capitalised
    // prefix fails even with more characters.
    EXPECT_TRUE(DeviceIdentity::isValid(QStringLiteral("device-ABCDEFGHIJKLM")));
    EXPECT_FALSE(DeviceIdentity::isValid(QStringLiteral("device-ABCDEFGHIJKL")));
    EXPECT_FALSE(DeviceIdentity::isValid(QStringLiteral("Device-ABCDEFGHIJKLMNOP")));
    EXPECT_TRUE(DeviceIdentity::isValid(DeviceIdentity::makeIdentifier()));
    EXPECT_NE(DeviceIdentity::makeIdentifier(), DeviceIdentity::makeIdentifier());
}

TEST(SecretServiceDeviceIdentity, ALockedKeyringNeverReplacesTheStoredIdentifier)
{
    LQ_REQUIRE_SECRET_SERVICE();
    LinuxKeychain keychain;
    // A service name unique to the run keeps this test's item apart from real items and from other
    // runs.
    KeychainHelper helper(keychain, QStringLiteral("com.lumenquill.tests.") + makeUuidString());
    testing::KeyringControl keyring;
    const QString stored = DeviceIdentity::makeIdentifier();
    ASSERT_TRUE(helper.save(DeviceIdentity::kDeviceTokenKey, stored));

    ASSERT_TRUE(keyring.lock());
    DeviceIdentity identity(helper);
    EXPECT_EQ(identity.storedDeviceIdentifier(), (DeviceIdentifierRead{std::nullopt, KeychainStatus::Locked}));
    EXPECT_EQ(identity.deviceIdentifier(), (DeviceIdentifierRead{std::nullopt, KeychainStatus::Locked}));

    ASSERT_TRUE(keyring.unlock());
    EXPECT_EQ(helper.load(DeviceIdentity::kDeviceTokenKey), stored);
    EXPECT_EQ(identity.deviceIdentifier(), (DeviceIdentifierRead{stored, KeychainStatus::Success}));
    // The item is deleted so the keyring is left as it was found.
    EXPECT_TRUE(helper.deleteItem(DeviceIdentity::kDeviceTokenKey));
}

} // namespace
} // namespace lq
