#pragma once
// What the backend recognised in a recording, or made of a transcript.

#include <QString>

namespace lq {

struct TranscriptionResult {
    QString text;
    QString language;
    friend bool operator==(const TranscriptionResult&, const TranscriptionResult&) = default;
};

} // namespace lq
