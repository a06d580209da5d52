#pragma once
// What sends synthetic keys into a Wayland session: the compositor's virtual keyboard (wlroots)
// or KWin's fake input. Keys are named by keysym and typed with the key of the keymap in use.

#include "platform/Availability.h"

#include <cstdint>

namespace lq {

class WaylandKeySender {
public:
    virtual ~WaylandKeySender() = default;
    /// Missing, with the reason, when the compositor refuses synthetic keys to this program.
    virtual Availability availability() const = 0;
    /// Whether some key types `keysym`.
    virtual bool types(std::uint32_t keysym) const = 0;
    /// Presses or releases the key typing `keysym` (modifier keys included); false when none
    /// does. Returns once the compositor has the request. Any thread.
    virtual bool key(std::uint32_t keysym, bool down) = 0;
};

} // namespace lq
