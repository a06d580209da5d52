/*
 * Builds one prompt context from a capture, in this order: a capture map, the selection (tier 1),
 * the visible windows (tier 2), off-screen document text and occluded windows (tier 3), and
 * capture notes, joined by blank lines. A single Assembly value carries the room left in
 * characters. That room starts from the character cap minus the map, the notes reservation and
 * margins, and shrinks as each tier is placed, so later tiers get only what earlier ones leave.
 * The selection is located in the document and marked inline when its place is certain. The notes
 * are built last, from the filtered limitations plus any placement notes.
 */
#include "context/ContextAssembler.h"

#include "base/Text.h"
#include "base/UrlText.h"
#include "context/CaptureNotes.h"
#include "context/CaptureSignposter.h"
#include "context/CharacterMatch.h"
#include "context/ranking/DocumentFitter.h"
#include "context/OptionalText.h"
#include "context/ranking/SelectionLocator.h"

#include <array>
#include <memory>
#include <numeric>

namespace lq {

namespace {

// Characters that the blank-line block separator costs for each placed block.
constexpr qsizetype kSeparatorLength = 2;
constexpr qsizetype kSafetyMargin = 50;
constexpr qsizetype kTruncationMargin = 64;
// Above this many placed selection characters, windows shrink to titles and the document is
// skipped.
constexpr qsizetype kTitlesOnlyThreshold = 180000;
constexpr qsizetype kTier2MinimumRoom = 201;
constexpr qsizetype kTier2EntrySlack = 32;
constexpr qsizetype kTier3MinimumRoom = 301;
constexpr qsizetype kTier3HeaderLength = 18; // "[TIER3_OFFSCREEN]\n"
constexpr qsizetype kDocumentSlack = 8;
constexpr qsizetype kOccludedSlack = 16;
constexpr qsizetype kSingleEntryMinimumBudget = 201;
constexpr qsizetype kOccludedMinimumRoom = 201;
constexpr qsizetype kAttributeCut = 160;
constexpr qsizetype kOccludedMarkerLength = 24; // characters of "[WINDOW_MOSTLY_OCCLUDED]"

const QString kBlockSeparator = QStringLiteral("\n\n");
const QString kTier2Header = QStringLiteral("[TIER2_VISIBLE]\n");
const QString kTier3Header = QStringLiteral("[TIER3_OFFSCREEN]\n");

// This is a function rather than a constant and is compared by value when removed, so every call
// must produce the same text.
QString markerNote()
{
    return QStringLiteral("The user's selection is marked inline in TIER3_OFFSCREEN with %1…%2.")
        .arg(kSelectionStartMarker, kSelectionEndMarker);
}

const QString kApproximateNote = QStringLiteral(
    "The selection's exact position in the TIER3 document text could not be located: no inline selection "
    "markers are present.");
const QString kNotFoundNote = QStringLiteral(
    "The selection's position in the TIER3 document text could not be located: no inline selection markers "
    "are present.");
const QString kTitlesOnlyDetail = QStringLiteral(
    "The selection filled the context budget: on-screen windows are listed as titles only and off-screen "
    "document text was omitted.");
const QString kNoRoomForDocumentDetail =
    QStringLiteral("The earlier tiers filled the context budget: off-screen document text was omitted.");

// The separator goes only between parts: {a, b} gives "a\n\nb", and an empty list gives an empty
// string.
QString joined(const std::vector<QString>& parts, const QString& separator)
{
    QString result;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            result += separator;
        result += parts[i];
    }
    return result;
}

// The running state of one assembly: the room left and the blocks placed so far.
struct Assembly {
    // A reference to the caller's input; an Assembly lives only for one assemble call.
    const TieredAssemblyInput& input;
    bool hasSelection = false;
    // The remaining character budget, reduced by takeRoom for each placed block including its
    // separator.
    qsizetype room = 0;
    // Set when the selection is huge: tier 2 then keeps titles only and tier 3 is skipped.
    bool titlesOnly = false;
    TieredAssemblyResult result{};
    QStringList notes{};
    QString map{};
    std::optional<QString> tier1{};
    std::optional<QString> tier2{};
    std::optional<QString> tier3{};
    qsizetype tier3Length = 0; // characters of tier3
    std::vector<ContextAssembler::Entry> occluded{};

