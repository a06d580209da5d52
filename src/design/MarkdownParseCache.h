#pragma once
// The parse of one answer while it streams. Each new text usually extends the last one, and
// everything but the last block or two is final by then: blocks at the top of the document that
// the library has closed are never reopened. So the cache keeps the blocks of the last text and
// re-parses only from the start of the last top-level block that may still change, with ids
// continuing as positions; inside a list at the top, from the last item that may still change,
// its list's earlier items kept (a long list costs per update what its last item does). The result is always exactly MarkdownBlockParser::parse(text); when
// reuse could differ (the text is not an extension, a link reference definition may appear, the
// start of the block is not known exactly) it parses the whole text.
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
    /// Re-parses from `item`, an item start in the last top-level block. False when refused.
    bool resumeAtItem(MarkdownBlockParser::ItemStart item);
    void parseWhole(QString source);

    QString source_; // the trimmed text of the last parse
    std::optional<MarkdownSourceGuard> guard_;
    std::vector<MarkdownBlock> blocks_;
    MarkdownBlockParser::ResumePoints resume_;
    bool extendable_ = false;
    bool mayDefineReference_ = false;
    qsizetype lastReparseOffset_ = 0;
};

} // namespace lq
