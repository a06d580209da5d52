#include "design/markdown/MarkdownParseCache.h"

#include "base/Text.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace lq {

namespace {

// "[label]: destination" defines a link for the whole document, earlier text included.
bool mayDefineReference(QStringView text)
{
    return text.contains(u"]:");
}

bool isLineEnd(QChar c)
{
    return c == u'\n' || c == u'\r';
}

// Whether a paragraph's last line, `line` so far, can be read again on its own whatever follows
// on it. Only an underline (a setext heading's `=` or `-`) or a table's delimiter row (`|`, `:`
// or `-`, after spaces, tabs or form feeds) changes how the lines before it read, and those are
// never taken, nor a line that opens with any other control character. Nor is a line that
// read on its own starts another block while in the paragraph it does not (an indented line, an
// item marker or HTML that cannot interrupt a paragraph): it would be refused at every update.
// Any other line that grows into another block is refused once, as the block it became.
bool paragraphLineHolds(QStringView line)
{
    qsizetype at = 0;
    while (at < line.size() && at < 4 && line[at] == u' ')
        ++at;
    if (at == line.size() || at == 4)
        return false;
    const char16_t lead = line[at].unicode();
    if (lead <= u' ' || lead == u'-' || lead == u'=' || lead == u'|' || lead == u':' || lead == u'#'
        || lead == u'>' || lead == u'<')
        return false;
    const auto markerEnds = [&](qsizetype after) {
        return after == line.size() || line[after] == u' ' || line[after] == u'\t';
    };
    if ((lead == u'*' || lead == u'+') && markerEnds(at + 1))
        return false;
    qsizetype digits = at;
    while (digits < line.size() && line[digits] >= u'0' && line[digits] <= u'9')
        ++digits;
    if (digits > at && (digits == line.size() || line[digits] == u'.' || line[digits] == u')'))
        return false;
    return true;
}

// Resume points are kept in the order of their offsets; those from `offset` on are dropped from
// the end, so a long list's thousands of items cost nothing per update.
template <typename Start>
void dropFrom(std::vector<Start>& starts, qsizetype offset)
{
    while (!starts.empty() && starts.back().offset >= offset)
        starts.pop_back();
}

} // namespace

const std::vector<MarkdownBlock>& MarkdownParseCache::parse(QStringView markdown)
{
    dropProvisional();
    lowest_ = 0;
    QString source = text::trimmed(markdown);
    // After a cut the blocks are no whole parse any more: the text is read again from its start,
    // most often as the answer's end, so without the places a later parse could resume from
    // (they cost more than the library's parse on some texts); a text that still grows after it
    // is read whole once more, resumable from then on.
    if (floor_ != 0) {
        parseWhole(std::move(source), Resumable::no);
        return blocks_;
    }
    if (extendable_ && source.size() >= source_.size() && source.startsWith(source_.view())) {
        if (source.size() == source_.size()) {
            lastReparseOffset_ = source.size();
            return blocks_;
        }
        const QStringView added = QStringView(source).sliced(source_.size());
        if (guard_->accepts(added)) {
            guard_->append(added);
            if (extend(source) == Extension::taken) {
                source_.assign(std::move(source));
                return blocks_;
            }
        }
    }
    parseWhole(std::move(source));
    return blocks_;
}

const std::vector<MarkdownBlock>& MarkdownParseCache::parseStreaming(QStringView markdown)
{
    dropProvisional();
    const QStringView source = MarkdownBlockParser::trimmedView(markdown);
    const bool extends = seemsExtension(source);
    if (extendable_ && extends) {
        if (source.size() == source_.size())
            lastReparseOffset_ = source.size();
        else
            streamExtension(source);
        return blocks_;
    }
    // A text with no resume points (the library refused it, or no stand-ins were left for the
    // guard) is read whole again only once a quarter of its length has arrived.
    if (extends && !source_.isEmpty() && (source.size() - source_.size()) * 4 < source_.size()) {
        showProvisional(source);
        return blocks_;
    }
    parseWhole(source.toString());
    return blocks_;
}

