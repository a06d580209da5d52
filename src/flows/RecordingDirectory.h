#pragma once
// Where recordings and their chunks live: a folder of this user's own inside the temporary
// directory, mode 0700, so other local users can neither read a recording nor plant a file or
// link under a name the recorder is about to use. Files in it are created exclusively, mode 0600
// (MediaFileOutput). Recordings left behind by a crash are swept away at start-up.

#include <QString>

#include <optional>

namespace lq {

class RecordingDirectory {
public:
    static inline const QString kRecordingPrefix = QStringLiteral("lumen_recording_");
    static inline const QString kChunkPrefix = QStringLiteral("lumen_chunk_");

    /// Creates the folder (mode 0700) or checks the existing one: a real folder (not a link),
    /// owned by this user, then restricted to 0700; removes every leftover recording and chunk
    /// in it. The failure's description when the folder cannot be used.
    static std::optional<QString> prepare(const QString& path);
};

} // namespace lq
