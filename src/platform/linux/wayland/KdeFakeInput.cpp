/*
 * Binds KWin's fake-input global on the Wayland dispatch thread, authenticates, and sends key
 * presses and releases as evdev codes looked up in a copy of the seat's keymap. Whether input is
 * available is decided once in the constructor; afterwards key and types refuse on a recorded
 * reason without touching the protocol.
 */
#include "platform/linux/wayland/KdeFakeInput.h"

#include "platform/linux/wayland/WaylandClient.h"

#include "fake-input-client-protocol.h"

namespace lq {

KdeFakeInput::KdeFakeInput(WaylandClient& client) : client_(client)
{
    if (!client_.isConnected()) {
        unavailableReason_ = client_.connectionError();
        return;
    }
    const auto global = client_.global(org_kde_kwin_fake_input_interface.name);
    // key events need version 4. KWin advertises the global only to a permitted program, so a
    // missing global is reported as the desktop-entry requirement.
    if (!global || global->version < 4) {
        unavailableReason_ = QStringLiteral(
            "KWin gives synthetic keys only to a program whose installed desktop entry declares "
            "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input: the selection is read without a copy key.");
        return;
    }
    client_.run([this] {
        client_.roundtrip(); // the seat's keyboard and its keymap
        client_.roundtrip();
        // The keymap is copied so that types can look codes up without going through the dispatch
        // thread.
        keymap_ = std::make_unique<WaylandKeymap>(client_.keymap());
        input_ = static_cast<org_kde_kwin_fake_input*>(client_.bind(&org_kde_kwin_fake_input_interface, 4));
        if (input_)
            org_kde_kwin_fake_input_authenticate(input_, "Lumenquill", "Copies the selected text it explains");
        return true;
    });
}

KdeFakeInput::~KdeFakeInput()
{
    client_.run([this] {
        if (input_) org_kde_kwin_fake_input_destroy(input_);
        return true;
    });
}

Availability KdeFakeInput::availability() const
{
    return unavailableReason_.isEmpty() ? Availability::here() : Availability::missing(unavailableReason_);
}

bool KdeFakeInput::types(std::uint32_t keysym) const
{
    return keymap_ && unavailableReason_.isEmpty() && keymap_->evdevCodeOf(keysym).has_value();
}

bool KdeFakeInput::key(std::uint32_t keysym, bool down)
{
    if (!unavailableReason_.isEmpty()) return false;
    // An empty result from run counts as a failure, the same as a keysym with no code.
    return client_
        .run([&] {
            const auto code = keymap_->evdevCodeOf(keysym);
            if (!input_ || !code) return false;
            org_kde_kwin_fake_input_keyboard_key(input_, *code, down ? WL_KEYBOARD_KEY_STATE_PRESSED
                                                                      : WL_KEYBOARD_KEY_STATE_RELEASED);
            return true;
        })
        .value_or(false);
}

} // namespace lq
