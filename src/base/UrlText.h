#pragma once
// Addresses as they may be shown, logged or sent: a page's address can carry a user name and
// password ("http://alice:pw@host/"), which never leave this program.

#include <QString>

#include <optional>

namespace lq {

/// `url` without the user info of its authority ("scheme://user:pw@host/…" → "scheme://host/…");
/// everything else exactly as written, and text that is no such address unchanged.
QString withoutUserInfo(const QString& url);
std::optional<QString> withoutUserInfo(const std::optional<QString>& url);

} // namespace lq
