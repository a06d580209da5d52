#include "design/markdown/MarkdownSyntaxReader.h"

#include "design/markdown/BoundedCmarkAllocator.h"
#include "design/markdown/CmarkArena.h"
#include "design/markdown/MarkdownLineScan.h"

#include "base/Text.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Node types of the table and strikethrough extensions. The extensions library exports them
// (its table.h and strikethrough.h declare them), but those headers are not installed.
extern "C" {
extern cmark_node_type CMARK_NODE_TABLE;
extern cmark_node_type CMARK_NODE_TABLE_ROW;
extern cmark_node_type CMARK_NODE_TABLE_CELL;
extern cmark_node_type CMARK_NODE_STRIKETHROUGH;
}

namespace lq {

namespace {

using ui::InlineIntent;

// Defaults: no smart punctuation, soft breaks stay soft, no source positions.
constexpr int kParseOptions = CMARK_OPT_DEFAULT;

// What one table cell that the extension pads in may cost, generously (node, content, extension
// data, allocator overhead).
constexpr std::size_t kBytesPerPaddedCell = 1024;

// What a parse may allocate, by length of its UTF-8 input, plus the cells of its tables up to
// their bound. Ordinary answers take about 20 bytes per input byte and the densest legitimate syntax
// (deep nesting, brackets) about 230; only the table extension's padding of short rows to the
// header's width grows faster, and a text with a table past the bound is refused after a
// bounded amount of work (the library's time there follows its allocations).
constexpr std::size_t kFixedMemoryBudget = std::size_t{4} << 20;
constexpr std::size_t kMemoryBudgetPerInputByte = 512;

// cmark-gfm 0.29 keeps the extensions' special characters in process-wide tables that every
// parser changes when it attaches extensions and again when it is freed, so parses must not
// overlap.
std::mutex& libraryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The memory of ordinary parses, used under the library's lock. What a long answer needed stays
// for the next parse (a streamed answer is parsed again and again) up to this size: about what
// 200,000 characters of lists or tables take (prose takes a third of it).
CmarkArena& parseArena()
{
    static CmarkArena arena(std::size_t{16} << 20);
    return arena;
}

// `text` as UTF-8, as QString::toUtf8 writes it, in the memory of `arena` (active): the pages
// the arena keeps from one parse to the next, where a fresh buffer for every parse of a long
// answer faults its pages in again each time. A text with a lone surrogate (which toUtf8 writes
// as '?') is converted by toUtf8 into `fallback`.
Utf8Text utf8In(CmarkArena& arena, QStringView text, QByteArray& fallback)
{
    const std::size_t room = static_cast<std::size_t>(text.size()) * 3 + 1;
    char* const buffer = static_cast<char*>(arena.mem()->realloc(nullptr, room));
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    char* const end = encoder.appendToBuffer(buffer, text);
    if (encoder.hasError()) {
        arena.giveBack(buffer, 0);
        fallback = text.toUtf8();
        return {fallback.constData(), fallback.size()};
    }
    *end = '\0';
    arena.giveBack(buffer, static_cast<std::size_t>(end - buffer) + 1);
    return {buffer, end - buffer};
}

// `text` guarded with `markers` as UTF-8, as utf8In writes the guarded text, without the guarded
// copy; through that copy when the text holds a lone surrogate.
Utf8Text guardedUtf8In(CmarkArena& arena, QStringView text, const MarkdownSourceGuard::Markers& markers,
                       QByteArray& fallback)
{
    const std::size_t room = static_cast<std::size_t>(text.size()) * 3 + 1;
    char* const buffer = static_cast<char*>(arena.mem()->realloc(nullptr, room));
    const std::optional<char*> end = MarkdownSourceGuard::guardWholeToUtf8(text, markers, buffer);
    if (!end) {
        arena.giveBack(buffer, 0);
        QString guarded;
        MarkdownSourceGuard::guardWhole(text, markers, guarded);
        fallback = guarded.toUtf8();
        return {fallback.constData(), fallback.size()};
    }
    **end = '\0';
    arena.giveBack(buffer, static_cast<std::size_t>(*end - buffer) + 1);
    return {buffer, *end - buffer};
}

// The part that runs inside the memory budget: plain C calls only (see BoundedCmarkAllocator).
struct LibraryParse {
    const char* text;
    std::size_t length;
    cmark_mem* mem;
    cmark_node* root;
};

void parseWithLibrary(void* context)
{
    auto* job = static_cast<LibraryParse*>(context);
    cmark_syntax_extension* table = cmark_find_syntax_extension("table");
    cmark_syntax_extension* strikethrough = cmark_find_syntax_extension("strikethrough");
    if (!table || !strikethrough)
        return;
    cmark_parser* parser = cmark_parser_new_with_mem(kParseOptions, job->mem);
    if (!parser)
        return;
    if (cmark_parser_attach_syntax_extension(parser, table)
        && cmark_parser_attach_syntax_extension(parser, strikethrough)) {
        cmark_parser_feed(parser, job->text, job->length);
        job->root = cmark_parser_finish(parser);
    }
    cmark_parser_free(parser);
}

bool isBlock(cmark_node_type type)
{
    return (type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK;
}

// One pass over a literal from the library: its length and which of the characters that
// markup could still use it holds, for every question the reader asks of it.
class LiteralScan {
public:
    explicit LiteralScan(const char* utf8)
    {
        if (!utf8)
            return;
        const char* c = utf8;
        for (; *c; ++c) {
            if (const std::uint16_t bit = kBits[static_cast<unsigned char>(*c)]) {
                found_ |= bit;
                linkCloser_ = linkCloser_ || (*c == ']' && c[1] == '(');
            }
        }
        length_ = static_cast<std::size_t>(c - utf8);
    }

    /// Some of the characters looked for, as a set known when compiling.
    struct Characters {
        consteval Characters(const char* characters) // NOLINT: written as a string
            : mask(maskOf(characters))
        {
        }
        std::uint16_t mask;
    };

    std::size_t length() const { return length_; }
    bool holdsAny(Characters characters) const { return (found_ & characters.mask) != 0; }
    /// Whether it holds "](", a link's text closed before its destination.
    bool holdsLinkCloser() const { return linkCloser_; }

private:
    static constexpr std::string_view kCharacters = "*_~[]!`<>\\&";
    static consteval std::uint16_t maskOf(std::string_view characters)
    {
        std::uint16_t mask = 0;
        for (const char c : characters)
            mask |= static_cast<std::uint16_t>(1u << kCharacters.find(c)); // (a character not looked for fails to compile)
        return mask;
    }
    static constexpr std::array<std::uint16_t, 256> kBits = [] {
        std::array<std::uint16_t, 256> bits{};
        for (std::size_t i = 0; i < kCharacters.size(); ++i)
            bits[static_cast<unsigned char>(kCharacters[i])] = static_cast<std::uint16_t>(1u << i);
        return bits;
    }();

    std::size_t length_ = 0;
    std::uint16_t found_ = 0;
    bool linkCloser_ = false;
};

// Literals as they come from the library, converted once: straight into the document's text.
class LiteralDecoder {
public:
    explicit LiteralDecoder(const MarkdownSourceGuard::Markers* markers)
        : markers_(markers)
    {
    }

    // Appends `utf8` to `out`; returns the number of UTF-16 units appended.
    qsizetype append(QString& out, const char* utf8)
    {
        return utf8 ? append(out, utf8, std::strlen(utf8)) : 0;
    }

    qsizetype append(QString& out, const char* utf8, std::size_t length)
    {
        if (!utf8 || length == 0)
            return 0;
        const auto bytes = static_cast<qsizetype>(length);
        const qsizetype start = out.size();
        out.resize(start + bytes); // UTF-16 is never longer than the UTF-8 it came from
        QChar* begin = out.data() + start;
        // ASCII bytes are their own UTF-16 units: converted, with the separator stand-in put
        // back, in one pass (no other stand-in is ASCII). The decoder takes over at the first
        // other byte (never inside a character: ASCII bytes are whole characters).
        const qsizetype ascii = widenAscii(utf8, bytes, begin);
        QChar* end = begin + ascii;
        lastStoodInPastBound_ = false;
        if (ascii < bytes) {
            end = decoder_.appendToBuffer(end, QByteArrayView(utf8 + ascii, bytes - ascii));
            lastStoodInPastBound_ = markers_ && MarkdownSourceGuard::restore(begin + ascii, end, *markers_);
        }
        out.truncate(start + (end - begin));
        return end - begin;
    }

    /// Whether the last literal appended held a character stood in for past a stretch's bound.
    bool lastStoodInPastBound() const { return lastStoodInPastBound_; }

    QString toString(const char* utf8)
    {
        // Allocated at the literal's size at once (not grown as an append grows a string): a
        // link's destination is kept for as long as its text is shown.
        const std::size_t length = utf8 ? std::strlen(utf8) : 0;
        QString out(static_cast<qsizetype>(length), Qt::Uninitialized);
        out.truncate(0);
        append(out, utf8, length);
        return out;
    }

private:
    // Widens the ASCII bytes `utf8` starts with into `out`, a separator's one-byte stand-in as
    // '|'; returns how many. Sixteen at a time where the processor has vectors.
    qsizetype widenAscii(const char* utf8, qsizetype bytes, QChar* out) const
    {
        // (A value no byte has when there is no such stand-in.)
        const char16_t shortPipe = markers_ && markers_->shortPipe < 0x80 ? markers_->shortPipe : 0xFFFF;
        qsizetype at = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i standIn = _mm_set1_epi16(static_cast<short>(shortPipe));
        const __m128i pipe = _mm_set1_epi16(static_cast<short>(u'|'));
        const auto restored = [&](__m128i units) {
            const __m128i is = _mm_cmpeq_epi16(units, standIn);
            return _mm_or_si128(_mm_andnot_si128(is, units), _mm_and_si128(is, pipe));
        };
        auto* const to = reinterpret_cast<char16_t*>(out);
        for (; at + 16 <= bytes; at += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(utf8 + at));
            if (_mm_movemask_epi8(v) != 0)
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), restored(_mm_unpacklo_epi8(v, zero)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at + 8), restored(_mm_unpackhi_epi8(v, zero)));
        }
#endif
        for (; at < bytes; ++at) {
            const auto c = static_cast<unsigned char>(utf8[at]);
            if (c >= 0x80)
                break;
            out[at] = QChar(c == shortPipe ? u'|' : static_cast<char16_t>(c));
        }
        return at;
    }

