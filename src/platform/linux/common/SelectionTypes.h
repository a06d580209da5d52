#pragma once
// The pasteboard types over the types a desktop selection (an X11 or Wayland clipboard) is offered
// under: MIME types ("text/html" for HTML, "image/png" for PNG...) and X11's text targets. Password
// managers mark what they copy ("x-kde-passwordManagerHint" = "secret", or the pasteboard hint
// types themselves); such contents are listed with the concealed hint.

#include "platform/Pasteboard.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <vector>

namespace lq {

namespace PasteboardHint {
/// Contents a password manager copied: never shown, kept or posted again.
inline const QString concealed = QStringLiteral("org.nspasteboard.ConcealedType");
/// Contents meant to live on the pasteboard only briefly.
inline const QString transient = QStringLiteral("org.nspasteboard.TransientType");
} // namespace PasteboardHint

namespace selectiontypes {

inline const QString passwordManagerHint = QStringLiteral("x-kde-passwordManagerHint");

bool isHint(const QString& type);
/// The pasteboard type of an offered target; empty when it maps to none.
QString typeOfTarget(const QString& target);
/// The targets a type is read from, in order (text: UTF8_STRING, the text/plain types, STRING).
std::vector<QByteArray> targetsOfType(const QString& type);
/// `type` read from the first of its targets that `read` delivers (an owner may offer only some of
/// them); a STRING target's Latin-1 bytes come back as UTF-8.
std::optional<QByteArray> readType(const QString& type,
                                   const std::function<std::optional<QByteArray>(const QByteArray& target)>& read);
/// The target a type is written under.
QString formatWritten(const QString& type);
/// The pasteboard types of offered targets, in order: hint types kept, other MIME types passed
/// through (a restore keeps them), Qt's private ones and X11's own targets left out. The
/// password manager's mark counts only when `isSecret` confirms its value.
QStringList typesOfTargets(const QStringList& targets, const std::function<bool()>& isSecret);

/// What a pasteboard of ours has written since it was last cleared: each target once, with its
/// latest bytes. Writing a hint type (a password manager's contents) withholds everything written
/// with it, before and after, until the next clear. Not synchronised: its pasteboard locks.
class WrittenContents {
public:
    using Items = QList<QPair<QByteArray, QByteArray>>; ///< target, bytes

    void clear();
    /// Notes `data` as `type`; false when it is withheld (nothing changed to post).
    bool write(const QByteArray& data, const QString& type);
    const Items& items() const { return items_; }

private:
    Items items_;
    bool withheld_ = false;
};

} // namespace selectiontypes
} // namespace lq
