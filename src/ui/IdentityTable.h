#pragma once
// Records kept per view identity across evaluations (internal to the view layer). A record lives
// while evaluations keep visiting its identity; sweep() drops the ones the last evaluation did not
// visit, like view state.

#include <cstdint>
#include <functional>
#include <unordered_map>

namespace lq::ui::internal {

template<typename T>
class IdentityTable {
public:
    /// The record of `identity`, created (default-constructed) when absent; marks it visited.
    T& touch(std::uint64_t identity, std::uint64_t generation, bool* created = nullptr)
    {
        auto [it, inserted] = entries_.try_emplace(identity);
        it->second.generation = generation;
        ++touches_;
        if (created) *created = inserted;
        return it->second.value;
    }
    T* find(std::uint64_t identity)
    {
        auto it = entries_.find(identity);
        return it == entries_.end() ? nullptr : &it->second.value;
    }
    const T* find(std::uint64_t identity) const
    {
        auto it = entries_.find(identity);
        return it == entries_.end() ? nullptr : &it->second.value;
    }
    bool visited(std::uint64_t identity, std::uint64_t generation) const
    {
        auto it = entries_.find(identity);
        return it != entries_.end() && it->second.generation == generation;
    }
    /// Drops the records not visited in `generation`, handing each to `onDrop` first.
    void sweep(std::uint64_t generation, const std::function<void(std::uint64_t, T&)>& onDrop = {})
    {
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->second.generation == generation) {
                ++it;
                continue;
            }
            if (onDrop) onDrop(it->first, it->second.value);
            it = entries_.erase(it);
        }
    }
    void erase(std::uint64_t identity) { entries_.erase(identity); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    /// How many times records were visited so far: a count that moves while a subtree is
    /// evaluated says it keeps records here.
    std::uint64_t touches() const { return touches_; }

private:
    struct Entry {
        T value{};
        std::uint64_t generation = 0;
    };
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::uint64_t touches_ = 0;
};

} // namespace lq::ui::internal
