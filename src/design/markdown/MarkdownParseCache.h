#pragma once
// The parse of one answer while it streams. Each new text usually extends the last one, and
// everything but the last block or two is final by then: blocks at the top of the document that
// the library has closed are never reopened. So the cache keeps the blocks of the last text and
// re-parses only from the start of the last top-level block that may still change, with ids
// continuing as positions. Inside a long block it resumes nearer still, so an update costs what
// the change does, not what the block does: a list at the top from its last item that may still
// change (its earlier items kept), a table from its last row, fenced code from its last line (the
// header or fence read again before them), a paragraph or a quote's paragraph from its last line
// after which nothing before can still pair with what follows, and a paragraph whose last line
// only grows from the last character of a text in which nothing was left open (or only
// emphasis delimiters, as long as nothing that follows may close with them). The result is
// always exactly MarkdownBlockParser::parse(text); when reuse could differ (the text is not an
// extension, a link reference definition may appear, the start of the block is not known
// exactly) it parses the whole text.
//
// While the answer streams (parseStreaming), no update parses more than a bounded stretch, so a
// chunk costs the same at any length and for any shape, resume point or not:
//   - an update whose re-parse reached far back (no resume point near the end: a `]:`, a block
//     kind without resume points) or made many blocks of little text (a wide header's cells,
//     padded into every row read) is followed by updates that parse again only once a quarter
//     of what it cost (characters read, and a few per block made), or kMostProvisional
//     characters, has arrived, the new text shown as plain text meanwhile, so the total stays
//     linear;
//   - a block that grows past kCutSpan characters without a resume point (or a paragraph past
//     the bounds of its storage: kLongestParagraph, kMostSpans) is cut at the next line end: the
//     text before is settled as it was parsed, and the text after is read as a document of its
//     own from there (a parse never starts before the last cut, and never further back than
//     kMaxSpan characters);
//   - a text with no resume points at all (the library refused it, or the guard has no
//     stand-ins left for what arrived) is read whole again once a quarter of its length has
//     arrived; text from the last cut that is refused (a table past the bounds of its cells)
//     shows as a whole parse shows it, such a table as its text, and is cut after.
// Nor does an update copy more than it adds: the text held and its guarded form grow without
// copying themselves whole (MarkdownGrowingText), and a paragraph in flight is cut before its
// storage grows large (its text, its styled spans), since a container that doubles copies all
// it holds into fresh pages in one update. (The view measures a block settled so once and draws
// it from pictures while the answer streams: MarkdownText. A list is not cut for its items: the
// view would measure all its items settled at the cut at once.)
// Until the first cut every streamed result is a whole parse of the text or of an earlier
// text plus the plain new text; after one, what follows the cut may show differently from a
// whole parse (a list cut in two, a reference defined before the cut). parse(), called when the
// answer ends, is always exactly the whole parse.
//
// One cache per answer, owned by whatever shows it; not thread-safe.

#include "design/markdown/MarkdownBlock.h"
#include "design/markdown/MarkdownBlockParser.h"
#include "design/markdown/MarkdownGrowingText.h"
#include "design/markdown/MarkdownSourceGuard.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace lq {

class MarkdownParseCache {
public:
    /// The blocks of `markdown`, equal to MarkdownBlockParser::parse(markdown). Valid until the
    /// next call.
    const std::vector<MarkdownBlock>& parse(QStringView markdown);

    /// The blocks of `markdown` while it streams, at a bounded cost per update (see above): a
    /// whole parse of a text up to the last cut or so, and the text after the last re-parse as
    /// a plain paragraph. A stream only appends, so a text is taken to extend the last one when
    /// it is as long and agrees with it at its start and at the seam, without reading all of it
    /// (parse() compares all of it). Valid until the next call.
    const std::vector<MarkdownBlock>& parseStreaming(QStringView markdown);

    /// For tests and the fuzzer: where the last parse cut and what it showed.
    /// Where the text the last parse showed was last cut (0 for none): blocks before are those
    /// of the text before, later blocks are read from there on.
    qsizetype lastCut() const { return floor_; }
    /// How many blocks the text before the last cut made.
    std::size_t blocksBeforeCut() const { return static_cast<std::size_t>(floorBlocks_); }
    /// Whether the last streamed parse showed its newest text as a plain paragraph.
    bool lastParseProvisional() const { return provisional_; }
    /// How much of the trimmed text the blocks were parsed from; the rest, if any, is the
    /// provisional paragraph.
    qsizetype parsedLength() const { return source_.size(); }

    /// An update that re-parses more than this wants the block cut at the next line end.
    static constexpr qsizetype kCutSpan = 2048;
    /// No streamed update re-parses more than this: past it the text is cut where it stands.
    static constexpr qsizetype kMaxSpan = 4 * kCutSpan;
    /// Updates re-parsing at most this much run every time; longer ones wait for a quarter of
    /// their stretch.
    static constexpr qsizetype kEveryUpdateSpan = 256;
    /// The most text a re-parse waits for, shown as plain text meanwhile.
    static constexpr qsizetype kMostProvisional = 200;
    /// A paragraph (quote) longer than this, or with more styled spans, is cut at its next line
    /// end: its storage would otherwise be copied whole each time it outgrows its room, in a
    /// single update.
    static constexpr qsizetype kLongestParagraph = 16'384;
    static constexpr qsizetype kMostSpans = 512;