    void takeRoom(const QString& block) { room -= text::characterCount(block) + kSeparatorLength; }
};

void placeSelection(Assembly& a)
{
    const QString& selection = *a.input.selection;
    const QString label = a.input.selectionSourceLabel.value_or(QStringLiteral("ax_selection"));
    const QString header = QStringLiteral("[TIER1_SELECTION") + ContextAssembler::attribute(u"app", a.input.appName)
                           + ContextAssembler::attribute(u"window", a.input.windowTitle) + QStringLiteral(" source=")
                           + label + QStringLiteral("]");
    const qsizetype headerLength = text::characterCount(header);
    const text::GraphemeIndex characters(selection);

    // The selection fits when it, its header, the line feed after the header and the following
    // separator all fit in the room.
    if (characters.size() + headerLength + 1 + kSeparatorLength <= a.room) {
        a.tier1 = header + QStringLiteral("\n") + selection;
        a.result.tier1Length = characters.size();
        a.takeRoom(*a.tier1);
    } else {
        // Subtracts the header plus 3 and a 64-character margin that covers the truncation note.
        // Example: room 1000 with a 40-character header keeps 1000 − 43 − 64 = 893 characters, and
        // never fewer than 0.
        const qsizetype keep = std::max<qsizetype>(a.room - (headerLength + 3) - kTruncationMargin, 0);
        const QString kept = characters.prefix(keep);
        // prefix may return the whole text when keep exceeds it, so the reported length is the
        // smaller of the two.
        const qsizetype keptLength = std::min(keep, characters.size());
        a.result.limitations.emplace_back(
            CaptureLimitation::Kind::selectionTruncated,
            QStringLiteral("Selection of %1 chars exceeded the %2-char context limit and was truncated to %3 chars.")
                .arg(characters.size())
                .arg(text::kCharacterCap)
                .arg(keptLength));
        a.tier1 = header + QStringLiteral("\n") + kept
                  + QStringLiteral("\n[NOTE] selection truncated at %1 chars").arg(keptLength);
        a.result.tier1Length = keptLength;
        // A truncated selection takes all the room. Windows are then skipped, and unless
        // titles-only is set, a present document is noted as skipped.
        a.room = 0;
    }
    // Checked on the placed length, so it applies to fitted and truncated selections alike.
    if (a.result.tier1Length > kTitlesOnlyThreshold) {
        a.result.limitations.emplace_back(CaptureLimitation::Kind::tier3Skipped, kTitlesOnlyDetail);
        a.titlesOnly = true;
    }
}

void placeWindows(Assembly& a)
{
    // Example: with 200 characters left, no window entry is built at all.
    if (a.room < kTier2MinimumRoom || !hasWindows(a.input.visibleScreenContext))
        return;
    ContextAssembler::WindowEntries built = ContextAssembler::windowEntries(*a.input.visibleScreenContext, a.titlesOnly);
    a.occluded = std::move(built.occluded);
    // Entries are fitted to the room less 32 characters. The 16-character header is then charged
    // to the room with the rest of the block by takeRoom.
    const std::vector<QString> fitted = ContextAssembler::fitEntries(built.entries, a.room - kTier2EntrySlack);
    if (fitted.empty())
        return;
    a.tier2 = kTier2Header + joined(fitted, QStringLiteral("\n"));
    const auto placed = qsizetype(fitted.size());
    a.result.tier2WindowCount = placed;
    // The target's text counts only if its entry survived fitting, which keeps a prefix of the
    // list. A single truncated entry still reports its full snippet length.
    a.result.tier2TargetLength = built.targetIndex && *built.targetIndex < placed ? built.targetTextLength : 0;
    a.result.tier2Chars = text::characterCount(*a.tier2);
    a.takeRoom(*a.tier2);
}

// Marking a stretch segments it anew; beyond a quarter of a large document, carrying the whole
// document's boundaries over to a marked copy of it costs less.
constexpr qsizetype kStretchMarkingMinimum = 65536;

// Where the selection lies in a document, and the document with its markers when the place is
// certain.
struct Marking {
    SelectionPlacement placement = SelectionPlacement::notFound;
    std::optional<text::CharacterRange> range;
    std::optional<MarkedStretch> marked{}; // none: not marked
};

// Returns the locator's placement and range. A marked copy is added only when the placement is
// exact, or when it is known and rangeHoldsSelection confirms it.
Marking computeMarking(const text::GraphemeIndex& document, const QString& selectionText,
                       std::optional<text::CharacterRange> knownRange)
{
    const text::GraphemeIndex selection(selectionText);
    const SelectionLocation location = locating::locateSelection(selection, document, knownRange);
    Marking marking{location.placement, location.range};
    bool certain = false;
    switch (location.placement) {
    case SelectionPlacement::known:
        certain = locating::rangeHoldsSelection(document, *location.range, selection);
        break;
    case SelectionPlacement::exact:
        certain = true;
        break;
    case SelectionPlacement::approximate:
    case SelectionPlacement::notFound:
        break;
    }
    // A document that already holds a marker string is left unmarked, and the marker note is then
    // not added.
    if (!certain || locating::containsSelectionMarker(document.text()))
        return marking;
    // Only the paragraphs around the selection are copied and marked; the rest of the document
    // is read where it lies.
    const std::optional<text::Utf16Range> around = locating::paragraphsAround(document, *location.range);
    if (!around)
        return marking;
    const qsizetype units = document.text().size();
    // Example: a 400,000-unit document allows a 100,000-unit stretch, and a 100,000-unit document
    // still allows 65,536. Beyond that limit, the whole document is marked.
    const bool local = around->length <= std::max(kStretchMarkingMinimum, units / 4);
    marking.marked = locating::insertSelectionMarkers(document, *location.range,
                                                      local ? *around : text::Utf16Range{0, units});
    return marking;
}

// Locates the selection in the document and marks it when the place is certain.
Marking markSelection(Assembly& a, const text::GraphemeIndex& document)
{
    Marking marking = computeMarking(document, *a.input.selection, a.input.knownSelectionRange);
    if (marking.placement == SelectionPlacement::approximate)
        a.notes.append(kApproximateNote);
    else if (marking.placement == SelectionPlacement::notFound)
        a.notes.append(kNotFoundNote);
    // Exact and known placements add no note of their own. The marker note is added only when a
    // marked copy exists, and it may be removed after fitting.
    if (marking.marked)
        a.notes.append(markerNote());
    return marking;
}

// The caller's index of the document when it is of this very string data, else a new one.
std::shared_ptr<const text::GraphemeIndex> documentIndex(const TieredAssemblyInput& input)
{
    const QString& text = *input.documentText;
    const auto& given = input.documentIndex;
    // Reused only when it indexes the same shared string data and length, compared by pointer, so
    // an equal but separate copy gets a new index.
    if (given && given->text().constData() == text.constData() && given->text().size() == text.size())
        return given;
    return std::make_shared<const text::GraphemeIndex>(text);
}

void placeDocument(Assembly& a)
{
    const std::shared_ptr<const text::GraphemeIndex> document = documentIndex(a.input);
    const Marking marking = a.hasSelection ? markSelection(a, *document) : Marking{};
    const qsizetype units = document->text().size();
    std::vector<DocumentStretch> stretches;
    std::optional<text::CharacterRange> range = marking.range;
    if (const auto& marked = marking.marked) {
        // Three stretches: the original up to the selection's paragraphs, the marked copy of them,
        // and the original after them, so unmarked text is never copied.
        stretches = {{document.get(), 0, marked->source.location},
                     {&marked->text, 0, marked->text.text().size()},
                     {document.get(), marked->source.end(), units}};
        // The marked copy's own range replaces the document range for the fitter.
        range = marked->range;
    } else {
        stretches = {{document.get(), 0, units}};
    }

    QString header = QStringLiteral("[DOCUMENT") + ContextAssembler::attribute(u"app", a.input.appName)
                     + ContextAssembler::attribute(u"title", a.input.windowTitle)
                     + ContextAssembler::attribute(u"url", withoutUserInfo(a.input.url));
    if (hasText(a.input.documentSourceLabel))
        header += QStringLiteral(" source=") + *a.input.documentSourceLabel;
    header += QStringLiteral(" note=\"entire captured document; includes the text currently visible on screen\"]");

    // Example: room 5000 and a 120-character header leave 5000 − 18 − 120 − 8 = 4854 characters
    // for document text.
    const qsizetype budget = a.room - kTier3HeaderLength - text::characterCount(header) - kDocumentSlack;
    // Selection text is passed only when there is a selection; without one, marking.range is also
    // empty.
    const std::optional<QString> fitted = fitting::fitDocument(
        stretches, a.hasSelection ? a.input.selection : std::nullopt, range, a.input.question, budget);

    // The marker note must not promise markers that the fitting left out.
    if (marking.marked
        && !(fitted && fitted->contains(kSelectionStartMarker) && fitted->contains(kSelectionEndMarker)))
        a.notes.removeAll(markerNote());
    // An empty result from fitDocument means no document text fit the budget, which is recorded as
    // a skipped tier.
    if (!fitted) {
        a.result.limitations.emplace_back(CaptureLimitation::Kind::tier3Skipped, kNoRoomForDocumentDetail);
        return;
    }
    const QString lead = kTier3Header + header + QStringLiteral("\n");
    a.tier3 = lead + *fitted;
    a.result.tier3DocumentLength = text::characterCount(*fitted);
    // The boundary rules always break after a line feed, so the two counts add up.
    a.tier3Length = text::characterCount(lead) + a.result.tier3DocumentLength;
}

void placeOccludedWindows(Assembly& a)
{
    if (a.occluded.empty())
        return;
    // Without a document block, only the tier header is charged; with one, its length plus
    // kSeparatorLength is charged, since occluded text joins that same block.
    const qsizetype used = a.tier3 ? a.tier3Length + kSeparatorLength : kTier3HeaderLength;
    const qsizetype available = a.room - used - kOccludedSlack;
    if (available < kOccludedMinimumRoom)
        return;
    const std::vector<QString> fitted = ContextAssembler::fitEntries(a.occluded, available);
    if (fitted.empty())
        return;
    const QString text = joined(fitted, QStringLiteral("\n"));
    // Occluded entries join tier 3 after a line feed, or start it with its own header when no
    // document was placed. Room is not reduced, because only the notes follow, and they have their
    // own reservation.
    a.tier3 = a.tier3 ? *a.tier3 + QStringLiteral("\n") + text : kTier3Header + text;
}

void placeOffscreen(Assembly& a)
{
    // Titles-only mode skips both the document and the occluded windows; windowEntries builds no
    // occluded entries in that mode either.
    if (a.titlesOnly)
        return;
    // A document longer than the room still gets a fitting attempt; only a room under 301 skips it
    // outright.
    if (hasText(a.input.documentText)) {
        if (a.room >= kTier3MinimumRoom)
            placeDocument(a);
        else
            a.result.limitations.emplace_back(CaptureLimitation::Kind::tier3Skipped, kNoRoomForDocumentDetail);
    }
    placeOccludedWindows(a);
}

} // namespace

