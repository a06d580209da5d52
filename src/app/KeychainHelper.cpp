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
    if (!isValidUnicode(value)) return false;
    // No delete first: a failed write must not cost the stored item (the device identifier is
    // the backend credential). The keychain replaces an existing item itself.
    return keychain_.savePassword(serviceName_, key, value.toUtf8()) == KeychainStatus::Success;
}

std::optional<QString> KeychainHelper::load(const QString& key)
{
    const KeychainRead read = keychain_.loadPassword(serviceName_, key);
    if (read.status != KeychainStatus::Success) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(read.secret);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

bool KeychainHelper::deleteItem(const QString& key)
{
    const KeychainStatus status = keychain_.deletePassword(serviceName_, key);
    return status == KeychainStatus::Success || status == KeychainStatus::NotFound;
}

} // namespace lq
