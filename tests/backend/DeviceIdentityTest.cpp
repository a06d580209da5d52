#include "app/KeychainHelper.h"
#include "backend/DeviceIdentity.h"
#include "platform/MemoryKeychain.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace lq {
namespace {

const QString kService = KeychainHelper::kProductionServiceName;

TEST(DeviceIdentityTest, ThreadsAskingAtOnceShareOneNewIdentifier)
{
    MemoryKeychain keychain;
    KeychainHelper helper(keychain);
    DeviceIdentity identity(helper);
    std::vector<QString> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&identity, &slot] { slot = identity.deviceIdentifier(); });
    for (auto& thread : threads) thread.join();

    for (const auto& identifier : seen) EXPECT_EQ(identifier, seen.front());
    EXPECT_EQ(identity.deviceIdentifier().size(), 43);
    EXPECT_EQ(QString::fromUtf8(keychain.loadPassword(kService, DeviceIdentity::kDeviceTokenKey).secret), seen.front());
}

TEST(DeviceIdentityTest, AnIdentifierTheKeychainCouldNotStoreStaysInUse)
{
    MemoryKeychain keychain;
    keychain.setUnavailable(true);
    KeychainHelper helper(keychain);
    DeviceIdentity identity(helper);
    EXPECT_EQ(identity.storedDeviceIdentifier(), std::nullopt);
    const QString first = identity.deviceIdentifier();
    EXPECT_EQ(identity.deviceIdentifier(), first);
    EXPECT_EQ(identity.storedDeviceIdentifier(), first);
}

TEST(DeviceIdentityTest, ValidityCountsCharacters)
{
    EXPECT_TRUE(DeviceIdentity::isValid(QStringLiteral("device-ABCDEFGHIJKLM")));
    EXPECT_FALSE(DeviceIdentity::isValid(QStringLiteral("device-ABCDEFGHIJKL")));
    EXPECT_FALSE(DeviceIdentity::isValid(QStringLiteral("Device-ABCDEFGHIJKLMNOP")));
    EXPECT_TRUE(DeviceIdentity::isValid(DeviceIdentity::makeIdentifier()));
    EXPECT_NE(DeviceIdentity::makeIdentifier(), DeviceIdentity::makeIdentifier());
}

} // namespace
} // namespace lq
