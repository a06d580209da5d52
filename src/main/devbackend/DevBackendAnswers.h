#pragma once
// The development backend's own answers, made deterministically from the request it got: device
// registration, the explain/page answer as markdown, transcription and enhancement.

#include "main/devbackend/DevBackendReply.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace lq::devbackend {

/// The markdown answer to an explain or page request body: the selection or page title, a
/// heading, bullets about what arrived, a code block when the selection looks like code, and the
/// capture notes found in the context text.
QString markdownAnswer(const QJsonObject& body);

/// Cuts a text into small pieces (about `size` UTF-16 units, never splitting a surrogate pair).
QStringList answerPieces(const QString& text, int size);

/// Whether a selection looks like program code.
bool looksLikeCode(const QString& text);

/// The lines of the "[CAPTURE_NOTES]" block of a tiered context text.
QStringList captureNotes(const QString& contextText);

/// {"user": {"id": ...}, "token": ...} for a device identifier; the same identifier always gets the
/// same account.
QJsonObject registrationAnswer(const QString& deviceToken);

/// {"text", "language"} for a recording of `byteCount` bytes.
QJsonObject transcriptionAnswer(qsizetype byteCount);

/// {"text", "language"}: the text with its white space tidied, its first letter capitalised and a
/// final full stop.
QJsonObject enhancementAnswer(const QString& text, const QString& language);

} // namespace lq::devbackend
