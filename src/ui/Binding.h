#pragma once
// A two-way reference to a value owned elsewhere (view state, a model field): a control reads the
// value and writes every change back through it.
//
//     TextField("Ask a follow-up…", bind(model.followupInput))   // a model field
//     .focused(isFocused.binding())                                // view state

#include "base/Observable.h"

#include <functional>
#include <utility>

namespace lq::ui {

template<typename T>
class Binding {
public:
    Binding(std::function<T()> get, std::function<void(T)> set) : get_(std::move(get)), set_(std::move(set)) {}

    /// A binding that always reads `value` and ignores writes.
    static Binding constant(T value)
    {
        return Binding([value] { return value; }, [](T) {});
    }

    T get() const { return get_ ? get_() : T{}; }
    T operator*() const { return get(); }
    void set(T value) const
    {
        if (set_) set_(std::move(value));
    }

private:
    std::function<T()> get_;
    std::function<void(T)> set_;
};

/// A binding to a model's observable field; the model must outlive the views that hold it.
template<typename T>
Binding<T> bind(Observable<T>& value)
{
    return Binding<T>([&value] { return value.get(); }, [&value](T v) { value.set(std::move(v)); });
}

} // namespace lq::ui
