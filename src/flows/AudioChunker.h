#pragma once
// Cuts a long recording into consecutive chunk files of at most a given duration, so that each
// chunk can be transcribed by its own request. The chunks are the recording's own AAC frames
// copied into new M4A files (no re-encoding), next to the recording in its private folder, named
// "lumen_chunk_<index>_<UUID>.m4a". Every chunk file is listed before it is written, and every
// failure removes the whole list, so a failed split leaves nothing behind.

#include "base/Task.h"

#include <QString>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace lq {

struct ChunkError {
    enum class Case { exportFailed, invalidAsset };
    Case kind = Case::invalidAsset;
    /// The export's own failure, when it gave one (exportFailed only).
    std::optional<QString> underlying;

    static ChunkError exportFailed(std::optional<QString> underlying = std::nullopt)
    {
        return {Case::exportFailed, std::move(underlying)};
    }
    static ChunkError invalidAsset() { return {Case::invalidAsset, std::nullopt}; }
    QString localizedDescription() const;
    friend bool operator==(const ChunkError&, const ChunkError&) = default;
};

/// The recording could not be read at all.
struct AudioLoadError {
    QString localizedDescription;
};

using ChunkSplitOutcome = std::variant<std::vector<QString>, ChunkError, AudioLoadError>;

class AudioChunker {
public:
    /// Why one chunk's export failed: the failure's description when there is one.
    struct ExportFailure {
        std::optional<QString> description;
    };
    /// Writes seconds [start, end) of `source` into the new file `destination`; `toEnd` says that
    /// everything from `start` on belongs in it. None on success.
    using Exporter = std::function<std::optional<ExportFailure>(const QString& source, const QString& destination,
                                                                double start, double end, bool toEnd)>;

    /// The chunk files in time order; a recording no longer than one chunk comes back as itself.
    /// Runs the blocking work on a worker. `exporter` defaults to copying the AAC frames.
    static Task<ChunkSplitOutcome> split(QString path, double chunkDuration, Exporter exporter = {});
    static ChunkSplitOutcome splitBlocking(const QString& path, double chunkDuration, const Exporter& exporter = {});
    /// Removes each chunk file (failures ignored), but never `recording` itself, which a short
    /// recording's chunk list holds: that file stays until its owner is done with it.
    static void removeChunks(const std::vector<QString>& chunks, const QString& recording = {});

    /// The recording's duration in seconds as its container gives it.
    static std::variant<double, AudioLoadError> loadDuration(const QString& path);
    /// The default exporter: copies the audio frames whose start time lies in the range.
    static std::optional<ExportFailure> copyFrames(const QString& source, const QString& destination, double start,
                                                   double end, bool toEnd);
};

} // namespace lq