    const MarkdownSourceGuard::Markers* markers_;
    bool lastStoodInPastBound_ = false;
    // Stateless, and a byte order mark inside the text is a character like any other.
    QStringDecoder decoder_{QStringConverter::Utf8,
                            QStringConverter::Flag::Stateless
                                | QStringConverter::Flag::ConvertInitialBom};
};

TableColumnAlignmentHint alignmentHint(std::uint8_t alignment)
{
    switch (alignment) {
    case 'l': return TableColumnAlignmentHint::left;
    case 'c': return TableColumnAlignmentHint::center;
    case 'r': return TableColumnAlignmentHint::right;
    default: return TableColumnAlignmentHint::none;
    }
}

// Reads the delimiter runs of a paragraph's inline nodes by the characters either side (see
// MarkdownDelimiterRuns) as the library read them: each literal is the source's text or a
// character escaped in it, but for entities, whose decoded text is not what the library read
// next to a run; in a text with entities the neighbours are not known.
class DelimiterNeighbours {
public:
    using Neighbour = MarkdownDelimiterRuns::Neighbour;
    using Reading = MarkdownDelimiterRuns::Reading;

    explicit DelimiterNeighbours(bool known) : known_(known) {}

    /// The delimiter runs that `text` holds, left as text by the library.
    Reading readText(cmark_node* text, const char* utf8, const LiteralScan& scan) const
    {
        Reading reading;
        const char* found = scan.holdsAny("*_~") ? std::strpbrk(utf8, "*_~") : nullptr;
        if (!found)
            return reading;
        const std::size_t length = scan.length();
        for (auto i = static_cast<std::size_t>(found - utf8); i < length; ++i) {
            const char c = utf8[i];
            if (c != '*' && c != '_' && c != '~')
                continue;
            std::size_t end = i + 1;
            while (end < length && utf8[end] == c)
                ++end;
            const Neighbour before = i > 0 ? neighbour(lastCodePoint(utf8, i)) : neighbourBefore(text);
            const Neighbour after = end < length ? neighbour(firstCodePoint(utf8 + end, length - end)) : neighbourAfter(text);
            const Reading run = MarkdownDelimiterRuns::readRun(static_cast<char32_t>(c), before, after);
            reading = {reading.mayOpen | run.mayOpen, reading.mayClose | run.mayClose};
            i = end - 1;
        }
        return reading;
    }

