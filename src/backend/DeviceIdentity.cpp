#include "backend/DeviceIdentity.h"

#include "app/KeychainHelper.h"
#include "base/Log.h"
#include "base/Text.h"
#include "base/Uuid.h"

namespace lq {

namespace {
const Logger kLog(QStringLiteral("DeviceIdentity"));
}

DeviceIdentity::DeviceIdentity(KeychainHelper& keychain) : keychain_(keychain) {}

bool DeviceIdentity::isValid(const QString& identifier)
{
    return identifier.startsWith(QLatin1String("device-")) && text::characterCount(identifier) > 19;
}

QString DeviceIdentity::makeIdentifier()
{
    return QStringLiteral("device-") + makeUuidString();
}

QString DeviceIdentity::deviceIdentifier()
{
    std::lock_guard lock(mutex_);
    if (auto stored = loadValidLocked()) return *stored;
    QString identifier = makeIdentifier();
    if (!keychain_.save(kDeviceTokenKey, identifier))
        kLog.error(QStringLiteral("The keychain did not store the new device identifier; it is kept for this session only."));
    known_ = identifier;
    return identifier;
}

std::optional<QString> DeviceIdentity::storedDeviceIdentifier()
{
    std::lock_guard lock(mutex_);
    return loadValidLocked();
}

std::optional<QString> DeviceIdentity::loadValidLocked()
{
    if (known_) return known_;
    auto stored = keychain_.load(kDeviceTokenKey);
    if (!stored || !isValid(*stored)) return std::nullopt;
    known_ = std::move(stored);
    return known_;
}

} // namespace lq
