/*
 * Creates a zwp_virtual_keyboard_v1 on the WaylandClient's dispatch thread and hands it the seat
 * keyboard's keymap through a memory file. When any step fails, a reason string is recorded, and
 * availability(), types() and key() all check it. key() sends each press or release to the
 * dispatch thread with run(): first the key, then the modifier state the WaylandKeymap computes
 * for it. The destructor releases both protocol objects on that same thread.
 */
#include "platform/linux/wayland/VirtualKeyboard.h"

#include "platform/linux/wayland/WaylandClient.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <chrono>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace lq {
namespace {

/// The keymap in a sealed memory file, as the protocol wants it; -1 when none can be made.
int keymapFile(const std::string& text)
{
    // MFD_CLOEXEC keeps the descriptor out of any child process this program starts.
    const int fd = ::memfd_create("lumenquill-keymap", MFD_CLOEXEC);
    if (fd < 0) return -1;
    // The size counts the terminating NUL, and the size passed with the keymap request counts it
    // too; e.g. a 1000-character keymap gives 1001 bytes.
    const size_t size = text.size() + 1;
    if (::ftruncate(fd, off_t(size)) != 0 || ::write(fd, text.c_str(), size) != ssize_t(size)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The steady clock is cut to the protocol's 32-bit millisecond timestamp, so it wraps about every
// 49.7 days.
std::uint32_t milliseconds()
{
    return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

} // namespace

VirtualKeyboard::VirtualKeyboard(WaylandClient& client) : client_(client)
{
    if (!client_.isConnected()) {
        // Without a connection, the client's own explanation becomes the reason.
        unavailableReason_ = client_.connectionError();
        return;
    }
    if (!client_.global(zwp_virtual_keyboard_manager_v1_interface.name)) {
        unavailableReason_ = QStringLiteral("This compositor accepts no synthetic keys (the virtual keyboard protocol is "
                                            "missing): the selection is read without a copy key.");
        return;
    }
    const bool ready = client_
                           .run([this] {
                               // The seat's capabilities, then its keyboard's keymap.
                               client_.roundtrip();
                               // The first roundtrip delivers the seat's capabilities, on which
                               // the client asks for a wl_keyboard. The second delivers that
                               // keyboard's keymap event, so client_.keymap() holds it by the next
                               // line.
                               client_.roundtrip();
                               keymap_ = std::make_unique<WaylandKeymap>(client_.keymap());
                               manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
                                   client_.bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
                               // A missing manager, seat or usable keymap ends setup here; the
                               // reason is then set after run returns.
                               if (!manager_ || !client_.seat() || !keymap_->isValid()) return false;
                               keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, client_.seat());
                               // The text is copied once, so the file's contents and the size sent
                               // with it come from the same string.
                               const std::string text = keymap_->text();
                               const int fd = keymapFile(text);
                               if (fd < 0) return false;
                               zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                                              std::uint32_t(text.size() + 1));
                               ::close(fd);
                               client_.roundtrip(); // a refusal (unauthorised) arrives as an error now
                               return !client_.hasFailed();
                           })
                           .value_or(false);
    // run gives none only without a connection, which was ruled out above, so false means a step
    // inside the task failed.
    if (!ready) unavailableReason_ = QStringLiteral("The compositor refused a virtual keyboard to this program.");
}

VirtualKeyboard::~VirtualKeyboard()
{
    client_.run([this] {
        if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
        if (manager_) zwp_virtual_keyboard_manager_v1_destroy(manager_);
        return true;
    });
}

Availability VirtualKeyboard::availability() const
{
    return unavailableReason_.isEmpty() ? Availability::here() : Availability::missing(unavailableReason_);
}

bool VirtualKeyboard::types(std::uint32_t keysym) const
{
    // True only when the keymap has a key producing keysym and the keyboard was set up.
    return keymap_ && unavailableReason_.isEmpty() && keymap_->evdevCodeOf(keysym).has_value();
}

bool VirtualKeyboard::key(std::uint32_t keysym, bool down)
{
    if (!unavailableReason_.isEmpty()) return false;
    return client_
        .run([&] {
            // The lookup runs inside the task, on the dispatch thread, together with the requests
            // that use it.
            const auto code = keymap_->evdevCodeOf(keysym);
            if (!keyboard_ || !code) return false;
            zwp_virtual_keyboard_v1_key(keyboard_, milliseconds(), *code,
                                        down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
            // press updates the keymap's own modifier state with this key. The modifiers request
            // after it tells the compositor that state, so a held Control from this keyboard shows
            // up on its following keys.
            const auto modifiers = keymap_->press(*code, down);
            zwp_virtual_keyboard_v1_modifiers(keyboard_, modifiers.depressed, modifiers.latched, modifiers.locked,
                                              modifiers.group);
            return true;
        })
        .value_or(false);
}

} // namespace lq