// Returns ` key="value"`, or an empty string for a missing or blank value, so headers simply leave
// the attribute out.
QString ContextAssembler::attribute(QStringView key, const std::optional<QString>& value)
{
    if (!value)
        return {};
    QString cleaned = text::trimmed(*value);
    if (cleaned.isEmpty())
        return {};
    // Quotes and line feeds are replaced unit by unit, CRLF as a whole, so no value can end the
    // quoted attribute or the header line.
    cleaned.replace(QLatin1Char('"'), QLatin1Char('\''));
    // CRLF is replaced before lone line feeds, so it becomes one space rather than a CR followed
    // by a space.
    cleaned.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    cleaned.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const text::GraphemeIndex characters(cleaned);
    // Example: a 200-character title keeps 160 characters plus an ellipsis.
    if (characters.size() > kAttributeCut)
        cleaned = characters.prefix(kAttributeCut) + QStringLiteral("…");
    return QStringLiteral(" %1=\"%2\"").arg(key, cleaned);
}

QString ContextAssembler::captureMap(bool hasSelection)
{
    // Only the second line depends on whether a selection is present.
    const QString secondLine =
        hasSelection ? QStringLiteral("This context is layered in tiers. TIER1_SELECTION is the exact text the user "
                                      "is pointing at — answer about it.")
                     : QStringLiteral("This context is layered in tiers. There is no TIER1_SELECTION: the user asked "
                                      "about the page/screen as a whole.");
    return QStringList{
        QStringLiteral("[CAPTURE_MAP]"),
        secondLine,
        QStringLiteral("TIER2_VISIBLE lists the windows currently on the user's screen, front-to-back; entries "
                       "tagged source=ax+ocr may contain text-recognition errors."),
        QStringLiteral("TIER3_OFFSCREEN carries captured document text that can extend beyond what is visible on "
                       "screen; treat any assumption about what is on screen there as lower confidence."),
        QStringLiteral("CAPTURE_NOTES lists known gaps in this capture."),
    }
        .join(QLatin1Char('\n'));
}

