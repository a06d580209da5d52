#pragma once
// The keychain on Linux: the Secret Service (GNOME Keyring, KWallet) through QtKeychain.
//
// Thread model: QtKeychain's jobs are asynchronous QObjects and its job queue belongs to the
// thread that first uses it, so every job of the process runs on one private "keychain" thread
// with its own event loop. A call posts its job there and blocks the calling thread until the
// job finishes (the caller's thread never runs a nested event loop). Calls are therefore safe
// from any thread, but they wait for the Secret Service over D-Bus: make them from a worker.
//
// The plain-file fallback of QtKeychain is switched off: without a Secret Service every call
// answers Error. Secrets are never logged; failures are logged with service, account and the
// service's error text.
//
// Not exercised by the test suite: it needs a running Secret Service on a D-Bus session bus.

#include "platform/Keychain.h"

namespace lq {

class LinuxKeychain final : public Keychain {
public:
    KeychainStatus savePassword(const QString& service, const QString& account,
                                const QByteArray& secret) override;
    KeychainRead loadPassword(const QString& service, const QString& account) override;
    KeychainStatus deletePassword(const QString& service, const QString& account) override;
};

} // namespace lq
