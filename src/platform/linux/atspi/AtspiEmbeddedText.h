#pragma once
// Browsers (and other toolkits with rich text) report an element's text with one object character
// (U+FFFC) standing for each embedded child: a document's text is a run of them, one per
// paragraph, and a paragraph's text holds one per link. A selection is reported on the document as
// the object characters it touches. This resolves both: a text with each object character expanded
// in place with its child's text, the selection in that text, and the element deepest down that
// holds the whole selection. Internal to the AT-SPI implementation.

#include "base/Text.h"
#include "platform/linux/atspi/AtspiBus.h"

#include <QRectF>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lq::atspi {

inline constexpr QChar kObjectCharacter = QChar(0xFFFC);

/// How an embedded element sits among the text around it: as one of the runs a line is laid out in
/// (a PDF viewer's words, each placed on its own), inside a line (a link, an emphasis), as a field
/// set apart by a space (an entry, a button, a label), or as a block on lines of its own.
enum class Flow { run, inLine, field, block };

// What the expansion asks of the application, one element at a time (UTF-16 offsets throughout).
class HypertextSource {
public:
    virtual ~HypertextSource() = default;
    /// The element's own text, object characters included; none when it offers no text.
    virtual std::optional<QString> text(const Obj& obj) = 0;
    /// The element's first selection in its own text; none when nothing is selected there.
    virtual std::optional<text::Utf16Range> selection(const Obj& obj, const QString& text) = 0;
    /// The child the object character at `at` of the element's text stands for (null: unknown).
    virtual Obj embedded(const Obj& obj, const QString& text, qsizetype at) = 0;
    /// The element's children in order, in one ask (empty: none or unknown).
    virtual std::vector<Obj> children(const Obj& obj) = 0;
    /// How the element sits in its parent's text (by its role); asked only where that text and
    /// the element's meet with no white space between them.
    virtual Flow flow(const Obj& obj) = 0;
    /// True once the read's time is up: what is left is not expanded.
    virtual bool exhausted() const = 0;
    /// Whether the element is one of an application's controls (a button, a menu, a toolbar);
    /// asked only of elements whose text is their children's, where controls are left out.
    virtual bool isControl(const Obj&) { return false; }
    /// Where the element shows (any coordinates, the same for all); asked only of runs meeting
    /// with no white space between them, to tell the runs of one line from the next line's.
    virtual std::optional<QRectF> placeOf(const Obj&) { return std::nullopt; }

    // The same asks of many elements at once, each answered as its one-element ask would be: a
    // source that sends them together answers a page's hundreds of paragraphs in a few round
    // trips. These defaults ask one element after the other.
    /// The texts of `objs`.
    virtual std::vector<std::optional<QString>> texts(const std::vector<Obj>& objs);
    /// The children of each of `objs`.
    virtual std::vector<std::vector<Obj>> childrenOf(const std::vector<Obj>& objs);
    /// For each element and its own text, the children its object characters stand for, in order.
    virtual std::vector<std::vector<Obj>> embeddedOf(const std::vector<std::pair<Obj, QString>>& elements);
    /// Whether the elements' roles are asked next (an expansion leaving out controls asks each):
    /// a source that sends asks together asks them with the texts.
    virtual void rolesWanted(bool) {}
};

// An element's text with its object characters expanded in place.
struct ExpandedText {
    struct Piece {
        qsizetype own = 0;   ///< the object character's offset in the element's own text
        qsizetype start = 0; ///< where the child's text begins in `text`
        qsizetype end = 0;   ///< and where it ends
        qsizetype after = 0; ///< separator characters between the child's text and the own text that follows
        Obj child;
        std::shared_ptr<const ExpandedText> inner; ///< none when the child was not read
    };
    QString own;
    QString text;
    std::vector<Piece> pieces; ///< in the order of the own text

    /// The offset in `text` of offset `at` of the own text.
    qsizetype toExpanded(qsizetype at) const;
    /// The piece of the object character at `own` of the own text; none when it is no object.
    const Piece* pieceAt(qsizetype own) const;
};

class EmbeddedText {
public:
    /// `elementBudget` bounds how many elements one expansion reads; `characterCap` its text.
    EmbeddedText(HypertextSource& source, int elementBudget, qsizetype characterCap)
        : source_(source), budget_(elementBudget), cap_(characterCap)
    {
    }