    /// The run that opened `span` (emphasis, strong emphasis or strikethrough) was paired as an
    /// opener; if it may also close, it may have closed an opener before the text read instead,
    /// had that been read too: it counts as a closer left.
    Reading readPairedOpener(cmark_node* span, bool strikethrough) const
    {
        const Neighbour before = neighbourBefore(span);
        cmark_node* first = cmark_node_first_child(span);
        const Neighbour after = first ? neighbourIn(first, true) : Neighbour::unknown;
        Reading reading;
        for (const char32_t delimiter : {U'*', U'_', U'~'}) {
            if ((delimiter == U'~') == strikethrough)
                reading.mayClose = reading.mayClose | MarkdownDelimiterRuns::readRun(delimiter, before, after).mayClose;
        }
        return reading;
    }

private:
    // A delimiter next to a run may be what is left of a longer run whose other characters
    // paired: the character the library saw next to the run is not known.
    Neighbour neighbour(char32_t c) const
    {
        return known_ && MarkdownDelimiterRuns::Set::of(c).isEmpty()
                   ? MarkdownDelimiterRuns::classOf(c)
                   : Neighbour::unknown;
    }

    // The library reads a paragraph's start and end as line ends. (A run at the end of a
    // paragraph that grows is read again with the text that follows it: a paragraph line is
    // resumed only after two letters.)
    Neighbour neighbourBefore(cmark_node* node) const
    {
        cmark_node* previous = cmark_node_previous(node);
        return previous ? neighbourIn(previous, false) : edgeOf(node);
    }

    Neighbour neighbourAfter(cmark_node* node) const
    {
        cmark_node* next = cmark_node_next(node);
        return next ? neighbourIn(next, true) : edgeOf(node);
    }

    static MarkdownDelimiterRuns::Neighbour edgeOf(cmark_node* node)
    {
        return cmark_node_get_type(cmark_node_parent(node)) == CMARK_NODE_PARAGRAPH
                   ? Neighbour::space
                   : Neighbour::unknown;
    }

    // The class of the first (last) character of `node`, a neighbour of a run.
    Neighbour neighbourIn(cmark_node* node, bool first) const
    {
        const cmark_node_type type = cmark_node_get_type(node);
        if (type == CMARK_NODE_SOFTBREAK)
            return Neighbour::space;
        const char* utf8 = type == CMARK_NODE_TEXT ? cmark_node_get_literal(node) : nullptr;
        const std::size_t length = utf8 ? std::strlen(utf8) : 0;
        if (length == 0)
            return Neighbour::unknown;
        return neighbour(first ? firstCodePoint(utf8, length) : lastCodePoint(utf8, length));
    }