ContextAssembler::WindowEntries ContextAssembler::windowEntries(const VisibleScreenContext& screen, bool titlesOnly)
{
    WindowEntries built;
    for (size_t position = 0; position < screen.windows.size(); ++position) {
        const VisibleWindowContext& window = screen.windows[position];
        const text::GraphemeIndex snippet(window.textSnippet ? text::trimmed(*window.textSnippet) : QString());
        // Occlusion is read from the snippet's leading marker. Such a window shows only its header
        // in tier 2, and its remaining text goes to tier 3.
        const bool occluded = chars::startsWith(snippet, kMostlyOccludedMarker);
        const bool hasBody = !titlesOnly && !occluded && !snippet.isEmpty();
        const bool recognized = chars::contains(snippet, kRecognizedTextMarker);

        // Windows are numbered from 1, in the screen's order.
        QString header = QStringLiteral("[WINDOW %1").arg(position + 1);
        if (window.isTargetWindow)
            header += QStringLiteral(" target");
        else if (window.isFocusedWindow)
            header += QStringLiteral(" focused");
        if (occluded)
            header += QStringLiteral(" occluded");
        header += attribute(u"app", window.appName) + attribute(u"title", window.windowTitle);
        if (hasBody)
            header += recognized ? QStringLiteral(" source=ax+ocr") : QStringLiteral(" source=ax_snippet");
        header += QStringLiteral("]");

        QStringList lines{header};
        if (hasText(window.url))
            lines.append(QStringLiteral("url: ") + withoutUserInfo(*window.url));
        if (hasBody)
            lines.append(snippet.text());
        QString entry = lines.join(QLatin1Char('\n'));
        const qsizetype entryLength = text::characterCount(entry);
        built.entries.push_back({std::move(entry), entryLength});

        if (window.isTargetWindow) {
            built.targetIndex = qsizetype(position);
            // The target text length is the trimmed snippet in characters, or 0 when the body is
            // left out.
            built.targetTextLength = hasBody ? snippet.size() : 0;
        }
        if (occluded && !titlesOnly) {
            // Drops the 24-character marker by character index, as counted in
            // kOccludedMarkerLength.
            const QString rest = text::trimmed(snippet.view(kOccludedMarkerLength, snippet.size()));
            // Occluded windows with nothing after the marker get no tier 3 entry.
            if (rest.isEmpty())
                continue;
            const bool restRecognized = chars::contains(text::GraphemeIndex(rest), kRecognizedTextMarker);
            QStringList occludedLines{QStringLiteral("[OCCLUDED_WINDOW") + attribute(u"app", window.appName)
                                      + attribute(u"title", window.windowTitle)
                                      + (restRecognized ? QStringLiteral(" source=ax+ocr")
                                                        : QStringLiteral(" source=ax_snippet"))
                                      + QStringLiteral("]")};
            if (hasText(window.url))
                occludedLines.append(QStringLiteral("url: ") + withoutUserInfo(*window.url));
            occludedLines.append(rest);
            QString occludedEntry = occludedLines.join(QLatin1Char('\n'));
            const qsizetype occludedLength = text::characterCount(occludedEntry);
            built.occluded.push_back({std::move(occludedEntry), occludedLength});
        }
    }
    return built;
}