bool MarkdownParseCache::seemsExtension(QStringView source) const
{
    // A stream only appends: a text as long as the last that agrees with it at both ends of
    // the last text is taken to extend it, without reading all of it.
    const qsizetype length = source_.size();
    if (source.size() < length)
        return false;
    const qsizetype head = std::min(length, kSeamCheck);
    const qsizetype tail = std::min(length - head, kSeamCheck);
    return source.first(head) == source_.view().first(head)
           && source.sliced(length - tail, tail) == source_.view().sliced(length - tail, tail);
}

void MarkdownParseCache::takeSource(QStringView source)
{
    // The text held grows by what was appended, so holding it costs the new text only.
    if (source.size() >= source_.size())
        source_.append(source.sliced(source_.size()));
    else
        source_.assign(source.toString());
}

void MarkdownParseCache::streamExtension(QStringView source)
{
    const qsizetype oldLength = source_.size();
    const QStringView added = source.sliced(oldLength);
    // After a re-parse that reached far back (or made many blocks of little text), the next
    // waits for a quarter of what it cost, but never for more than kMostProvisional characters:
    // each character is read a few times where re-parses are short, and no more than
    // kMaxSpan / kMostProvisional times where they are long, so an update stays bounded and
    // the plain text shown meanwhile stays short.
    if (lastCost_ > kEveryUpdateSpan && added.size() < std::min(lastCost_ / 4, kMostProvisional))
        return showProvisional(source);
    if (!guard_->accepts(added))
        return parseWhole(source.toString());
    guard_->append(added);

    if (cutDue_) {
        // The block grew past the bound without a resume point: the text up to the next line
        // end is settled as it reads, and what follows is read on its own.
        const auto lineEnd = std::find_if(added.begin(), added.end(), isLineEnd);
        if (lineEnd != added.end()) {
            // (Should that update be refused, the cut is where the last text ended.)
            const qsizetype end = oldLength + (lineEnd - added.begin());
            if (end > oldLength)
                extendStreamed(source.first(end));
            cutAtEnd();
        } else {
            // A line that long is cut where it stands.
            const qsizetype from = std::max(floor_, oldLength - kCutSpan);
            if (std::none_of(source_.view().begin() + from, source_.view().end(), isLineEnd))
                cutAtEnd();
        }
    }
    if (!extendStreamed(source)) {
        // Too far back: cut where the last text ended, and read the new text on its own.
        cutAtEnd();
        if (!parseFromCut(source))
            return settleAroundOversizedTables(source);
        noteSpan();
    }
}

bool MarkdownParseCache::extendStreamed(QStringView source)
{
    lowest_ = std::max(floor_, source.size() - kMaxSpan);
    switch (extend(source)) {
    case Extension::taken: takeSource(source); break;
    case Extension::refused:
        // No resume point holds: the text from the last cut is read again if it is short, or
        // if the refused attempt already took its blocks apart (seldom: the block kept must
        // then be read again whole, and is cut at its next line end).
        if (source.size() - floor_ > kMaxSpan && !touched_)
            return false;
        // Refused from the cut too (a table past the bounds of its cells): the text from the
        // cut is shown as a whole parse shows it, and settled.
        if (!parseFromCut(source))
            return settleAroundOversizedTables(source), true;
        break;
    case Extension::tooFar: return false;
    }
    noteSpan();
    return true;
}

void MarkdownParseCache::noteSpan()
{
    lastSpan_ = resume_.readLength;
    lastCost_ = std::min(resume_.readCost, kMaxSpan);
    cutDue_ = cutDue_ || lastSpan_ > kCutSpan || endsInLongParagraph();
}

bool MarkdownParseCache::endsInLongParagraph() const
{
    // A paragraph in flight grows by appending to its storage, which copies all of it each time
    // it outgrows its room: its text and its styled spans (each a whole set of attributes). A
    // list is not cut for its items: the view would measure the thousand items settled before
    // the cut at once, a frame of a tenth of a second, where the storage of their items costs a
    // few dozen fresh pages the first time it doubles.
    if (blocks_.empty())
        return false;
    const MarkdownBlock::Kind& last = blocks_.back().kind;
    const auto* paragraph = std::get_if<MarkdownBlock::Paragraph>(&last);
    const auto* quote = std::get_if<MarkdownBlock::Quote>(&last);
    const ui::AttributedText* text = paragraph ? &paragraph->text : quote ? &quote->text : nullptr;
    return text && (text->length() > kLongestParagraph || static_cast<qsizetype>(text->spans().size()) > kMostSpans);
}

