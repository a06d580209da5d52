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
// only grows from the last character of a text in which nothing was left open. The result is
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
    bool extend(const QString& source);
    /// Where `source`, which only lengthens the old text's last line, a paragraph's, may be read
    /// from: the old text's last character when the paragraph is settled up to there, or such
    /// a point of an earlier text of the same line.
    std::optional<MarkdownBlockParser::ItemStart> pointInLastLine(const QString& source, qsizetype oldLength);
    /// Re-parses from `item`, an item start in the last top-level block. False when refused.
    bool resumeAtItem(MarkdownBlockParser::ItemStart item);
    void parseWhole(QString source);

    QString source_; // the trimmed text of the last parse
    std::optional<MarkdownSourceGuard> guard_;
    std::vector<MarkdownBlock> blocks_;
    MarkdownBlockParser::ResumePoints resume_;
    std::optional<MarkdownBlockParser::ItemStart> lineTail_; // see pointInLastLine
    bool extendable_ = false;
    bool mayDefineReference_ = false;
    qsizetype lastReparseOffset_ = 0;
};

} // namespace lq