// Keeps the longest prefix of entries whose lengths, plus one line feed each, fit. A list cut down
// to one entry falls through to the single-entry rules.
std::vector<QString> ContextAssembler::fitEntries(const std::vector<Entry>& entries, qsizetype budget)
{
    if (budget < 1 || entries.empty())
        return {};
    size_t kept = entries.size();
    qsizetype joinedLength = std::accumulate(entries.begin(), entries.end(), qsizetype(0),
                                             [](qsizetype sum, const Entry& entry) { return sum + entry.length + 1; });
    // Example: lengths 100, 80 and 60 with budget 185 total 243, then 182 after dropping the last,
    // so two entries are kept.
    while (kept > 1 && joinedLength > budget) {
        --kept;
        joinedLength -= entries[kept].length + 1;
    }
    if (kept > 1) {
        std::vector<QString> texts;
        texts.reserve(kept);
        for (size_t i = 0; i < kept; ++i)
            texts.push_back(entries[i].text);
        return texts;
    }
    const Entry& only = entries.front();
    if (only.length <= budget)
        return {only.text};
    // A single entry too long for the budget is cut only when at least 201 characters remain;
    // below that, nothing is placed.
    if (budget < kSingleEntryMinimumBudget)
        return {};
    // budget − 4 leaves room for the line feed and three dots, so a cut entry is exactly budget
    // characters long.
    return {text::GraphemeIndex(only.text).prefix(budget - 4) + QStringLiteral("\n...")};
}

