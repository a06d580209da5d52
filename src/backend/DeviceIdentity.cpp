/*
 * Keeps the device identifier ("device-" followed by a UUID) in the keychain and caches the first
 * read that yields an identifier in known_. busy_ and idle_ let one thread work with the keychain
 * outside the mutex while other threads wait, then read its cached result. When no keyring
 * answers, a session-only identifier is made, and keepInKeychain can later move it into a keyring
 * that has become available.
 */
#include "backend/DeviceIdentity.h"

#include "app/KeychainHelper.h"
#include "base/ComponentLog.h"
#include "base/Log.h"
#include "base/Text.h"
#include "base/Uuid.h"

namespace lq {

namespace {
constexpr auto identityLog = &componentLog<"DeviceIdentity">;
}

DeviceIdentity::DeviceIdentity(KeychainHelper& keychain) : keychain_(keychain) {}

bool DeviceIdentity::isValid(const QString& identifier)
{
    // "device-" is 7 characters, so at least 13 more are needed.
    return identifier.startsWith(QLatin1String("device-")) && text::characterCount(identifier) > 19;
}

QString DeviceIdentity::makeIdentifier()
{
    return QStringLiteral("device-") + makeUuidString();
}

DeviceIdentifierRead DeviceIdentity::deviceIdentifier()
{
    return resolve(true);
}

DeviceIdentifierRead DeviceIdentity::storedDeviceIdentifier()
{
    return resolve(false);
}

DeviceIdentifierRead DeviceIdentity::keepInKeychain()
{
    std::unique_lock lock(mutex_);
    // Waits until no other keychain operation is in progress.
    idle_.wait(lock, [this] { return !busy_; });
    // Only a session-only identifier is moved; any other state returns the cached read, or an
    // empty one.
    if (!known_ || known_->keychain != KeychainStatus::Unavailable) return known_.value_or(DeviceIdentifierRead{});
    const DeviceIdentifierRead memoryOnly = *known_;
    busy_ = true;
    lock.unlock();

    DeviceIdentifierRead now = memoryOnly;
    const KeychainText stored = keychain_.read(kDeviceTokenKey);
    // A valid identifier already in the keyring wins over the session one.
    if (stored.status == KeychainStatus::Success && stored.text && isValid(*stored.text)) {
        identityLog().info(QStringLiteral("A keyring is available again; using the device identifier it holds."));
        now = {stored.text, KeychainStatus::Success};
    } else if (stored.status == KeychainStatus::NotFound
               && keychain_.write(kDeviceTokenKey, *memoryOnly.identifier) == KeychainStatus::Success) {
        identityLog().info(QStringLiteral("A keyring is available now; the device identifier is kept in it."));
        now = {memoryOnly.identifier, KeychainStatus::Success};
    }

    lock.lock();
    busy_ = false;
    known_ = now;
    lock.unlock();
    idle_.notify_all();
    return now;
}

DeviceIdentifierRead DeviceIdentity::resolve(bool create)
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !busy_; });
    // A cached result is returned without touching the keychain.
    if (known_) return *known_;
    busy_ = true;
    lock.unlock();

    DeviceIdentifierRead read = readOrCreate(create);

    lock.lock();
    busy_ = false;
    // A read without an identifier is not cached, so a later call tries again (for example, once a
    // locked keychain is open).
    if (read.identifier) known_ = read;
    lock.unlock();
    idle_.notify_all();
    return read;
}

DeviceIdentifierRead DeviceIdentity::readOrCreate(bool create)
{
    const KeychainText stored = keychain_.read(kDeviceTokenKey);
    switch (stored.status) {
    case KeychainStatus::Success:
        if (stored.text && isValid(*stored.text)) return {stored.text, KeychainStatus::Success};
        break; // an invalid value counts as none and is replaced
    case KeychainStatus::NotFound: break;
    case KeychainStatus::Unavailable: {
        // Reading only: no identifier is made.
        if (!create) return {std::nullopt, KeychainStatus::Unavailable};
        identityLog().error(QStringLiteral("No keyring is available (no Secret Service answers): the device identifier "
                                  "is kept for this session only, and sign-in can't be kept."));
        // This identifier is cached by resolve, so it stays the same for the whole session.
        return {makeIdentifier(), KeychainStatus::Unavailable};
    }
    case KeychainStatus::Locked:
    case KeychainStatus::Error:
        identityLog().error(QStringLiteral("The keychain could not be read (%1); the device identifier is not replaced.")
                       .arg(stored.status == KeychainStatus::Locked ? QStringLiteral("locked") : QStringLiteral("error")));
        return {std::nullopt, stored.status};
    }
    // Neither found nor valid: the read-only path stops here.
    if (!create) return {std::nullopt, KeychainStatus::NotFound};

    QString identifier = makeIdentifier();
    const KeychainStatus saved = keychain_.write(kDeviceTokenKey, identifier);
    if (saved == KeychainStatus::Success) return {std::move(identifier), KeychainStatus::Success};
    if (saved == KeychainStatus::Unavailable) {
        identityLog().error(QStringLiteral("No keyring is available to store the new device identifier: it is kept for this "
                                  "session only, and sign-in can't be kept."));
        return {std::move(identifier), KeychainStatus::Unavailable};
    }
    // A keychain that refuses the write now may take it next time; an identifier used meanwhile
    // would be thrown away, with whatever the backend attached to it.
    identityLog().error(QStringLiteral("The keychain did not store the new device identifier; trying again later."));
    // No identifier is returned; the status tells the caller why.
    return {std::nullopt, saved == KeychainStatus::Locked ? KeychainStatus::Locked : KeychainStatus::Error};
}

} // namespace lq
