#pragma once
// Key combinations reserved for this process, each with the number of its holders: a shortcut and
// a panel's Escape may reserve the same keys, and giving them back once must not free them for
// the other. The window system is asked once, for the first holder, and told once, when the last
// lets go. Only the four modifiers count (Caps Lock and the like are not part of a combination).
// Not thread-safe: its owner guards it.

#include "platform/KeyboardEvents.h"

#include <compare>
#include <cstdint>
#include <map>
#include <vector>

namespace lq {

struct KeyCombination {
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;

    static KeyCombination of(std::uint16_t keyCode, std::uint64_t flags)
    {
        constexpr std::uint64_t modifiers =
            EventFlags::maskCommand | EventFlags::maskShift | EventFlags::maskControl | EventFlags::maskAlternate;
        return {keyCode, flags & modifiers};
    }
    friend auto operator<=>(const KeyCombination&, const KeyCombination&) = default;
};

class HeldCombinations {
public:
    /// One more holder; true when it is the first (the caller reserves the keys now).
    bool hold(KeyCombination combination) { return ++holders_[combination] == 1; }
    /// One holder fewer; true when it was the last (the caller gives the keys back now). False
    /// for a combination nobody holds.
    bool release(KeyCombination combination)
    {
        const auto found = holders_.find(combination);
        if (found == holders_.end() || --found->second > 0) return false;
        holders_.erase(found);
        return true;
    }
    /// Drops the combination whatever its holders (the window system refused or took it); true
    /// when it was held.
    bool forget(KeyCombination combination) { return holders_.erase(combination) > 0; }
    bool contains(KeyCombination combination) const { return holders_.contains(combination); }
    bool empty() const { return holders_.empty(); }
    std::vector<KeyCombination> all() const
    {
        std::vector<KeyCombination> held;
        for (const auto& [combination, count] : holders_) held.push_back(combination);
        return held;
    }

private:
    std::map<KeyCombination, int> holders_;
};

} // namespace lq