    static char32_t firstCodePoint(const char* utf8, std::size_t length)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(utf8);
        if (bytes[0] < 0x80)
            return bytes[0];
        const std::size_t size = bytes[0] >= 0xF0 ? 4 : bytes[0] >= 0xE0 ? 3 : bytes[0] >= 0xC0 ? 2 : 0;
        if (size == 0 || size > length)
            return 0xFFFD;
        char32_t c = bytes[0] & (0x7F >> size);
        for (std::size_t i = 1; i < size; ++i) {
            if ((bytes[i] & 0xC0) != 0x80)
                return 0xFFFD;
            c = (c << 6) | (bytes[i] & 0x3F);
        }
        return c;
    }

    // The code point that ends `utf8[0, end)`.
    static char32_t lastCodePoint(const char* utf8, std::size_t end)
    {
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80)
            --start;
        return firstCodePoint(utf8 + start, end - start);
    }

    const bool known_;
};

// Walks the finished syntax tree in document order and writes the text, its inline attributes
// and its block runs. Every node is entered and exited once; a block node pushes its intent node,
// an inline node its attributes, and the exit pops them again.
class RunCollector {
public:
    RunCollector(MarkdownRuns& out, const MarkdownSourceGuard::Markers* markers,
                 MarkdownSyntaxReader::Recording recording, bool neighboursKnown)
        : out_(out)
        , literals_(markers)
        , delimiters_(neighboursKnown)
        , resumable_(recording == MarkdownSyntaxReader::Recording::resumePoints)
    {
        out_.attributeSets.push_back(std::make_shared<ui::TextAttributes>());
        attributes_.push_back(0);
    }

    void collect(cmark_node* root)
    {
        cmark_node* node = root;
        bool entering = true;
        for (;;) {
            if (entering) {
                enter(node);
                if (cmark_node* child = cmark_node_first_child(node)) {
                    node = child;
                    continue;
                }
            }
            exit(node);
            if (node == root)
                return;
            if (cmark_node* next = cmark_node_next(node)) {
                node = next;
                entering = true;
            } else {
                node = cmark_node_parent(node);
                entering = false;
            }
        }
    }

private:
    struct ListState {
        std::int64_t start = 1;
        bool ordered = false;
        std::int64_t items = 0;
    };
    struct TableState {
        int bodyRows = 0;
        int cellsInRow = 0;
    };

    void enter(cmark_node* node)
    {
        const cmark_node_type type = cmark_node_get_type(node);
        if (type == CMARK_NODE_DOCUMENT)
            return;
        const bool block = isBlock(type);
        if (blocks_.empty() && block) {
            out_.topLevel.push_back({cmark_node_get_start_line(node), out_.runs.size(),
                                     type == CMARK_NODE_TABLE});
        }
        if (block)
            enterBlock(node, type);
        else
            enterInline(node, type);
    }

    void exit(cmark_node* node)
    {
        const cmark_node_type type = cmark_node_get_type(node);
        if (type == CMARK_NODE_DOCUMENT)
            return;
        if (!isBlock(type)) {
            attributes_.pop_back();
            return;
        }
        blocks_.pop_back();
        if (type == CMARK_NODE_PARAGRAPH && resumable_)
            keepParagraphLinesIfCounted(node);
        if (blocks_.empty()) {
            out_.endsInSettledParagraph = type == CMARK_NODE_PARAGRAPH && tail_.settled();
            out_.openersLeft = tail_.openersLeft();
            out_.closersLeft = tail_.closersLeft();
        }
        if (type == CMARK_NODE_LIST)
            lists_.pop_back();
        else if (type == CMARK_NODE_TABLE)
            tables_.pop_back();
    }