void MarkdownParseCache::cutAtEnd()
{
    floor_ = source_.size();
    floorBlocks_ = static_cast<int>(blocks_.size());
    resume_ = {};
    settledPoint_.reset();
    openPoints_.clear();
    openers_ = {};
    mayDefineReference_ = false;
    cutDue_ = false;
    lastSpan_ = 0;
    lastCost_ = 0;
}

bool MarkdownParseCache::parseFromCut(QStringView source)
{
    blocks_.erase(blocks_.begin() + floorBlocks_, blocks_.end());
    resume_ = {};
    settledPoint_.reset();
    openPoints_.clear();
    guardedUpTo_ = source.size();
    const MarkdownSourceGuard::Markers markers = guard_->markers();
    if (!MarkdownBlockParser::parseFrom(guarded(), floor_, guard_->changed() ? &markers : nullptr,
                                        blocks_, &resume_))
        return false;
    lastReparseOffset_ = floor_;
    openers_ = resume_.openersLeft;
    takeSource(source);
    return true;
}

void MarkdownParseCache::settleAroundOversizedTables(QStringView source)
{
    // What a whole parse shows of such a table is its text, and the text around it is parsed on
    // its own; the text from the cut is read so, as it stands (not trimmed: its first line may
    // be indented), and settled. The blocks before the cut stay; reading the whole answer again
    // instead would undo every cut.
    blocks_.erase(blocks_.begin() + floorBlocks_, blocks_.end());
    guardedUpTo_ = source.size();
    const QStringView text = guarded();
    const MarkdownSourceGuard::Markers markers = guard_->markers();
    const auto appendPlain = [&](qsizetype from, qsizetype to) {
        if (QString plain = text::trimmed(source.sliced(from, to - from)); !plain.isEmpty())
            blocks_.push_back({static_cast<int>(blocks_.size()), MarkdownBlock::Paragraph{ui::AttributedText(std::move(plain))}});
    };
    qsizetype at = floor_;
    const auto appendParsed = [&](qsizetype to) {
        const std::size_t before = blocks_.size();
        if (!MarkdownBlockParser::parseFrom(text.left(to), at, guard_->changed() ? &markers : nullptr, blocks_, nullptr)) {
            blocks_.resize(before);
            appendPlain(at, to);
        }
    };
    for (const MarkdownSyntaxReader::TableExtent& table : MarkdownSyntaxReader::tables(text.sliced(floor_))) {
        if (table.withinBounds())
            continue;
        appendParsed(floor_ + table.start);
        appendPlain(floor_ + table.start, floor_ + table.end);
        at = floor_ + table.end;
    }
    appendParsed(source.size());
    lastReparseOffset_ = floor_;
    takeSource(source);
    cutAtEnd();
}

void MarkdownParseCache::showProvisional(QStringView source)
{
    QString tail = text::trimmed(source.sliced(source_.size()));
    if (tail.isEmpty())
        return;
    blocks_.push_back({static_cast<int>(blocks_.size()), MarkdownBlock::Paragraph{ui::AttributedText(std::move(tail))}});
    provisional_ = true;
}

void MarkdownParseCache::dropProvisional()
{
    if (!provisional_)
        return;
    blocks_.pop_back();
    provisional_ = false;
}

