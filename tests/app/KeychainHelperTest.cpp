/*
 * Checks the keychain helper against an in-memory keychain. It covers storing and reading text
 * under the helper's own service name and replacing an existing secret. It also checks that a
 * failed write leaves the stored secret as it was, that text which is not valid Unicode is turned
 * away in both directions, and that another service's items are never touched.
 */
#include "app/KeychainHelper.h"
#include "platform/MemoryKeychain.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

TEST(KeychainHelperTest, SaveLoadReplaceAndDelete)
{
    MemoryKeychain keychain;
    KeychainHelper helper(keychain);
    EXPECT_EQ(helper.serviceName(), QStringLiteral("com.lumenquill.app.production"));
    EXPECT_EQ(helper.load(QStringLiteral("absent")), std::nullopt);
    // Deleting an item that was never stored counts as success, so a delete can be repeated
    // without error.
    EXPECT_TRUE(helper.deleteItem(QStringLiteral("absent")));

    EXPECT_TRUE(helper.save(QStringLiteral("k"), QStringLiteral("first ✓")));
    EXPECT_EQ(helper.load(QStringLiteral("k")), QStringLiteral("first ✓"));
    EXPECT_TRUE(helper.save(QStringLiteral("k"), QStringLiteral("second")));
    EXPECT_EQ(helper.load(QStringLiteral("k")), QStringLiteral("second"));
    // Saving under a key that already exists replaces the secret in place: the service still lists
    // exactly one account.
    EXPECT_EQ(keychain.accounts(helper.serviceName()), QStringList{QStringLiteral("k")});

    EXPECT_TRUE(helper.deleteItem(QStringLiteral("k")));
    EXPECT_EQ(helper.load(QStringLiteral("k")), std::nullopt);
}

TEST(KeychainHelperTest, AFailedSaveKeepsTheStoredItem)
{
    MemoryKeychain keychain;
    KeychainHelper helper(keychain);
    ASSERT_TRUE(helper.save(QStringLiteral("lumenquill_device_token"), QStringLiteral("device-ORIGINAL-0000000000")));
    // A locked or full keychain: writes fail while reads still work.
    keychain.refuseWritesWith(KeychainStatus::Error);
    // The save reports failure, and the load below shows the original token was not removed on the
    // way.
    EXPECT_FALSE(helper.save(QStringLiteral("lumenquill_device_token"), QStringLiteral("device-REPLACEMENT-000000")));
    EXPECT_EQ(helper.load(QStringLiteral("lumenquill_device_token")), QStringLiteral("device-ORIGINAL-0000000000"));
}

TEST(KeychainHelperTest, TextThatIsNotUnicodeIsNeitherSavedNorLoaded)
{
    MemoryKeychain keychain;
    KeychainHelper helper(keychain);
    EXPECT_FALSE(helper.save(QStringLiteral("k"), QString(QChar(0xD800)) + QStringLiteral("x"))); // lone surrogate
    EXPECT_EQ(helper.load(QStringLiteral("k")), std::nullopt);

    // These raw bytes are written directly, past the helper, and are not valid UTF-8; the helper
    // reports them as absent.
    keychain.savePassword(helper.serviceName(), QStringLiteral("bytes"), QByteArray("\xff\xfe bad", 6));
    EXPECT_EQ(helper.load(QStringLiteral("bytes")), std::nullopt);

    // With the keychain unavailable, delete fails instead of reporting success, and load gives
    // nothing.
    keychain.setUnavailable(true);
    EXPECT_FALSE(helper.deleteItem(QStringLiteral("bytes")));
    EXPECT_EQ(helper.load(QStringLiteral("bytes")), std::nullopt);
}

TEST(KeychainHelperTest, ItemsOfOtherServicesAreUntouched)
{
    MemoryKeychain keychain;
    // An item under another service with the same account name must stay unseen by load and
    // untouched by save and delete.
    keychain.savePassword(QStringLiteral("other.service"), QStringLiteral("k"), "theirs");
    KeychainHelper helper(keychain);
    EXPECT_EQ(helper.load(QStringLiteral("k")), std::nullopt);
    EXPECT_TRUE(helper.save(QStringLiteral("k"), QStringLiteral("ours")));
    EXPECT_TRUE(helper.deleteItem(QStringLiteral("k")));
    EXPECT_EQ(keychain.loadPassword(QStringLiteral("other.service"), QStringLiteral("k")).secret, "theirs");
}

} // namespace
} // namespace lq