    void enterBlock(cmark_node* node, cmark_node_type type)
    {
        BlockIntentComponent component;
        switch (type) {
        case CMARK_NODE_PARAGRAPH: component.kind = BlockIntentKind::paragraph; break;
        case CMARK_NODE_BLOCK_QUOTE: component.kind = BlockIntentKind::blockQuote; break;
        case CMARK_NODE_THEMATIC_BREAK: component.kind = BlockIntentKind::thematicBreak; break;
        case CMARK_NODE_HTML_BLOCK: component.kind = BlockIntentKind::htmlBlock; break;
        case CMARK_NODE_HEADING:
            component.kind = BlockIntentKind::header;
            component.headerLevel = cmark_node_get_heading_level(node);
            break;
        case CMARK_NODE_LIST: {
            const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
            component.kind =
                ordered ? BlockIntentKind::orderedList : BlockIntentKind::unorderedList;
            lists_.push_back({ordered ? cmark_node_get_list_start(node) : 1, ordered, 0});
            break;
        }
        case CMARK_NODE_ITEM:
            component.kind = BlockIntentKind::listItem;
            component.ordinal = nextOrdinal();
            break;
        case CMARK_NODE_CODE_BLOCK: {
            component.kind = BlockIntentKind::codeBlock;
            int fenceLength = 0; // the library writes all three without checking them
            int fenceOffset = 0;
            char fenceCharacter = 0;
            if (cmark_node_get_fenced(node, &fenceLength, &fenceOffset, &fenceCharacter))
                component.languageHint = literals_.toString(cmark_node_get_fence_info(node));
            break;
        }
        default:
            if (type == CMARK_NODE_TABLE) {
                component.kind = BlockIntentKind::table;
                component.columns = tableColumns(node);
                tables_.emplace_back();
            } else if (type == CMARK_NODE_TABLE_ROW) {
                TableState& table = currentTable();
                table.cellsInRow = 0;
                if (cmark_gfm_extensions_get_table_row_is_header(node)) {
                    component.kind = BlockIntentKind::tableHeaderRow;
                } else {
                    component.kind = BlockIntentKind::tableRow;
                    component.rowIndex = ++table.bodyRows;
                }
            } else if (type == CMARK_NODE_TABLE_CELL) {
                component.kind = BlockIntentKind::tableCell;
                component.columnIndex = currentTable().cellsInRow++;
            } else {
                component.kind = BlockIntentKind::other;
            }
            break;
        }

        if (type == CMARK_NODE_PARAGRAPH) {
            paragraphTextStart_ = out_.text.size();
            settledSoFar_ = true;
            tail_ = {};
            paragraphBreaks_ = 0;
            paragraphFirstLine_ = out_.paragraphLines.size();
        }
        const std::optional<MarkdownIntentTree::NodeId> parent =
            blocks_.empty() ? std::nullopt : std::optional(blocks_.back());
        const std::int64_t ordinal = component.ordinal;
        const bool fenced = component.languageHint.has_value();
        blocks_.push_back(out_.intents.add(parent, std::move(component)));
        // An item straight inside a list at the top or inside quotes only, or a body row of a
        // table at the top: a place a streamed parse may resume from.
        const bool isRow = type == CMARK_NODE_TABLE_ROW && !cmark_gfm_extensions_get_table_row_is_header(node);
        if (blocks_.size() == 1)
            out_.topLevel.back().node = blocks_.front();
        if (resumable_
            && ((isRow && blocks_.size() == 2) || (type == CMARK_NODE_ITEM && inQuotesOnly(blocks_.size() - 2)))) {
            out_.topLevelItems.push_back({cmark_node_get_start_line(node), out_.runs.size(), ordinal,
                                          blocks_[blocks_.size() - 2], isRow,
                                          static_cast<int>(blocks_.size()) - 2, blocks_.front()});
        }

        if (type == CMARK_NODE_CODE_BLOCK) {
            const qsizetype start = out_.text.size();
            appendLiteral(cmark_node_get_literal(node), 0);
            if (resumable_ && blocks_.size() == 1 && fenced)
                recordCodeLines(node, start);
        } else if (type == CMARK_NODE_HTML_BLOCK) {
            // Raw HTML is never interpreted: it stays as its source text, without the line
            // ending that closes the block.
            const qsizetype start = out_.text.size();
            literals_.append(out_.text, cmark_node_get_literal(node));
            qsizetype end = out_.text.size();
            while (end > start && (out_.text[end - 1] == u'\n' || out_.text[end - 1] == u'\r'))
                --end;
            out_.text.truncate(end);
            recordText(start, end - start, withIntent(0, InlineIntent::blockHTML));
        } else if (type == CMARK_NODE_THEMATIC_BREAK) {
            out_.runs.push_back({out_.text.size(), 0, blocks_.back()});
        }
    }

    void enterInline(cmark_node* node, cmark_node_type type)
    {
        const int attributes = attributes_.back();
        int inner = attributes;
        switch (type) {
        case CMARK_NODE_TEXT: {
            const char* utf8 = cmark_node_get_literal(node);
            if (!resumable_) {
                appendLiteral(utf8, attributes);
                break;
            }
            const LiteralScan scan(utf8);
            settledSoFar_ = settledSoFar_ && !mayPairLater(scan);
            const qsizetype start = out_.text.size();
            recordText(start, literals_.append(out_.text, utf8, scan.length()), attributes);
            tail_.addText(utf8, scan, literals_.lastStoodInPastBound());
            if (inParagraphAtTop())
                tail_.addRun(delimiters_.readText(node, utf8, scan));
            break;
        }
        case CMARK_NODE_CODE:
            appendLiteral(cmark_node_get_literal(node), withIntent(attributes, InlineIntent::code));
            break;
        case CMARK_NODE_SOFTBREAK:
            ++paragraphBreaks_;
            if (resumable_)
                recordParagraphLine(node);
            // A soft break joins the lines as a space, so the paragraph wraps to the view's width.
            appendText(u" ", withIntent(attributes, InlineIntent::softBreak));
            break;
        case CMARK_NODE_LINEBREAK:
            ++paragraphBreaks_;
            appendText(u"\n", withIntent(attributes, InlineIntent::lineBreak));
            break;
        case CMARK_NODE_HTML_INLINE:
            appendLiteral(cmark_node_get_literal(node),
                          withIntent(attributes, InlineIntent::inlineHTML));
            break;
        case CMARK_NODE_EMPH:
            inner = withIntent(attributes, InlineIntent::emphasized);
            break;
        case CMARK_NODE_STRONG:
            inner = withIntent(attributes, InlineIntent::stronglyEmphasized);
            break;
        case CMARK_NODE_LINK: {
            // A link without a destination has nothing to open and is shown as its text.
            QString url = literals_.toString(cmark_node_get_url(node));
            if (!url.isEmpty()) {
                ui::TextAttributes linked = *out_.attributeSets[static_cast<std::size_t>(attributes)];
                linked.link = std::move(url);
                inner = addAttributeSet(std::move(linked));
            }
            break;
        }
        default:
            // Images keep their description as ordinary text (the image itself is not shown);
            // other inline containers pass their attributes on unchanged.
            if (type == CMARK_NODE_STRIKETHROUGH)
                inner = withIntent(attributes, InlineIntent::strikethrough);
            break;
        }
        if ((type == CMARK_NODE_EMPH || type == CMARK_NODE_STRONG || type == CMARK_NODE_STRIKETHROUGH)
            && resumable_ && inParagraphAtTop())
            tail_.addRun(delimiters_.readPairedOpener(node, type == CMARK_NODE_STRIKETHROUGH));
        if (type != CMARK_NODE_TEXT)
            tail_.addOther();
        attributes_.push_back(inner);
    }

