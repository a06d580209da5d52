#pragma once
// A keyboard's keymap as xkbcommon reads it: the user's (the seat keyboard's, as the compositor
// announced it) or, without one, the standard evdev/pc105/us map, with the key that types each
// keysym and the modifier state a run of key presses leaves.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace lq {

class WaylandKeymap {
public:
    /// Reads `text` (XKB text), or the standard map when it is none or unreadable.
    explicit WaylandKeymap(const std::optional<std::string>& text);
    ~WaylandKeymap();
    WaylandKeymap(const WaylandKeymap&) = delete;
    WaylandKeymap& operator=(const WaylandKeymap&) = delete;

    bool isValid() const { return keymap_ != nullptr; }
    /// The keymap as XKB text (NUL included in what a compositor is sent).
    std::string text() const;
    /// The evdev code of the first key that types `keysym` on the first level of the first layout.
    std::optional<std::uint32_t> evdevCodeOf(std::uint32_t keysym) const;

    /// The modifier state after pressing or releasing an evdev key, as a compositor is told it.
    struct Modifiers {
        std::uint32_t depressed = 0;
        std::uint32_t latched = 0;
        std::uint32_t locked = 0;
        std::uint32_t group = 0;
    };
    Modifiers press(std::uint32_t evdevCode, bool down);

private:
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
};

} // namespace lq
