#pragma once
// What the emphasis and strikethrough delimiter runs ('*', '_', '~') of a text could do, read
// the way cmark-gfm 0.29 reads them: a run can open when it is left-flanking and close when it is
// right-flanking ('_' also not inside a word), by the characters either side of it. The streamed
// parse uses it to know that a run left as text can never pair with anything that follows
// (snake_case words, an asterisk between spaces) and that a new one cannot pair with an earlier
// one. Answers err one way only: where the reading is not certain (a character of a class not
// known here, a run at the edge of the text read), a run counts as one that may open and close.
//
// Pure functions; any thread.

#include <QStringView>

#include <cstdint>

namespace lq {

class MarkdownDelimiterRuns {
public:
    MarkdownDelimiterRuns() = delete;

    /// A set of the delimiter characters '*', '_' and '~'.
    class Set {
    public:
        constexpr Set() = default;
        /// The delimiter characters `text` holds.
        static Set in(QStringView text);
        static Set of(char16_t delimiter);

        constexpr bool isEmpty() const { return bits_ == 0; }
        constexpr Set operator|(Set other) const { return Set(static_cast<std::uint8_t>(bits_ | other.bits_)); }
        constexpr Set operator&(Set other) const { return Set(static_cast<std::uint8_t>(bits_ & other.bits_)); }
        constexpr bool operator==(const Set&) const = default;

    private:
        constexpr explicit Set(std::uint8_t bits) : bits_(bits) {}
        std::uint8_t bits_ = 0;
    };

    struct Reading {
        /// The characters of runs that may open emphasis (strikethrough).
        Set mayOpen;
        /// The characters of runs that may close it.
        Set mayClose;
    };

    /// The runs of `text` from `from` on; the characters before `from` are not looked at.
    static Reading read(QStringView text, qsizetype from);
};

} // namespace lq