    // Literal text with a character that markup could still have used: an emphasis or
    // strikethrough delimiter, a bracket, a backtick, an angle bracket or a backslash left as it
    // is. (The source guard's stand-ins are plain text to the library.)
    static bool mayPairLater(const LiteralScan& scan)
    {
        return scan.holdsAny("*_~[]!`<>\\");
    }

    // Whether a paragraph's text so far is settled against text added to its last line, a few
    // characters after the end: no code span, raw HTML or entity is left open, and no link waits
    // for its destination. Brackets left as text settle once the stretch is past its bracket
    // bound (every later one stands in, see MarkdownSourceGuard). Emphasis and strikethrough
    // delimiters left as text are only noted, those that may open and those that may close:
    // whether one of them may still pair with a later one depends on the characters around it.
    class LineTailState {
    public:
        void addText(const char* utf8, const LiteralScan& scan, bool pastBound)
        {
            const std::size_t length = scan.length();
            if (length == 0)
                return;
            open_ = open_ || scan.holdsAny("`<&") || scan.holdsLinkCloser() || (afterCloser_ && utf8[0] == '(');
            brackets_ = brackets_ || scan.holdsAny("[]");
            pastBound_ = pastBound_ || pastBound;
            afterCloser_ = utf8[length - 1] == ']';
        }
        void addOther() { afterCloser_ = false; }
        bool settled() const { return !open_ && (!brackets_ || pastBound_); }
        void addRun(MarkdownDelimiterRuns::Reading run)
        {
            openersLeft_ = openersLeft_ | run.mayOpen;
            closersLeft_ = closersLeft_ | run.mayClose;
        }
        MarkdownDelimiterRuns::Set openersLeft() const { return openersLeft_; }
        MarkdownDelimiterRuns::Set closersLeft() const { return closersLeft_; }

    private:
        MarkdownDelimiterRuns::Set openersLeft_;
        MarkdownDelimiterRuns::Set closersLeft_;
        bool open_ = false;
        bool brackets_ = false;
        bool pastBound_ = false;
        bool afterCloser_ = false;
    };

    // Whether inline nodes belong to a paragraph at the top, the only one a streamed line
    // resumes in (see LineTailState).
    bool inParagraphAtTop() const
    {
        return blocks_.size() == 1 && out_.intents.kind(blocks_.front()) == BlockIntentKind::paragraph;
    }

    // Whether the open block at `depth` (0 at the top) is at the top or in quotes only, however deep.
    bool inQuotesOnly(std::size_t depth) const
    {
        return depth < blocks_.size()
               && std::all_of(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(depth),
                              [this](MarkdownIntentTree::NodeId node) {
                                  return out_.intents.kind(node) == BlockIntentKind::blockQuote;
                              });
    }

    // A soft break straight inside a paragraph at the top, or inside a quote at the top, with
    // nothing before it that a later character could pair with: the line after it is a place
    // to read the paragraph again from.
    void recordParagraphLine(cmark_node* softBreak)
    {
        const bool atTop = inQuotesOnly(blocks_.size() - 1);
        cmark_node* next = cmark_node_next(softBreak);
        if (!settledSoFar_ || !atTop || !next
            || cmark_node_get_type(cmark_node_parent(softBreak)) != CMARK_NODE_PARAGRAPH
            || out_.runs.empty() || out_.runs.back().intent != blocks_.back()
            || out_.runs.back().start != paragraphTextStart_)
            return;
        // Inline nodes' own lines miss the line ends inside code spans; counted breaks do not
        // (checked when the paragraph closes).
        cmark_node* paragraph = cmark_node_parent(softBreak);
        out_.paragraphLines.push_back({cmark_node_get_start_line(paragraph) + paragraphBreaks_,
                                       out_.runs.size() - 1,
                                       out_.text.size() - paragraphTextStart_ + 1});
    }

