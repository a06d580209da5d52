#pragma once
// The platform's document readers for rich text and HTML as found on the pasteboard: they turn a
// document into the plain string of its attributed text (paragraphs end with "\n").

#include <QByteArray>
#include <QString>

#include <optional>

namespace lq::richtext {

/// The plain text of an RTF document; none when the data is not RTF.
std::optional<QString> plainTextFromRtf(const QByteArray& rtf);
/// The plain text of an HTML document given as UTF-8 (script and style content dropped,
/// character references decoded, block elements on lines of their own); none when the data is
/// not valid UTF-8.
std::optional<QString> plainTextFromHtml(const QByteArray& utf8Html);

/// An RTF document holding `text` as one plain paragraph run (the form applications put on the
/// pasteboard for a copied plain selection).
QByteArray rtfDocument(const QString& text);

} // namespace lq::richtext
