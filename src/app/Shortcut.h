#pragma once
// A global key combination: a macOS virtual key code and a Carbon modifier mask.

#include "platform/VirtualKeys.h"

#include <cstdint>

namespace lq {

struct Shortcut {
    static constexpr std::uint32_t kCommand = ModifierMask::command;
    static constexpr std::uint32_t kShift = ModifierMask::shift;
    static constexpr std::uint32_t kOption = ModifierMask::option;
    static constexpr std::uint32_t kControl = ModifierMask::control;

    /// Hardware-independent key code, a `VirtualKey` (platform/VirtualKeys.h).
    std::uint32_t keyCode = 0;
    /// Any of kCommand, kShift, kOption, kControl; zero is a valid shortcut (Escape alone).
    std::uint32_t modifiers = 0;

    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

} // namespace lq