    // The lines of a fenced code block at the top: each line of its text is one line of the
    // source, the first the one after the opening fence.
    void recordCodeLines(cmark_node* code, qsizetype start)
    {
        const QStringView text = QStringView(out_.text).sliced(start);
        // The block's code is trimmed of line-breaking characters at the front (any the text
        // layout breaks at, not only the library's line ends): its text must start with none.
        if (text.isEmpty() || text::isNewline(text.front().unicode()) || out_.runs.empty()
            || out_.runs.back().start != start)
            return;
        int line = cmark_node_get_start_line(code) + 1;
        const char16_t* const chars = text.utf16();
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = chars[i];
            if (c > u'\r')
                continue;
            if (c == u'\n' || (c == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n')))
                out_.codeLines.push_back({++line, out_.runs.size() - 1, i + 1});
        }
    }

    // A paragraph's lines are known when every line end in it was a break (none inside a code
    // span, raw HTML or a link title) and no table took a line from it (the table extension
    // misreports the lines of that paragraph).
    void keepParagraphLinesIfCounted(cmark_node* paragraph)
    {
        const int lines = cmark_node_get_end_line(paragraph) - cmark_node_get_start_line(paragraph) + 1;
        cmark_node* next = cmark_node_next(paragraph);
        const bool beforeTable = next && cmark_node_get_type(next) == CMARK_NODE_TABLE;
        if (cmark_node_get_start_line(paragraph) < 1 || lines != paragraphBreaks_ + 1 || beforeTable)
            out_.paragraphLines.resize(paragraphFirstLine_);
    }

    // The attribute set `attributes` plus `intent`; each such set is made once per parse.
    int withIntent(int attributes, InlineIntent intent)
    {
        const auto key = (static_cast<std::uint64_t>(attributes) << 16)
                         | static_cast<std::uint16_t>(intent);
        const auto [found, added] = derivedSets_.try_emplace(key, attributes);
        const ui::TextAttributes& base = *out_.attributeSets[static_cast<std::size_t>(attributes)];
        if (added && !base.inlineIntents.contains(intent)) {
            ui::TextAttributes derived = base;
            derived.inlineIntents = derived.inlineIntents.with(intent);
            // Emphasis is drawn italic, strong emphasis bold, strikethrough struck through.
            derived.italic = derived.italic || intent == InlineIntent::emphasized;
            derived.bold = derived.bold || intent == InlineIntent::stronglyEmphasized;
            derived.strikethrough = derived.strikethrough || intent == InlineIntent::strikethrough;
            found->second = addAttributeSet(std::move(derived));
        }
        return found->second;
    }

    // Sets are made in blocks, each shared by the pointers to its sets: an answer of links has a
    // set for every link. A parse's blocks double in size from a few sets, so a tail parse with
    // a link or two keeps no more alive than those.
    int addAttributeSet(ui::TextAttributes attributes)
    {
        if (!setBlock_ || setsInBlock_ == setBlock_->size()) {
            const std::size_t size = setBlock_ ? std::min(setBlock_->size() * 2, kMostSetsPerBlock) : kFewestSetsPerBlock;
            setBlock_ = std::make_shared<std::vector<ui::TextAttributes>>(size);
            setsInBlock_ = 0;
        }
        ui::TextAttributes& set = (*setBlock_)[setsInBlock_++];
        set = std::move(attributes);
        out_.attributeSets.push_back(std::shared_ptr<ui::TextAttributes>(setBlock_, &set));
        return static_cast<int>(out_.attributeSets.size() - 1);
    }

    std::int64_t nextOrdinal()
    {
        if (lists_.empty())
            return 1;
        ListState& list = lists_.back();
        return list.start + list.items++;
    }

    TableState& currentTable()
    {
        if (tables_.empty())
            tables_.emplace_back(); // only a malformed tree has a row outside a table
        return tables_.back();
    }

    static std::vector<TableColumnAlignmentHint> tableColumns(cmark_node* node)
    {
        const std::uint16_t count = cmark_gfm_extensions_get_table_columns(node);
        const std::uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(node);
        std::vector<TableColumnAlignmentHint> columns(count, TableColumnAlignmentHint::none);
        if (alignments) {
            for (std::uint16_t i = 0; i < count; ++i)
                columns[i] = alignmentHint(alignments[i]);
        }
        return columns;
    }

    void appendLiteral(const char* utf8, int attributes)
    {
        const qsizetype start = out_.text.size();
        recordText(start, literals_.append(out_.text, utf8), attributes);
    }

    void appendText(QStringView text, int attributes)
    {
        const qsizetype start = out_.text.size();
        out_.text.append(text);
        recordText(start, text.size(), attributes);
    }

    // Characters [start, start + length) of the text, just appended, carry `attributes`.
    void recordText(qsizetype start, qsizetype length, int attributes)
    {
        if (length == 0)
            return;
        QStringView text = QStringView(out_.text).sliced(start, length);

        std::vector<MarkdownRuns::InlineRun>& inlineRuns = out_.inlineRuns;
        if (!inlineRuns.empty() && inlineRuns.back().attributeSet == attributes)
            inlineRuns.back().length += text.size();
        else
            inlineRuns.push_back({start, text.size(), attributes});

        const std::optional<MarkdownIntentTree::NodeId> intent =
            blocks_.empty() ? std::nullopt : std::optional(blocks_.back());
        std::vector<BlockIntentRun>& runs = out_.runs;
        if (!runs.empty() && runs.back().intent == intent && runs.back().length > 0
            && runs.back().start + runs.back().length == start) {
            runs.back().length += text.size();
        } else {
            runs.push_back({start, text.size(), intent});
        }
    }

    MarkdownRuns& out_;
    LiteralDecoder literals_;
    DelimiterNeighbours delimiters_;
    // Whether the places a later parse may resume from are recorded (a streamed parse's).
    const bool resumable_;
    std::vector<MarkdownIntentTree::NodeId> blocks_;
    std::vector<int> attributes_; // attribute sets of the open inline nodes, innermost last
    std::unordered_map<std::uint64_t, int> derivedSets_;
    static constexpr std::size_t kFewestSetsPerBlock = 4;
    static constexpr std::size_t kMostSetsPerBlock = 256;
    std::shared_ptr<std::vector<ui::TextAttributes>> setBlock_;
    std::size_t setsInBlock_ = 0;
    std::vector<ListState> lists_;
    std::vector<TableState> tables_;
    qsizetype paragraphTextStart_ = 0;
    int paragraphBreaks_ = 0; // soft and hard breaks in the open paragraph so far
    std::size_t paragraphFirstLine_ = 0; // its first entry in paragraphLines
    bool settledSoFar_ = false; // the open paragraph's text so far has no mayPairLater text
    LineTailState tail_;        // the open paragraph's, for a resume inside its last line
};

} // namespace

