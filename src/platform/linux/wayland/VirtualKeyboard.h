#pragma once
// Synthetic keys on a wlroots compositor: a virtual keyboard (zwp_virtual_keyboard_v1) of our own,
// with the user's keymap (the seat keyboard's, as the compositor announced it) or the standard
// evdev/pc105/us one. It is a keyboard of its own: its modifier state is the one its own keys
// make, so a key sent with Control carries exactly Control, whatever the user holds on the real
// keyboard, and the user's held keys are not pressed again for the application afterwards (the
// compositor shows the application the modifiers of the keyboard that typed last).

#include "platform/linux/wayland/WaylandKeySender.h"
#include "platform/linux/wayland/WaylandKeymap.h"

#include <QString>

#include <memory>
#include <mutex>

struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace lq {

class WaylandClient;

class VirtualKeyboard final : public WaylandKeySender {
public:
    explicit VirtualKeyboard(WaylandClient& client);
    ~VirtualKeyboard() override;

    Availability availability() const override;
    bool types(std::uint32_t keysym) const override;
    bool key(std::uint32_t keysym, bool down) override;

private:
    WaylandClient& client_;
    QString unavailableReason_;
    std::unique_ptr<WaylandKeymap> keymap_; ///< dispatch thread, after construction
    // Dispatch thread only.
    zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
};

} // namespace lq
