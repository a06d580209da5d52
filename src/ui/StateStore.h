#pragma once
// Per-identity view state. A view's identity is its path in the tree (position among its
// siblings, or an explicit id, and the type of view there). State created under an identity
// lives while evaluations keep producing that identity; an evaluation that no longer produces it
// drops it.

#include "ui/Binding.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace lq::ui {

struct StateSlotBase {
    virtual ~StateSlotBase() = default;
};

template<typename T>
struct StateSlot : StateSlotBase {
    explicit StateSlot(T v) : value(std::move(v)) {}
    T value;
};

/// Told before a state value changes (so that changes made under another transaction are shown
/// first) and after it changed; the owner re-evaluates.
struct StateInvalidator {
    std::function<void()> willChange;
    std::function<void()> invalidate;
};

class StateStore {
public:
    StateStore();

    /// Starts an evaluation: identities not visited until endEvaluation() lose their state.
    void beginEvaluation();
    void endEvaluation();

    /// The slot of `name` under `identity`, created by `make` when absent.
    std::shared_ptr<StateSlotBase> slot(std::uint64_t identity, std::string_view name, const std::type_info& type,
                                        const std::function<std::shared_ptr<StateSlotBase>()>& make);

    /// How many identities hold state (for tests of the lifetime rule).
    std::size_t identityCount() const { return entries_.size(); }

    void setOnChange(std::function<void()> onChange) { invalidator_->invalidate = std::move(onChange); }
    void setWillChange(std::function<void()> willChange) { invalidator_->willChange = std::move(willChange); }
    std::weak_ptr<StateInvalidator> invalidator() const { return invalidator_; }

private:
    struct Entry {
        std::uint64_t generation = 0;
        struct Slot {
            std::string name;
            const std::type_info* type;
            std::shared_ptr<StateSlotBase> value;
        };
        std::vector<Slot> values;
    };

    std::unordered_map<std::uint64_t, Entry> entries_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<StateInvalidator> invalidator_;
};

/// A handle to one state value; setting a different value re-evaluates the owning host.
template<typename T>
class State {
public:
    State(std::shared_ptr<StateSlot<T>> slot, std::weak_ptr<StateInvalidator> invalidator)
        : slot_(std::move(slot)), invalidator_(std::move(invalidator))
    {
    }

    const T& get() const { return slot_->value; }
    const T& operator*() const { return slot_->value; }
    const T* operator->() const { return &slot_->value; }

    void set(T value) const
    {
        if constexpr (std::equality_comparable<T>) {
            if (slot_->value == value) return;
        }
        auto inv = invalidator_.lock();
        if (inv && inv->willChange) inv->willChange();
        slot_->value = std::move(value);
        if (inv && inv->invalidate) inv->invalidate();
    }

    /// A two-way binding to this value.
    Binding<T> binding() const
    {
        State self = *this;
        return Binding<T>([self] { return self.get(); }, [self](T v) { self.set(std::move(v)); });
    }

private:
    std::shared_ptr<StateSlot<T>> slot_;
    std::weak_ptr<StateInvalidator> invalidator_;
};

} // namespace lq::ui
