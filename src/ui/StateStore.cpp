/*
 * Keeps state slots keyed by identity and name. Identities that slot() does not touch between
 * beginEvaluation and endEvaluation are dropped, found by comparing generation stamps.
 */
#include "ui/StateStore.h"

namespace lq::ui {

StateStore::StateStore() : invalidator_(std::make_shared<StateInvalidator>()) {}

void StateStore::beginEvaluation() { ++generation_; }

void StateStore::endEvaluation()
{
    // An entry that no slot() call re-stamped during this evaluation still carries an older
    // generation, so it is erased together with all of its slots.
    std::erase_if(entries_, [this](const auto& e) { return e.second.generation != generation_; });
}

std::shared_ptr<StateSlotBase> StateStore::slot(std::uint64_t identity, std::string_view name,
                                                const std::type_info& type,
                                                const std::function<std::shared_ptr<StateSlotBase>()>& make)
{
    Entry& e = entries_[identity];
    e.generation = generation_;
    // A slot matches only on both name and type. The same name with a different type creates a
    // second slot.
    for (auto& s : e.values)
        if (s.name == name && *s.type == type) return s.value;
    auto value = make();
    e.values.push_back({std::string(name), &type, value});
    return value;
}

} // namespace lq::ui
