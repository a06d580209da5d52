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
// One cache per answer, owned by whatever shows it; not thread-safe.

#include "design/MarkdownBlock.h"
#include "design/MarkdownBlockParser.h"
#include "design/MarkdownSourceGuard.h"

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

    /// Where the last parse began re-parsing, in UTF-16 units of the trimmed text: 0 for a parse
    /// of the whole text. For tests and measurements.
    qsizetype lastReparseOffset() const { return lastReparseOffset_; }

private:
    /// A place in a paragraph's last line to read it again from, and the delimiters before it
    /// that may still open emphasis with a later one.
    struct LinePoint {
        MarkdownBlockParser::ItemStart start;
        MarkdownDelimiterRuns::Set openers;
    };

    bool extend(const QString& source);
    /// Notes the old text's last character as a point to read its last line again from, when
    /// `source` only lengthens that line, a paragraph's, and the paragraph is settled up to
    /// there; false when the new text ends the line.
    bool notePointInLastLine(const QString& source, qsizetype oldLength);
    /// Re-parses the paragraph's last line from its latest point that still holds: the latest
    /// one as long as no delimiter after it may close with one before it, or else one of the few
    /// recent ones kept, or else the latest one with no delimiter before it left open. Whether
    /// the parse was taken; none when no point holds (the blocks then still fit the text's
    /// lines before its last one).
    std::optional<bool> resumeInLastLine();
    /// Re-parses from `point`: taken; refused by the parser; or the point gave way, as a
    /// delimiter read again may close with one before it (the blocks are then whole, but their
    /// last paragraph may differ from the whole parse's).
    enum class PointResume { taken, refused, gaveWay };
    PointResume resumeAtOpenPoint(const LinePoint& point);
    /// Re-parses from `item`, an item start in the last top-level block. False when refused.
    bool resumeAtItem(MarkdownBlockParser::ItemStart item);
    void parseWhole(QString source);

    QString source_; // the trimmed text of the last parse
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
};

} // namespace lq
