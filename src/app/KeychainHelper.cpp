#include "app/KeychainHelper.h"

#include "platform/Keychain.h"

#include <QStringDecoder>

namespace lq {

namespace {

// A lone surrogate has no UTF-8 form.
bool isValidUnicode(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate()) return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

} // namespace

KeychainHelper::KeychainHelper(Keychain& keychain, QString serviceName)
    : keychain_(keychain), serviceName_(std::move(serviceName))
{
}

bool KeychainHelper::save(const QString& key, const QString& value)
{
    return write(key, value) == KeychainStatus::Success;
}

KeychainStatus KeychainHelper::write(const QString& key, const QString& value)
{
    if (!isValidUnicode(value)) return KeychainStatus::Error;
    // No delete first: a failed write must not cost the stored item (the device identifier is
    // the backend credential). The keychain replaces an existing item itself.
    return keychain_.savePassword(serviceName_, key, value.toUtf8());
}

std::optional<QString> KeychainHelper::load(const QString& key)
{
    return read(key).text;
}

KeychainText KeychainHelper::read(const QString& key)
{
    const KeychainRead item = keychain_.loadPassword(serviceName_, key);
    if (item.status != KeychainStatus::Success) return {item.status, std::nullopt};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(item.secret);
    if (decoder.hasError()) return {KeychainStatus::Success, std::nullopt};
    return {KeychainStatus::Success, std::move(text)};
}

bool KeychainHelper::deleteItem(const QString& key)
{
    const KeychainStatus status = keychain_.deletePassword(serviceName_, key);
    return status == KeychainStatus::Success || status == KeychainStatus::NotFound;
}

} // namespace lq