auto MarkdownParseCache::extend(QStringView source) -> Extension
{
    const qsizetype oldLength = source_.size();
    guardedUpTo_ = source.size();
    touched_ = false;
    // The characters either side of the seam could complete a "]:".
    const QStringView added = source.sliced(oldLength - 1);
    mayDefineReference_ = mayDefineReference_ || mayDefineReference(added);
    if (mayDefineReference_)
        return Extension::refused;

    if (notePointInLastLine(source, oldLength)) {
        if (const std::optional<Extension> resumed = resumeInLastLine())
            return *resumed;
    }

    // Lines of the old text before its last one are complete, and the library decided on them
    // for good: whether a block at the top started there, and whether the one before it closed.
    // The last line may still grow into something else (a thematic break into a paragraph's
    // continuation, say), so a block starting on it is not a safe place to resume.
    // When the new text ends that line where the old one stopped, it did not grow.
    // (No parse starts before lowest_: the search for the line's start stops there.)
    qsizetype lastLineStart = oldLength;
    while (!isLineEnd(source[oldLength]) && lastLineStart > lowest_
           && !isLineEnd(source_[lastLineStart - 1]))
        --lastLineStart;
    std::vector<MarkdownBlockParser::TopLevelStart>& starts = resume_.blocks;
    std::size_t resume = starts.size();
    while (resume > 0
           && (starts[resume - 1].offset >= lastLineStart || !starts[resume - 1].exact))
        --resume;
    // The library skips a byte order mark at the start of a document, but not within one.
    const bool atTop = resume > 0 && starts[resume - 1].offset > 0
                       && source[starts[resume - 1].offset] != QChar(0xFEFF);
    const MarkdownBlockParser::TopLevelStart start = atTop ? starts[resume - 1]
                                                           : MarkdownBlockParser::TopLevelStart{};
    // Inside a list at the top, the last item before the last line is nearer still (an item
    // starts with its marker, never with a byte order mark). So is the last line itself where it
    // cannot grow into another block: a table's row that opens with a pipe or a letter, a
    // paragraph's line that opens as no block would (paragraphLineHolds).
    std::vector<MarkdownBlockParser::ItemStart>& items = resume_.items;
    const auto staysWhatItIs = [&](const MarkdownBlockParser::ItemStart& item) {
        if (item.offset != lastLineStart || lastLineStart >= oldLength)
            return false;
        const QChar first = source[item.offset];
        if (item.isRow)
            return first == u'|' || first.isLetter();
        return item.isParagraphLine && !item.isQuote && paragraphLineHolds(source.sliced(item.offset, oldLength - item.offset));
    };
    while (!items.empty() && items.back().offset >= lastLineStart && !staysWhatItIs(items.back()))
        items.pop_back();
    const bool atItem = !items.empty() && items.back().offset > start.offset;
    if (!atTop && !atItem)
        return Extension::refused;
    if (atItem)
        return resumeAtItem(items.back(), Point::lineStart);
    if (start.offset < lowest_)
        return Extension::tooFar;

    // The blocks before the resume point stay where they are (copying them each time would make
    // a stream quadratic); a refused tail leads to a whole parse, which starts from nothing.
    touched_ = true;
    blocks_.erase(blocks_.begin() + start.blocksBefore, blocks_.end());
    starts.erase(starts.begin() + static_cast<std::ptrdiff_t>(resume - 1), starts.end());
    dropFrom(items, start.offset);
    const MarkdownSourceGuard::Markers markers = guard_->markers();
    if (!MarkdownBlockParser::parseFrom(guarded(), start.offset,
                                        guard_->changed() ? &markers : nullptr, blocks_, &resume_))
        return Extension::refused;
    lastReparseOffset_ = start.offset;
    openers_ = resume_.openersLeft;
    return Extension::taken;
}

