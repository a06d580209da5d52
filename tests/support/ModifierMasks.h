#pragma once
// The shortcut modifier masks (Carbon's) and the event flags' under the short names the shortcut
// tests write them with.

#include "app/Shortcut.h"
#include "platform/KeyboardEvents.h"

#include <cstdint>

namespace lq::testing {

inline constexpr std::uint32_t kCmd = Shortcut::kCommand;
inline constexpr std::uint32_t kShift = Shortcut::kShift;
inline constexpr std::uint32_t kOpt = Shortcut::kOption;
inline constexpr std::uint32_t kCtrl = Shortcut::kControl;

inline constexpr std::uint64_t kCmdFlag = EventFlags::maskCommand;

} // namespace lq::testing
