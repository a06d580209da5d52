#pragma once
// One line of an answer stream: "data:" (one space after the colon belongs to the field) followed
// by a JSON chunk whose text sits at choices[0].delta.content, or "data: [DONE]" at the end, or a
// JSON object carrying "error" (a failure reported inside a successful response). Everything else
// is skipped.

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace lq {

struct AnswerLine {
    enum class Kind { skip, done, piece, error };
    Kind kind = Kind::skip;
    QString piece; // the text of a piece line (may be empty)
    /// error: the server's message, when it gave one.
    std::optional<QString> message;

    /// Reads one line given as UTF-8 bytes; invalid sequences read as U+FFFD.
    static AnswerLine parse(QByteArrayView line);
};

} // namespace lq