std::optional<MarkdownRuns> MarkdownSyntaxReader::read(QStringView markdown,
                                                       const MarkdownSourceGuard::Markers* markers,
                                                       Recording recording, Guarding guarding)
{
    std::lock_guard lock(libraryMutex());
    // The tree is dropped with the arena's reset, not node by node (also an abandoned one), and
    // the text the library reads with it.
    const CmarkArena::Scope scope(parseArena());
    QByteArray fallback;
    const bool guardsHere = guarding == Guarding::whileConverting && markers;
    const Utf8Text utf8 = guardsHere ? guardedUtf8In(parseArena(), markdown, *markers, fallback)
                                     : utf8In(parseArena(), markdown, fallback);
    const auto length = static_cast<std::size_t>(utf8.size);

    std::size_t budget = kFixedMemoryBudget + kMemoryBudgetPerInputByte * length;
    // Tables are measured by their cells: one past the bounds is refused before the library pads
    // it in, and each one within them adds what its cells take to the budget.
    const LineShape shape = lineShape(utf8);
    const std::size_t mostCells = shape.mostTableCells();
    bool mayExceed = mostCells > budget / kBytesPerPaddedCell;
    if (mayExceed || mostCells > kOrdinaryTableCells) {
        // (Tables as the library reads them: in the guarded text.)
        QString guarded;
        if (guardsHere)
            MarkdownSourceGuard::guardWhole(markdown, *markers, guarded);
        for (const TableExtent& table : tables(guardsHere ? QStringView(guarded) : markdown)) {
            if (!table.withinBounds())
                return std::nullopt;
            budget += kBytesPerPaddedCell * table.cells;
        }
        mayExceed = mostCells > budget / kBytesPerPaddedCell;
    }

    // An entity's decoded text is not the character the library read next to a run.
    const bool neighboursKnown = recording == Recording::resumePoints && !markdown.contains(u'&');
    cmark_gfm_core_extensions_ensure_registered();
    MarkdownRuns runs;
    runs.text.reserve(markdown.size()); // the parsed text is about as long as its source
    // About a block a line where blocks are dense, and a node a cell in tables (at most their
    // bound): grown once or twice rather than doubled through fresh pages (room not used costs
    // no pages).
    const std::size_t mostCellNodes =
        std::min(mostCells, kOrdinaryTableCells + kCellsPerTableChar * static_cast<std::size_t>(length));
    runs.intents.reserve(shape.lines + mostCellNodes);
    runs.runs.reserve(shape.lines + mostCellNodes);
    if (mayExceed) {
        BoundedCmarkAllocator allocator(budget, parseArena());
        LibraryParse job{utf8.data, length, allocator.mem(), nullptr};
        if (!allocator.runWithinBudget(&parseWithLibrary, &job) || !job.root)
            return std::nullopt;
        RunCollector(runs, markers, recording, neighboursKnown).collect(job.root);
        return runs;
    }
    LibraryParse job{utf8.data, length, parseArena().mem(), nullptr};
    parseWithLibrary(&job);
    if (!job.root)
        return std::nullopt;
    RunCollector(runs, markers, recording, neighboursKnown).collect(job.root);
    return runs;
}

} // namespace lq
