#pragma once
// Keeps cmark-gfm 0.29 linear. On a few input shapes the library's time grows with the square of
// the text (seconds for 200 kB, again on every re-parse while an answer streams):
//   - a table row with many cell separators: every cell is appended by walking the row's list;
//   - many image openers "![" left open while links close inside them ("![[]()" repeated): each
//     closed link walks back over every open opener;
//   - many "<?" or "<!" ("<!--", "<![CDATA[", "<!DOCTYPE") without their closer: each one scans
//     to the end of its paragraph looking for it;
//   - many brackets that pair with nothing ("[[[[..."): linear for the library, but a node each,
//     and a paragraph that may still change anywhere, so a stream re-reads all of it per chunk.
// Past a count that no real answer reaches, the guard stands a private-use character in for the
// character that would start the costly construct ('|', '[' of "![", '<', '[' or ']'), so the library reads
// it as plain text; every text the library hands back gets the original character again. Once a
// stretch between blank lines is past its image or "<?"/"<!" bound, every later '!', '[', ']'
// and '<' in it stands in too: even bounded, those shapes would make a node or two every few
// characters (a few hundred thousand for 200 kB), far more than prose of that length. What the
// user sees changes only in that constructs beyond a bound stay text (for the rest of such a
// stretch: links, images and raw HTML), and code keeps every character it had.
//
// A cell separator stands in by a one-byte character where it can only be text to the library
// (an ASCII control character, which the library reads as a plain character as it reads the
// private-use ones): so a line of thousands of separators costs the library what it costs
// unguarded. Where a '[', ']' or '<' came before it in the stretch, the separator could be inside
// a link's label or destination, an autolink or a raw tag, which take no control characters: a
// private-use character stands in there.
//
// Past the bracket bound no later bracket of the stretch pairs with an earlier one, so the text
// before it is settled for a streamed parse (see MarkdownParseCache).
//
// Counts restart after every blank line (a paragraph never spans one) or, for separators, at
// every line end. Each decision depends only on the text before it, so a text that grows is
// guarded by appending: the guarded form of a prefix is a prefix of the guarded form of the
// whole, except that a '<' at the very end is settled by the character that follows it.

#include "design/markdown/MarkdownGrowingText.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace lq {

class MarkdownSourceGuard {
public:
    /// Unescaped cell separators on one line beyond which the rest stay text.
    static constexpr int kMaxCellSeparatorsPerLine = 512;
    /// Image openers between blank lines beyond which the rest stay text.
    static constexpr int kMaxImageOpenersPerStretch = 64;
    /// "<?" and "<!" between blank lines beyond which the rest stay text.
    static constexpr int kMaxDeclarationOpenersPerStretch = 16;
    /// Brackets between blank lines that pair with nothing so far ('[' still open, ']' with
    /// none open) beyond which the rest stay text; above the image bound, which an image shape
    /// (one bracket left open per image) meets first.
    static constexpr int kMaxUnpairedBracketsPerStretch = 128;

    /// The stand-ins: characters that do not occur in the text.
    struct Markers {
        char16_t pipe = 0;
        /// A separator's stand-in outside links and raw HTML: one byte in UTF-8 (or `pipe`
        /// when the text holds every candidate).
        char16_t shortPipe = 0;
        char16_t bracket = 0;
        char16_t angle = 0;
        char16_t bang = 0;
        char16_t closingBracket = 0;
    };

    /// Stand-ins for `text`: private-use characters that it does not contain; none when it holds
    /// every candidate.
    static std::optional<Markers> markersFor(QStringView text);

    explicit MarkdownSourceGuard(Markers markers) : markers_(markers) {}

    /// Guards `more` and appends it to the guarded text.
    void append(QStringView more);

    /// Guards all of `text` at once into `into`, whose storage is reused where it has room:
    /// what a guard that appended `text` would hold, for a text parsed whole.
    static void guardWhole(QStringView text, const Markers& markers, QString& into);

    /// Guards all of `text` at once and writes it as UTF-8, as QString::toUtf8 writes it, to
    /// `out`, which has room for three bytes a unit: what guardWhole and then the conversion
    /// would write, with no guarded copy between. Returns the end of what was written; none when
    /// the text holds a lone surrogate (which the conversion writes as '?').
    static std::optional<char*> guardWholeToUtf8(QStringView text, const Markers& markers, char* out);

    /// Whether guarding `text` would stand in for any character; reads the text without copying.
    static bool wouldChange(QStringView text);

    /// The guarded text: as long as the text appended, UTF-16 unit for unit.
    QStringView text() const { return text_.view(); }
    const Markers& markers() const { return markers_; }
    /// Whether any character was stood in for.
    bool changed() const { return changed_; }
    /// Whether `more` can be appended with these markers (it does not contain one of them).
    bool accepts(QStringView more) const;

    /// Puts the original characters back into text the library handed back. Returns whether
    /// any was one stood in for past a stretch's bound (any but a cell separator).
    static bool restore(QChar* begin, QChar* end, const Markers& markers);

private:
    static bool restoreOneByOne(QChar* begin, QChar* end, const Markers& markers);
    /// Whether the stretch the text ends in is past a bound, so its '!', '[', ']' and '<' stand in.
    bool stretchPastBound() const
    {
        return imageOpeners_ > kMaxImageOpenersPerStretch
               || declarationOpeners_ > kMaxDeclarationOpenersPerStretch
               || openBrackets_ + strayClosers_ > kMaxUnpairedBracketsPerStretch;
    }
    /// Counts a bracket; true when it takes the stretch past the bracket bound.
    bool countBracket(char16_t c);
    void standIn(qsizetype index, qsizetype count, char16_t marker);
    /// Scans `more`, the text that follows what was scanned so far, and calls
    /// `standIn(index in more, count, marker)` for each run of characters to stand in for;
    /// stops early when `standIn` returns false.
    template <typename StandIn>
    void scan(QStringView more, StandIn&& standIn);

    Markers markers_;
    MarkdownGrowingText text_;
    bool changed_ = false;
    // Scanner state at the end of text_.
    bool escaped_ = false;      // the next character is escaped by a backslash
    bool bangOpen_ = false;     // the last character is an unescaped '!'
    bool angleOpen_ = false;    // the last character is an unescaped '<'
    bool lineBlank_ = true;     // the current line holds only spaces and tabs so far
    bool afterCarriageReturn_ = false;
    int separators_ = 0;
    int imageOpeners_ = 0;
    int declarationOpeners_ = 0;
    int openBrackets_ = 0;
    int strayClosers_ = 0;
    bool linkMayOpen_ = false;  // a '[', ']' or '<' came before in the stretch
};

} // namespace lq