std::optional<QString> ContextAssembler::captureNotes(const std::vector<CaptureLimitation>& limitations,
                                                      const QStringList& notes)
{
    // Limitations come first, then assembly notes, each as a dash item.
    QStringList lines;
    for (const CaptureLimitation& limitation : limitations)
        lines.append(QStringLiteral("- ") + limitation.noteText());
    for (const QString& note : notes)
        lines.append(QStringLiteral("- ") + note);
    if (lines.isEmpty())
        return std::nullopt;
    QString block = QStringLiteral("[CAPTURE_NOTES]\n") + lines.join(QLatin1Char('\n'));
    const text::GraphemeIndex characters(block);
    // Cut to notesReservation characters including the ellipsis, which matches what assemble
    // reserved for the block.
    if (characters.size() > notesReservation)
        block = characters.prefix(notesReservation - 1) + QStringLiteral("…");
    return block;
}

TieredAssemblyResult ContextAssembler::assemble(const TieredAssemblyInput& input, const Clock& clock)
{
    SignpostInterval interval = captureSignposter().beginInterval(QStringLiteral("Assembly"), clock);
    Assembly a{input};
    // Starts from the capture's notes minus those the input contradicts; the placement steps
    // append more.
    a.result.limitations = captureNotes::trueOf(input);
    a.hasSelection = hasText(input.selection);
    a.map = captureMap(a.hasSelection);
    // The room is the cap minus the map, the notes reservation, one separator and a 50-character
    // margin.
    a.room = text::kCharacterCap - text::characterCount(a.map) - notesReservation - kSeparatorLength - kSafetyMargin;

    if (a.hasSelection)
        placeSelection(a);
    placeWindows(a);
    placeOffscreen(a);
    const std::optional<QString> notes = captureNotes(a.result.limitations, a.notes);

    std::vector<QString> blocks{a.map};
    // Blocks follow the map in fixed tier order, and absent ones are skipped, so no empty block
    // adds a separator.
    const std::array<const std::optional<QString>*, 4> laterBlocks{&a.tier1, &a.tier2, &a.tier3, &notes};
    for (const std::optional<QString>* block : laterBlocks) {
        if (*block)
            blocks.push_back(**block);
    }
    a.result.text = joined(blocks, kBlockSeparator);
    return std::move(a.result);
}

} // namespace lq
