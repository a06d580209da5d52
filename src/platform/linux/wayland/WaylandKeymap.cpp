/*
 * Wraps xkbcommon's context, keymap and state. The constructor compiles the given keymap text or
 * falls back to a US pc105 map, evdevCodeOf scans the keymap for the key typing a keysym, and
 * press feeds key changes into the state and reads back the modifiers. Any of the three handles
 * may stay null when an earlier step fails, and each method checks for that first.
 */
#include "platform/linux/wayland/WaylandKeymap.h"

#include <xkbcommon/xkbcommon.h>

namespace lq {
namespace {

// Evdev codes are the XKB key codes of the evdev rules less 8.
constexpr std::uint32_t kEvdevOffset = 8;

} // namespace

WaylandKeymap::WaylandKeymap(const std::optional<std::string>& text)
{
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // A failed context leaves all three handles null, so isValid reads false.
    if (!context_) return;
    // An absent or empty text skips compiling and goes to the fallback names.
    if (text && !text->empty())
        keymap_ = xkb_keymap_new_from_string(context_, text->c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    // Also reached when the given text fails to compile.
    if (!keymap_) {
        const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
        keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    if (keymap_) state_ = xkb_state_new(keymap_);
}

WaylandKeymap::~WaylandKeymap()
{
    if (state_) xkb_state_unref(state_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (context_) xkb_context_unref(context_);
}

std::string WaylandKeymap::text() const
{
    if (!keymap_) return {};
    char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!text) return {};
    std::string copy(text);
    // xkbcommon returns a malloc'ed string that the caller frees, so it is copied first.
    free(text);
    return copy;
}

std::optional<std::uint32_t> WaylandKeymap::evdevCodeOf(std::uint32_t keysym) const
{
    if (!keymap_) return std::nullopt;
    // Key codes are scanned in ascending order, so the lowest matching code wins; codes below 8
    // have no evdev code and are skipped.
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_); code <= xkb_keymap_max_keycode(keymap_); ++code) {
        if (code < kEvdevOffset) continue;
        const xkb_keysym_t* syms = nullptr;
        // Only layout 0, level 0 is looked at: a keysym reached only on a higher level is not
        // found.
        const int count = xkb_keymap_key_get_syms_by_level(keymap_, code, 0, 0, &syms);
        for (int i = 0; i < count; ++i) {
            // Letters are listed in lower case on their first level.
            if (syms[i] == keysym || xkb_keysym_to_lower(keysym) == syms[i]) return code - kEvdevOffset;
        }
    }
    return std::nullopt;
}

WaylandKeymap::Modifiers WaylandKeymap::press(std::uint32_t evdevCode, bool down)
{
    // Without a state, all-zero Modifiers are returned.
    if (!state_) return {};
    // Adding 8 turns the evdev code back into the XKB key code, e.g. evdev 30 becomes 38.
    xkb_state_update_key(state_, evdevCode + kEvdevOffset, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    // The masks are read after each update, so each call reports the state that the whole run of
    // presses has left.
    return {xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED), xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
            xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED), xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE)};
}

} // namespace lq