    /// For tests: where the last parse began re-parsing, in UTF-16 units of the trimmed text: 0
    /// for a parse of the whole text.
    qsizetype lastReparseOffset() const { return lastReparseOffset_; }

private:
    /// A place in a paragraph's last line to read it again from, and the delimiters before it
    /// that may still open emphasis with a later one.
    struct LinePoint {
        MarkdownBlockParser::ItemStart start;
        MarkdownDelimiterRuns::Set openers;
    };

    /// An update from the last text: taken, refused (the whole text must be read again), or
    /// refused because it would re-parse from before `lowest_`.
    enum class Extension { taken, refused, tooFar };
    Extension extend(QStringView source);
    /// Notes the old text's last character as a point to read its last line again from, when
    /// `source` only lengthens that line, a paragraph's, and the paragraph is settled up to
    /// there; false when the new text ends the line.
    bool notePointInLastLine(QStringView source, qsizetype oldLength);
    /// Re-parses the paragraph's last line from its latest point that still holds: the latest
    /// one as long as no delimiter after it may close with one before it, or else one of the few
    /// recent ones kept, or else the latest one with no delimiter before it left open. Whether
    /// the parse was taken; none when no point holds (the blocks then still fit the text's
    /// lines before its last one).
    std::optional<Extension> resumeInLastLine();
    /// Re-parses from `point`: taken; refused by the parser; or the point gave way, as a
    /// delimiter read again may close with one before it (the blocks are then whole, but their
    /// last paragraph may differ from the whole parse's).
    enum class PointResume { taken, refused, tooFar, gaveWay };
    PointResume resumeAtOpenPoint(const LinePoint& point);
    /// Re-parses from `item`, an item start in the last top-level block: the start of a line,
    /// or a point inside the last line (notePointInLastLine).
    enum class Point { lineStart, inLine };
    Extension resumeAtItem(MarkdownBlockParser::ItemStart item, Point point);
    /// Parses `source` whole, recording where a later parse may resume unless told not to.
    enum class Resumable { no, yes };
    void parseWhole(QString source, Resumable resumable = Resumable::yes);

    /// The streamed update of an extension `source`, within the bounds.
    void streamExtension(QStringView source);
    /// Updates to `source`, an extension, reading it from the last cut when the resume points
    /// do not hold; false when even that is refused or too far.
    bool extendStreamed(QStringView source);
    /// Whether `source`, a streamed text, extends the last one: checked at the seams only.
    bool seemsExtension(QStringView source) const;
    /// The text held becomes `source`, most often by appending what it adds.
    void takeSource(QStringView source);
    /// Notes how far the last streamed parse read, and whether the block wants a cut.
    void noteSpan();
    /// Whether the last block is a paragraph past a bound of its storage (kLongestParagraph,
    /// kMostSpans) and wants a cut.
    bool endsInLongParagraph() const;
    /// Settles the blocks of the text so far and reads what follows as a document of its own.
    void cutAtEnd();
    /// Reads `source`, an extension, from the last cut on again.
    bool parseFromCut(QStringView source);
    /// Shows `source` after the last cut, which the parser refused (a table past the bounds of
    /// its cells), as a whole parse shows it (such tables as their text), and cuts after it.
    void settleAroundOversizedTables(QStringView source);
    /// Shows the text after the last parse as a plain paragraph at the end.
    void showProvisional(QStringView source);
    void dropProvisional();
    /// The guarded text up to the end of the text being parsed.
    QStringView guarded() const { return QStringView(guard_->text()).left(guardedUpTo_); }

    /// How much of a streamed text's start and of the last text's end seemsExtension compares.
    static constexpr qsizetype kSeamCheck = 64;

    MarkdownGrowingText source_; // the trimmed text of the last parse
    std::optional<MarkdownSourceGuard> guard_;
    std::vector<MarkdownBlock> blocks_;
    MarkdownBlockParser::ResumePoints resume_;
    // The points of the last line (see notePointInLastLine): the latest with no delimiter left
    // open before it, and the few latest after it with some (oldest first): a closer that
    // arrives usually pairs with an opener a chunk or two back, not before the first of them.
    static constexpr std::size_t kOpenPointsKept = 8;
    std::optional<LinePoint> settledPoint_;
    std::vector<LinePoint> openPoints_;
    // The delimiters that may still open emphasis in the last paragraph of the last parse.
    MarkdownDelimiterRuns::Set openers_;
    bool extendable_ = false;
    bool mayDefineReference_ = false;
    qsizetype lastReparseOffset_ = 0;

    // Streaming bounds: no parse starts before lowest_; how much of the guarded text the parse
    // reads; the last cut and the blocks before it; how much text the last streamed re-parse
    // read; whether a cut is due at the next line end; whether blocks_ ends in a provisional
    // paragraph.
    qsizetype lowest_ = 0;
    qsizetype guardedUpTo_ = 0;
    qsizetype floor_ = 0;
    int floorBlocks_ = 0;
    qsizetype lastSpan_ = 0;
    // What the last streamed re-parse cost (ResumePoints::readCost), up to kMaxSpan: the next
    // waits for a quarter of it.
    qsizetype lastCost_ = 0;
    bool cutDue_ = false;
    bool provisional_ = false;
    // Whether the last extend() took blocks apart before it was refused.
    bool touched_ = false;
};

} // namespace lq
