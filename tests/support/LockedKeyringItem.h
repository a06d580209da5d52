#pragma once
// An item saved in the real keyring (.ci/keyring-session) under a service name of its own, the
// keyring then locked behind the keychain's back: where tests of a keyring locked at start-up begin.

#include "app/KeychainHelper.h"
#include "base/Uuid.h"
#include "platform/linux/freedesktop/LinuxKeychain.h"
#include "support/SecretServiceTestSupport.h"

namespace lq::testing {

struct LockedKeyringItem {
    LinuxKeychain secretService;
    // A service name of its own: runs side by side never read each other's items.
    KeychainHelper helper{secretService, QStringLiteral("com.lumenquill.tests.") + makeUuidString()};
    KeyringControl keyring;

    /// Saves `value` under `key`, then locks the keyring; false when either was refused.
    bool saveThenLock(const QString& key, const QString& value) { return helper.save(key, value) && keyring.lock(); }
};

} // namespace lq::testing
