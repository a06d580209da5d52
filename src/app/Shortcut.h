#pragma once
// A global key combination: a macOS virtual key code and a Carbon modifier mask.

#include <cstdint>

namespace lq {

struct Shortcut {
    static constexpr std::uint32_t kCommand = 0x100;
    static constexpr std::uint32_t kShift = 0x200;
    static constexpr std::uint32_t kOption = 0x800;
    static constexpr std::uint32_t kControl = 0x1000;

    /// Hardware-independent key code, a `VirtualKey` (platform/VirtualKeys.h).
    std::uint32_t keyCode = 0;
    /// Any of kCommand, kShift, kOption, kControl; zero is a valid shortcut (Escape alone).
    std::uint32_t modifiers = 0;

    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

} // namespace lq
