#pragma once
// The keyword search under the ranking score: the keywords of a text, and a scanner that finds the
// keywords of a selection and a question, and a few shape marks, in many texts fast.

#include "base/Text.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace lq {

struct KeywordHash {
    using is_transparent = void;
    size_t operator()(QStringView word) const noexcept { return qHash(word); }
};
struct KeywordEqual {
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const noexcept { return a == b; }
};
/// Distinct keywords; looked up with QStringView as well as QString.
using KeywordSet = std::unordered_set<QString, KeywordHash, KeywordEqual>;

namespace ranking {

/// The keywords of a text, in order with repeats: lower-cased, split at every character that is not
/// a letter, mark or digit, segments of at least 4 characters that are not stop words.
QStringList keywords(QStringView text);
/// The keywords of a text as a set.
KeywordSet keywordSet(QStringView text);

/// `text` lower-cased exactly as QString::toLower does it, into `out` (whose buffer is reused).
/// Returns whether only ASCII letters changed, each into a letter (so the characters are those
/// of `text`); false when the platform's case tables did the work.
bool lowercaseInto(QStringView text, QString& out);

/// A text to score and what its caller already knows of its characters.
struct ChunkText {
    QStringView text;
    qsizetype length = -1; ///< characters of `text`; negative: counted here
    /// The indexed document whose characters [firstCharacter, firstCharacter + length) are exactly
    /// `text` with the same boundaries (a trimmed paragraph cut on boundaries); lets the scorer
    /// skip segmenting the text again. None: the text stands alone.
    const text::GraphemeIndex* document = nullptr;
    qsizetype firstCharacter = 0;
};

/// How the scorer finds the characters of a lower-cased text. Both give the same scores; the
/// general path segments every text on its own and exists to check the fast ones.
enum class ScanPath {
    fastest, ///< text as bytes in blocks (units beyond ASCII as a placeholder), the document's boundaries where they hold
    general,
};

/// Finds the keywords and shape marks of many texts against the same keyword sets without
/// allocating per text: the sets are prepared once, each text is lower-cased into a reused buffer
/// and read in two linear passes (keywords, then every listed word and mark at once). Not
/// thread-safe; one per worker.
class KeywordScanner {
public:
    KeywordScanner(const KeywordSet& selectionKeywords, const KeywordSet& questionKeywords,
                   ScanPath path = ScanPath::fastest);

    /// Shape marks found in a lower-cased text.
    enum Mark : std::uint16_t {
        colon = 1 << 0,
        list = 1 << 1, // "- " or "• "
        code = 1 << 2, // "```"
        table = 1 << 3, // "| "
        quote = 1 << 4, // "> "
        interface = 1 << 5,
        boilerplate = 1 << 6,
        startsWithHash = 1 << 7,
        startsWithTopHeading = 1 << 8, // "# " or "## "
        startsWithSubHeading = 1 << 9, // "### " or "#### "
    };

    /// What one scan found: the marks sought, and the distinct keywords met of each set.
    struct Features {
        std::uint16_t marks = 0;
        qsizetype selectionHits = 0;
        qsizetype questionHits = 0;
        qsizetype length = 0;
    };

    // `alike`: marks that count the same, so finding one settles all of them.
    Features scan(const ChunkText& chunk, std::uint16_t wantedMarks, std::uint16_t alike);
    std::size_t selectionSize() const { return selectionSize_; }
    std::size_t questionSize() const { return questionSize_; }

private:
    struct Wanted {
        QString word;
        std::size_t hash = 0;
        bool inSelection = false;
        bool inQuestion = false;
        mutable std::uint32_t seenInScan = 0;
    };

    void lowerAndSegment(const ChunkText& chunk);
    void findKeywords(Features& features);
    void findAsciiKeywords(Features& features);
    void findMarks(Features& features, std::uint16_t wantedMarks, std::uint16_t alike) const;
    std::uint16_t findAsciiMarks(std::uint16_t settled, std::uint16_t alike) const;
    void packMixed();
    void findMixedKeywords(Features& features);
    std::uint16_t findMixedMarks(std::uint16_t settled, std::uint16_t alike) const;
    /// Counts a wanted word the first time this scan meets it; whether it did.
    bool countWanted(QStringView word, Features& features);
    bool count(const Wanted& wanted, Features& features) const;
    void buildAsciiTable();
    qsizetype startOf(qsizetype character) const
    {
        return starts_.empty() ? character : qsizetype(starts_[static_cast<std::size_t>(character)]) - base_;
    }
    bool isBoundary(qsizetype offset) const;
    const Wanted* findWanted(QStringView word) const;

    ScanPath path_;
    std::size_t selectionSize_;
    std::size_t questionSize_;
    // The keywords sought, in an open-addressed table with a cheap hash: the scan looks up every
    // word of 4 characters or more.
    std::vector<Wanted> wanted_;
    std::vector<std::int32_t> slots_; // index into wanted_, -1 when free
    std::uint64_t wantedLengths_ = 0; // bit n: a wanted word of n UTF-16 units (63: 63 or more)
    std::uint32_t scanNumber_ = 0;
    // The wanted words of [a-z0-9] (the only ones lower-cased ASCII can hold), by their first 16
    // bytes and their length, in an open-addressed table of 2^(64 - asciiShift_) slots (empty
    // ones have length 0).
    struct AsciiWanted {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        std::int32_t length = 0;
        std::int32_t wanted = -1; // index into wanted_; -1 for a free slot
        std::uint32_t seenInScan = 0;
        bool inSelection = false;
        bool inQuestion = false;
        std::uint64_t bit = 0; // with a slot per word: the word's own bit among the wanted
    };
    std::vector<AsciiWanted> asciiSlots_;
    int asciiShift_ = 64;
    std::uint64_t asciiSeed_ = 1; // of the hash: odd, chosen when the table is built
    bool asciiSlotPerWord_ = false; // no two wanted words share a first slot
    std::size_t asciiWanted_ = 0; // words in the table
    // With a slot per word: the bits of the words in the selection and in the question.
    std::uint64_t asciiSelectionBits_ = 0;
    std::uint64_t asciiQuestionBits_ = 0;

    // The current text, lower-cased, and where its characters start: starts_[k] - base_, or at
    // every unit when starts_ is empty.
    // An ASCII text lower-cased into bytes (zeros behind it, so blocks may be read past its end),
    // and a bit per byte for the word units [a-z0-9] (a zero bit behind the last).
    std::vector<unsigned char> asciiBytes_;
    std::vector<std::uint64_t> asciiWordBits_;
    bool ascii_ = false; // the text is asciiBytes_: every unit a character, words are [a-z0-9] runs
    // Any other lowered text, packed into bytes the same way (a unit beyond ASCII becomes a byte
    // that no listed word, mark or ASCII word holds), with a bit per unit for the units of word
    // characters, for the units that do not start a character, and for the word units that are
    // not an ASCII letter or digit starting a character (a word without them is looked up as
    // ASCII).
    std::vector<unsigned char> mixedBytes_;
    std::vector<std::uint64_t> mixedWordBits_;
    std::vector<std::uint64_t> mixedContinuation_;
    std::vector<std::uint64_t> mixedOddBits_;
    bool mixed_ = false;
    QString lowered_;
    QStringView text_;
    std::optional<text::GraphemeIndex> ownIndex_;
    std::vector<quint32> ownTable_;
    std::span<const quint32> starts_;
    qsizetype base_ = 0;
};

} // namespace ranking
} // namespace lq