bool MarkdownParseCache::notePointInLastLine(QStringView source, qsizetype oldLength)
{
    // A line end makes the last line something else than a paragraph line that only grows.
    const QStringView added = source.sliced(oldLength);
    if (added.contains(u'\n') || added.contains(u'\r')) {
        settledPoint_.reset();
        openPoints_.clear();
        return false;
    }
    // The old text ends in two characters that are plain text wherever they stand (a letter or
    // a stand-in: neither space nor punctuation, nor the start of any block): the last one can
    // be read again as the first of a paragraph line, the one before it seen the same way from
    // the character after.
    const QStringView guardedText = guard_->text();
    const MarkdownSourceGuard::Markers& markers = guard_->markers();
    const auto isPlainText = [&](QChar c) {
        const char16_t u = c.unicode();
        return c.isLetter() || u == markers.pipe || u == markers.shortPipe || u == markers.bracket || u == markers.angle
               || u == markers.bang || u == markers.closingBracket;
    };
    const auto* paragraph = blocks_.empty() ? nullptr : std::get_if<MarkdownBlock::Paragraph>(&blocks_.back().kind);
    if (resume_.endsInSettledParagraph && paragraph && oldLength >= 2 && isPlainText(guardedText[oldLength - 2])
        && isPlainText(guardedText[oldLength - 1])) {
        LinePoint point{{oldLength - 1, static_cast<int>(blocks_.size()) - 1}, openers_};
        point.start.isParagraphLine = true;
        point.start.textBefore = paragraph->text.length() - 1;
        if (openers_.isEmpty()) {
            settledPoint_ = point;
            openPoints_.clear();
        } else {
            if (openPoints_.size() == kOpenPointsKept)
                openPoints_.erase(openPoints_.begin());
            openPoints_.push_back(point);
        }
    }
    // Otherwise the last such points of this line still hold: what the line gained since then
    // has not reached back before them (the open ones as long as no closer pairs across them).
    return true;
}

auto MarkdownParseCache::resumeInLastLine() -> std::optional<Extension>
{
    // The latest open point, the one before it and the earliest: a closer that pairs with an
    // opener a chunk or two back is read again with it, at the cost of a few chunks.
    const std::size_t count = openPoints_.size();
    const std::size_t tries = std::min<std::size_t>(count, 3);
    for (std::size_t attempt = 0; attempt < tries; ++attempt) {
        const std::size_t index = attempt < 2 ? count - 1 - attempt : 0;
        switch (resumeAtOpenPoint(openPoints_[index])) {
        case PointResume::taken:
            // The points after it read a closer without the opener it pairs with.
            openPoints_.resize(index + 1);
            return Extension::taken;
        case PointResume::refused: return Extension::refused;
        case PointResume::tooFar: return Extension::tooFar;
        case PointResume::gaveWay: break;
        }
    }
    openPoints_.clear();
    if (!settledPoint_)
        return std::nullopt;
    return resumeAtItem(settledPoint_->start, Point::inLine);
}

auto MarkdownParseCache::resumeAtOpenPoint(const LinePoint& point) -> PointResume
{
    switch (resumeAtItem(point.start, Point::inLine)) {
    case Extension::taken: break;
    case Extension::refused: return PointResume::refused;
    case Extension::tooFar: return PointResume::tooFar;
    }
    // A delimiter read again that may close, left without a partner in the text read, could
    // pair with one before the point in the whole text: then the point no longer holds.
    if (!(resume_.closersLeft & point.openers).isEmpty())
        return PointResume::gaveWay;
    openers_ = openers_ | point.openers;
    return PointResume::taken;
}

