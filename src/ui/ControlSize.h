#pragma once
// The size of controls, inherited through the environment (View::controlSize).

#include <cstdint>

namespace lq::ui {

enum class ControlSize : std::uint8_t { small, regular };

struct ControlSizeKey {
    using Value = ControlSize;
    static Value defaultValue() { return ControlSize::regular; }
};

} // namespace lq::ui