    /// The element's text with every object character expanded (none left, read or not).
    std::optional<ExpandedText> expand(const Obj& obj);
    /// Expansions leave out the controls inside the text (a PDF viewer's button floating over its
    /// page is the viewer's, not the document's, as is its status): asked of every element
    /// `levels` deep, below that of those whose text is their children's only.
    void leaveOutControls(int levels) { controlLevels_ = levels; }
    /// The selection in an expanded text: an end inside an object character takes the child's
    /// own selection there, or the whole child when it reports none.
    std::optional<text::Utf16Range> selection(const Obj& obj, const ExpandedText& expanded);
    /// From `obj` down through each selection that is one object character, to the element whose
    /// own selection holds text: `obj` itself when nothing there is selected.
    Obj selectionHolder(const Obj& obj);
    /// The element and the range of its own text a range of `expanded` covers: the child's when the
    /// range lies within one child's text.
    std::pair<Obj, text::Utf16Range> ownRange(const Obj& obj, const ExpandedText& expanded, text::Utf16Range range) const;
    /// The runs of a range of `expanded` in the texts of the elements that hold them, none
    /// holding an object character (browsers measure no range across one), at most `limit`.
    std::vector<std::pair<Obj, text::Utf16Range>> ownRuns(const Obj& obj, const ExpandedText& expanded,
                                                          text::Utf16Range range, std::size_t limit) const;

    /// The rectangle of a range from its runs' measures (none where a run could not be asked):
    /// their union once every run has a size. Browsers lay their text out for accessibility only
    /// when first asked and measure a range 0x0 at the page's origin until then: any run without a
    /// size or without an answer leaves the whole unknown (empty), so it is asked again, rather
    /// than a part taken for the whole.
    static QRectF runsBounds(const std::vector<std::optional<QRectF>>& measured);
    /// The same from two rounds of measures asked one after the other: unknown (empty) unless the
    /// rounds agree run by run. A browser's first measures of a range over a link can each have a
    /// size and still miss a part (its layout for accessibility settling as it is asked).
    static QRectF settledRunsBounds(const std::vector<std::optional<QRectF>>& first,
                                    const std::vector<std::optional<QRectF>>& second);

    /// Whether a text holds object characters.
    static bool hasObjects(const QString& text) { return text.contains(kObjectCharacter); }
    /// Whether a text is nothing but object characters (and white space between them): the
    /// element's text is wholly its children's.
    static bool isOnlyObjects(const QString& text)
    {
        return hasObjects(text)
            && std::all_of(text.begin(), text.end(), [](QChar c) { return c == kObjectCharacter || c.isSpace(); });
    }

private:
    /// Asks ahead, level by level and each level's elements together, what expanding `obj`
    /// will ask of its descendants one by one (their texts, children and embedded objects),
    /// within the expansion's element budget, character cap and time.
    void readAhead(const Obj& obj, const QString& own);
    /// The children the object characters of each element (and its own text) stand for, in order.
    std::vector<std::vector<Obj>> objectsOf(const std::vector<std::pair<Obj, QString>>& elements);
    std::optional<QString> textOf(const Obj& obj);
    std::vector<Obj> childrenOf(const Obj& obj);
    Obj embeddedAt(const Obj& obj, const QString& own, qsizetype at);
    static std::string keyOf(const Obj& obj) { return obj.bus + '\n' + obj.path; }

    std::shared_ptr<const ExpandedText> expandWithin(const Obj& obj, const QString& own, int depth);
    /// The children the element's object characters stand for, in order; empty where they must be
    /// asked one by one.
    std::vector<Obj> objectChildren(const Obj& obj, const QString& own);
    std::optional<text::Utf16Range> selectionWithin(const Obj& obj, const ExpandedText& expanded, int depth);
    /// How an element sits in its parent's text; in a line once the read's time is up.
    Flow flowOf(const Obj& obj);
    /// Whether the run `next` shows on another line than the run `before` (unknown: the same).
    bool onAnotherLine(const Obj& before, const Obj& next);

    HypertextSource& source_;
    int budget_;
    const qsizetype cap_;
    std::optional<int> controlLevels_;
    // What the read-ahead found, by element (the embedded objects by element and offset).
    std::unordered_map<std::string, QString> texts_;
    std::unordered_map<std::string, std::vector<Obj>> children_;
    std::unordered_map<std::string, std::vector<std::pair<qsizetype, Obj>>> embedded_;
};

} // namespace lq::atspi