auto MarkdownParseCache::resumeAtItem(MarkdownBlockParser::ItemStart item, Point point) -> Extension
{
    if (item.offset < lowest_)
        return Extension::tooFar;
    touched_ = true;
    // The open items are the first ones of the block their list became.
    MarkdownBlockParser::ListContinuation continuation;
    continuation.isOrdered = item.isOrdered;
    continuation.ordinal = item.ordinal;
    continuation.isTable = item.isRow;
    continuation.headerOffset = item.headerOffset;
    continuation.bodyOffset = item.bodyOffset;
    continuation.isQuote = item.isQuote;
    continuation.quoteDepth = item.quoteDepth;
    if (item.isCodeLine) {
        auto* code = std::get_if<MarkdownBlock::CodeBlock>(&blocks_[static_cast<std::size_t>(item.blocksBefore)].kind);
        // Trailing line ends were trimmed from the block: the settled text must still be whole.
        if (!code || code->code.size() < item.textBefore)
            return Extension::refused;
        code->code.truncate(item.textBefore);
        continuation.code = std::move(code->code);
    } else if (item.isParagraphLine) {
        MarkdownBlock::Kind& open = blocks_[static_cast<std::size_t>(item.blocksBefore)].kind;
        ui::AttributedText* text = nullptr;
        if (auto* quote = std::get_if<MarkdownBlock::Quote>(&open); quote && item.isQuote)
            text = &quote->text;
        else if (auto* paragraph = std::get_if<MarkdownBlock::Paragraph>(&open); paragraph && !item.isQuote)
            text = &paragraph->text;
        if (!text || text->length() < item.textBefore)
            return Extension::refused;
        text->truncate(item.textBefore);
        continuation.paragraph = std::move(*text);
    } else if (item.openItems > 0) {
        const auto count = static_cast<std::size_t>(item.openItems);
        MarkdownBlock::Kind& open = blocks_[static_cast<std::size_t>(item.blocksBefore)].kind;
        if (auto* table = std::get_if<MarkdownBlock::Table>(&open); table && item.isRow) {
            table->rows.resize(count);
            continuation.rows = std::move(table->rows);
        } else if (auto* bullets = std::get_if<MarkdownBlock::BulletList>(&open); bullets && !item.isRow && !item.isOrdered) {
            bullets->items.resize(count);
            continuation.bullets = std::move(bullets->items);
        } else if (auto* numbered = std::get_if<MarkdownBlock::NumberedList>(&open);
                   numbered && !item.isRow && item.isOrdered) {
            numbered->items.resize(count);
            continuation.numbered = std::move(numbered->items);
        } else {
            return Extension::refused;
        }
    }
    const qsizetype offset = item.offset;
    blocks_.erase(blocks_.begin() + item.blocksBefore, blocks_.end());
    dropFrom(resume_.blocks, offset);
    dropFrom(resume_.items, offset);
    // The start of a paragraph's or code block's line stays a place to resume from (nothing
    // before it changed), but the parse from it records only the lines after it: kept here, the
    // next update resumes there again rather than a line further back each other time. (A list
    // item or a table row is recorded again by the parse; a point inside a line holds only while
    // the line grows.)
    if (point == Point::lineStart && (item.isParagraphLine || item.isCodeLine))
        resume_.items.push_back(item);
    const MarkdownSourceGuard::Markers markers = guard_->markers();
    if (!MarkdownBlockParser::parseFrom(guarded(), offset,
                                        guard_->changed() ? &markers : nullptr, blocks_, &resume_,
                                        &continuation))
        return Extension::refused;
    lastReparseOffset_ = offset;
    // The openers the text read left (a point in a line adds those before it).
    openers_ = resume_.openersLeft;
    return Extension::taken;
}

void MarkdownParseCache::parseWhole(QString source, Resumable resumable)
{
    lastReparseOffset_ = 0;
    lowest_ = 0;
    floor_ = 0;
    floorBlocks_ = 0;
    lastSpan_ = 0;
    lastCost_ = 0;
    cutDue_ = false;
    settledPoint_.reset();
    openPoints_.clear();
    openers_ = {};
    source_.assign(std::move(source));
    blocks_.clear();
    resume_ = {};
    guard_.reset();
    extendable_ = false;
    mayDefineReference_ = mayDefineReference(source_.view());
    if (source_.isEmpty())
        return;

    if (const std::optional<MarkdownSourceGuard::Markers> markers =
            resumable == Resumable::yes ? MarkdownSourceGuard::markersFor(source_.view()) : std::nullopt) {
        guard_.emplace(*markers);
        guard_->append(source_.view());
        guardedUpTo_ = source_.size();
        const MarkdownSourceGuard::Markers& used = guard_->markers();
        extendable_ = MarkdownBlockParser::parseFrom(guard_->text(), 0,
                                                     guard_->changed() ? &used : nullptr,
                                                     blocks_, &resume_);
        if (extendable_) {
            openers_ = resume_.openersLeft;
            return;
        }
    }
    // Refused, no markers to guard with, or not to resume: the parser's own answer, and no reuse
    // next time.
    blocks_ = MarkdownBlockParser::parse(source_.view());
    resume_ = {};
    guard_.reset();
}

} // namespace lq
