#pragma once
// What an emphasis or strikethrough delimiter run ('*', '_', '~') could do, read the way
// cmark-gfm 0.29 reads it: a run can open when it is left-flanking and close when it is
// right-flanking ('_' also not inside a word), by the characters either side of it. The streamed
// parse uses it to know that a run left as text can never pair with anything that follows
// (snake_case words, an asterisk between spaces, a closer) and that a new one left as text
// cannot have paired with an earlier one. Answers err one way only: where the reading is not
// certain (a character of a class not known here, '~', whose runs the extension reads by rules
// of its own), a run counts as one that may open and close.
//
// Pure functions; any thread.

#include <cstdint>

namespace lq {

class MarkdownDelimiterRuns {
public:
    MarkdownDelimiterRuns() = delete;

    /// A set of the delimiter characters '*', '_' and '~'.
    class Set {
    public:
        constexpr Set() = default;
        /// The set of `delimiter`; empty for any other character.
        static Set of(char32_t delimiter);

        constexpr bool isEmpty() const { return bits_ == 0; }
        constexpr Set operator|(Set other) const { return Set(static_cast<std::uint8_t>(bits_ | other.bits_)); }
        constexpr Set operator&(Set other) const { return Set(static_cast<std::uint8_t>(bits_ & other.bits_)); }
        constexpr bool operator==(const Set&) const = default;

    private:
        constexpr explicit Set(std::uint8_t bits) : bits_(bits) {}
        std::uint8_t bits_ = 0;
    };

    /// The class of a character next to a run, as the flanking rules tell them apart.
    enum class Neighbour { space, punctuation, other, unknown };
    /// Outside ASCII only letters and digits are known for certain (other; the library's
    /// tables are of an older Unicode).
    static Neighbour classOf(char32_t c);

    struct Reading {
        /// The run's character if it may open emphasis (strikethrough), else empty.
        Set mayOpen;
        /// The run's character if it may close it, else empty.
        Set mayClose;
    };
    static Reading readRun(char32_t delimiter, Neighbour before, Neighbour after);
};

} // namespace lq
