#pragma once
// One line of an answer stream: "data: " followed by a JSON chunk whose text sits at
// choices[0].delta.content, or "data: [DONE]" at the end. Everything else is skipped.

#include <QByteArrayView>
#include <QString>

namespace lq {

struct AnswerLine {
    enum class Kind { skip, done, piece };
    Kind kind = Kind::skip;
    QString piece; // the text of a piece line (may be empty)

    /// Reads one line given as UTF-8 bytes; invalid sequences read as U+FFFD.
    static AnswerLine parse(QByteArrayView line);
};

} // namespace lq
