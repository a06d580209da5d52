#pragma once
// Builds the tiered context text ("tiered-v1") from one capture: a capture map telling the model how
// to read the layers, the exact selection (tier 1), the windows on screen (tier 2), the captured
// document (tier 3) and the notes about what the capture missed. Every layer is cut to the room
// the layers before it left; the whole text is at most text::kCharacterCap characters.

#include "base/Clock.h"
#include "context/CaptureLimitation.h"
#include "context/TieredAssemblyInput.h"
#include "context/screen/VisibleScreenContext.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace lq {

class ContextAssembler {
public:
    static constexpr qsizetype notesReservation = 2000;

    /// Never fails; touches no shared state but the capture signposter, so any thread may call it.
    static TieredAssemblyResult assemble(const TieredAssemblyInput& input, const Clock& clock = SystemClock::shared());

    /// ` key="value"` for a header line: trimmed, quotes turned into apostrophes, line feeds into
    /// blanks, cut to 160 characters and "…". Empty when the value is absent or blank.
    static QString attribute(QStringView key, const std::optional<QString>& value);

    static QString captureMap(bool hasSelection);

    struct Entry {
        QString text;
        qsizetype length = 0; // characters
    };
    struct WindowEntries {
        std::vector<Entry> entries;
        std::optional<qsizetype> targetIndex; // from 0; the last target window wins
        qsizetype targetTextLength = 0;
        std::vector<Entry> occluded; // text of mostly covered windows, for tier 3
    };
    /// One entry per window, front to back; `titlesOnly` shows no window text and moves none to tier 3.
    static WindowEntries windowEntries(const VisibleScreenContext& screen, bool titlesOnly);

    /// Drops entries from the end until they fit; a single entry too long for a budget of 201 or
    /// more is cut to budget - 4 characters and "\n...".
    static std::vector<QString> fitEntries(const std::vector<Entry>& entries, qsizetype budget);

    /// "[CAPTURE_NOTES]" and one line per limitation then per note, at most 2000 characters; none
    /// when there is nothing to note.
    static std::optional<QString> captureNotes(const std::vector<CaptureLimitation>& limitations,
                                               const QStringList& notes);
};

} // namespace lq
