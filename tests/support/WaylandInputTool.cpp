// A keyboard and a mouse for the Wayland test session (.ci/wayland-session), as a compositor sees
// real ones: one virtual keyboard with the full standard keymap (evdev, pc105, us) and one virtual
// pointer, kept alive for the whole session so windows keep their focus. On KWin, which offers
// neither, its fake input instead (keys by their evdev codes in the same keymap; KWin keeps the
// modifier state itself).
//
//   lq-wayland-input serve SOCKET      holds the devices; takes commands on SOCKET, one a line
//   lq-wayland-input COMMAND...        sends one command to $LQ_WAYLAND_INPUT and waits for it
//
// Commands: "key CHORD..." (e.g. "key super+2", "key ctrl+a Escape"), "type TEXT", "move X Y"
// (layout coordinates), "click [left|right|middle]", "press BUTTON", "release BUTTON". The answer
// is "ok" once the compositor has handled every event, else "error: <why>".
#include "fake-input-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Filled in only by the output listener below. move() reads the position, the current mode and the
// scale to find how far the layout reaches.
struct Output {
    wl_output* output = nullptr;
    // These stay zero until the output's own events arrive, which is what the second roundtrip in
    // open() waits for.
    int x = 0, y = 0, width = 0, height = 0; // the mode in pixels, the position in the layout's
    // Never below 1, because outputScale clamps it, so move() can always divide by it.
    int scale = 1;
};

// The registry listener's user data. Each pointer stays null when the compositor does not announce
// that interface, and open() chooses the input path from which of them are set.
struct Globals {
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
    org_kde_kwin_fake_input* fakeInput = nullptr;
    std::vector<Output*> outputs;
};

// Only the layout position is kept; the physical size, subpixel order, make, model and transform
// are ignored.
void outputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*, int32_t)
{
    auto* output = static_cast<Output*>(data);
    output->x = x;
    output->y = y;
}

// The size is taken only from the mode flagged as current, so a list of other supported modes
// cannot overwrite it with whichever was sent last.
void outputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t)
{
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    auto* output = static_cast<Output*>(data);
    output->width = width;
    output->height = height;
}

void outputDone(void*, wl_output*) {}
// A zero or negative scale becomes 1, so the division in move() never divides by zero.
void outputScale(void* data, wl_output*, int32_t scale) { static_cast<Output*>(data)->scale = std::max(scale, 1); }

// Bound at version 2: the later events (name, description) never come.
const wl_output_listener kOutputListener = {outputGeometry, outputMode, outputDone, outputScale, nullptr, nullptr};

// Binds the interfaces this tool uses as the compositor announces them. Only the first seat is
// kept, while a later keyboard or pointer manager replaces an earlier one. Fake input is bound
// only when it is offered at version 4 or newer. Each output gets its own heap Output record with
// a listener attached.
void globalAdded(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto* globals = static_cast<Globals*>(data);
    const std::string_view kind = interface;
    if (kind == wl_seat_interface.name && !globals->seat) {
        globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (kind == zwp_virtual_keyboard_manager_v1_interface.name) {
        globals->keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (kind == zwlr_virtual_pointer_manager_v1_interface.name) {
        globals->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    } else if (kind == org_kde_kwin_fake_input_interface.name && version >= 4) {
        globals->fakeInput = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
    } else if (kind == wl_output_interface.name) {
        auto* output = new Output;
        // The version is capped at 2 so that the compositor never sends the events whose slots in
        // kOutputListener are null.
        output->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
        wl_output_add_listener(output->output, &kOutputListener, output);
        globals->outputs.push_back(output);
    }
}

// Removals are ignored, so an output that goes away keeps its last size in move()'s extent.
void globalRemoved(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {globalAdded, globalRemoved};

uint32_t nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The timestamp is in milliseconds on the monotonic clock, cut to the 32 bits that the
    // protocols' time arguments take. For example, 12 s plus 345 678 901 ns gives 12345.
    return static_cast<uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// The devices and the keymap they type with; the modifier state is kept here because the
// compositor takes a virtual keyboard's modifiers only as told.
class Devices {
public:
    // Returns an empty string on success, else the reason for the failure. The first roundtrip
    // delivers the globals and sends the binds; the second delivers the events of the newly bound
    // objects, such as each output's geometry and mode.
    std::string open()
    {
        display_ = wl_display_connect(nullptr);
        if (!display_) return "no Wayland display (WAYLAND_DISPLAY)";
        wl_registry* registry = wl_display_get_registry(display_);
        wl_registry_add_listener(registry, &kRegistryListener, &globals_);
        wl_display_roundtrip(display_);
        wl_display_roundtrip(display_);
        if (!globals_.seat) return "the compositor offers no seat";
        // Fake input is used only when a virtual device manager is missing. If both managers are
        // offered, the virtual devices are used even when fake input is offered too.
        const bool fake = (!globals_.keyboards || !globals_.pointers) && globals_.fakeInput;
        if (!fake && !globals_.keyboards) return "the compositor offers no virtual keyboards";
        if (!fake && !globals_.pointers) return "the compositor offers no virtual pointers";

        context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        // The three names are the rules, the model and the layout. The empty variant and options
        // take xkbcommon's defaults.
        const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
        keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!keymap_) return "the standard keymap did not compile";
        // Only sendKey's virtual-keyboard path uses this state, to work out the modifiers it
        // reports after each key.
        state_ = xkb_state_new(keymap_);
        if (fake) {
            fakeInput_ = globals_.fakeInput;
            org_kde_kwin_fake_input_authenticate(fakeInput_, "lq-wayland-input", "the test session's keyboard and mouse");
            // The roundtrip after authenticating shows whether the compositor kept the connection
            // open.
            return wl_display_roundtrip(display_) < 0 ? "the compositor closed the connection" : "";
        }

        // A virtual keyboard needs its keymap before it can send any key. The keymap text goes
        // through a memfd, and its size counts the trailing NUL.
        keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals_.keyboards, globals_.seat);
        char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
        const size_t size = std::strlen(text) + 1;
        const int fd = memfd_create("keymap", MFD_CLOEXEC);
        const bool written = fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size);
        std::free(text);
        if (!written) return "the keymap could not be written";
        zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<uint32_t>(size));
        close(fd);
        pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals_.pointers, globals_.seat);
        return wl_display_roundtrip(display_) < 0 ? "the compositor closed the connection" : "";
    }

    // serve() polls this descriptor together with its listening socket.
    int fd() const { return wl_display_get_fd(display_); }
    bool dispatch() { return wl_display_dispatch(display_) >= 0; }

    // Parses one command line and sends its events, returning an empty string or an error. The
    // roundtrip at the end means an "ok" comes only after the compositor has handled the requests.
    // For example, "key ctrl+a Escape" taps ctrl+a, then Escape, and stops at the first chord that
    // fails.
    std::string run(const std::string& line)
    {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        std::string error;
        if (verb == "key") {
            std::string chord;
            while (error.empty() && words >> chord) error = tapChord(chord);
        } else if (verb == "type") {
            std::string text;
            // std::ws skips the blank after the verb, so the rest of the line, with its inner
            // spaces, is typed as it stands.
            std::getline(words >> std::ws, text);
            error = type(text);
        } else if (verb == "move") {
            double x = 0, y = 0;
            if (!(words >> x >> y)) return "move takes X Y";
            error = move(x, y);
        } else if (verb == "click" || verb == "press" || verb == "release") {
            // "click" with no button name clicks the left button.
            std::string name = "left";
            words >> name;
            const std::optional<uint32_t> button = buttonCode(name);
            if (!button) return "unknown button " + name;
            // A click sends a press and then a release; "press" sends only the press and "release"
            // only the release.
            if (verb != "release") pressButton(*button, true);
            if (verb != "press") pressButton(*button, false);
        } else {
            return "unknown command " + verb;
        }
        // After an error the function returns without a roundtrip, so events already sent for
        // earlier chords are not waited for.
        if (!error.empty()) return error;
        return wl_display_roundtrip(display_) < 0 ? "the compositor closed the connection" : "";
    }

private:
    // shift is true when the key gives the symbol at level 1 of the first layout.
    struct KeyStroke {
        xkb_keycode_t code = 0;
        bool shift = false;
    };

    // The key (and whether Shift) that types `sym` in the first layout.
    std::optional<KeyStroke> strokeFor(xkb_keysym_t sym) const
    {
        // Scans every keycode, checking levels 0 and 1 of layout 0 only, and returns the first
        // match. A symbol on several keys gets the lowest keycode, and a symbol reached only at a
        // higher level is not found. Uppercase 'A', for example, sits at level 1 of the A key, so
        // its shift is true.
        for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_); code <= xkb_keymap_max_keycode(keymap_); ++code) {
            for (xkb_level_index_t level = 0; level < 2; ++level) {
                const xkb_keysym_t* syms = nullptr;
                const int count = xkb_keymap_key_get_syms_by_level(keymap_, code, 0, level, &syms);
                if (std::find(syms, syms + count, sym) != syms + count) return KeyStroke{code, level == 1};
            }
        }
        return std::nullopt;
    }

    // Lowercases the name only to compare it with the aliases, so "CTRL" becomes Control_L and
    // "esc" becomes Escape. Any other name is looked up as written.
    static xkb_keysym_t symbolFor(std::string name)
    {
        static const std::pair<const char*, const char*> kAliases[] = {
            {"super", "Super_L"}, {"ctrl", "Control_L"}, {"control", "Control_L"}, {"shift", "Shift_L"},
            {"alt", "Alt_L"},     {"esc", "Escape"},     {"enter", "Return"},
        };
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        for (const auto& [alias, symbol] : kAliases)
            if (lower == alias) name = symbol;
        const xkb_keysym_t exact = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
        // The exact lookup runs first so that "a" and "A" stay different keysyms. The
        // case-insensitive lookup then catches names such as "return". If neither matches, the
        // result is NoSymbol.
        return exact != XKB_KEY_NoSymbol ? exact : xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
    }

    // xkb keycodes are evdev codes plus 8, so both paths send code - 8. On the virtual-keyboard
    // path, each key is followed by a modifiers event built from the updated state. Pressing
    // Shift_L is therefore followed by one with Shift depressed, and its release by one that
    // clears it.
    void sendKey(xkb_keycode_t code, bool down)
    {
        if (fakeInput_) {
            org_kde_kwin_fake_input_keyboard_key(fakeInput_, code - 8, down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
            return;
        }
        zwp_virtual_keyboard_v1_key(keyboard_, nowMs(), code - 8, down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        xkb_state_update_key(state_, code, down ? XKB_KEY_DOWN : XKB_KEY_UP);
        zwp_virtual_keyboard_v1_modifiers(keyboard_, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                                          xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                                          xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                                          xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
    }

    // Holds every key of "mod+mod+key" in order, then lets go in reverse.
    std::string tapChord(const std::string& chord)
    {
        std::vector<xkb_keycode_t> codes;
        size_t start = 0;
        while (start <= chord.size()) {
            // The search for '+' starts one character past the start of the name, so a '+' at the
            // start belongs to the name. "ctrl++" splits into "ctrl" and "+". A trailing '+', as
            // in "ctrl+", leaves an empty last name, which fails with "no key types ".
            size_t end = chord.find('+', start + 1); // "ctrl++" names the plus key
            if (end == std::string::npos) end = chord.size();
            const std::string name = chord.substr(start, end - start);
            const xkb_keysym_t sym = symbolFor(name);
            const std::optional<KeyStroke> stroke = sym == XKB_KEY_NoSymbol ? std::nullopt : strokeFor(sym);
            if (!stroke) return "no key types " + name;
            // Shift is held before a key that needs level 1, so "ctrl+A" holds Control, then
            // Shift, then A.
            if (stroke->shift) codes.push_back(strokeFor(XKB_KEY_Shift_L)->code);
            codes.push_back(stroke->code);
            start = end + 1;
        }
        // Every key goes down in chord order, then comes up in reverse order.
        for (xkb_keycode_t code : codes) sendKey(code, true);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it) sendKey(*it, false);
        return {};
    }

    std::string type(const std::string& text)
    {
        const xkb_keycode_t shift = strokeFor(XKB_KEY_Shift_L)->code;
        for (unsigned char c : text) {
            // Any byte at 0x80 or above fails the command, but the characters before it have
            // already been typed.
            if (c >= 0x80) return "type takes ASCII text";
            // A newline is typed as the carriage return's keysym, which is Return.
            const std::optional<KeyStroke> stroke = strokeFor(xkb_utf32_to_keysym(c == '\n' ? '\r' : c));
            if (!stroke) return std::string("no key types '") + static_cast<char>(c) + "'";
            if (stroke->shift) sendKey(shift, true);
            sendKey(stroke->code, true);
            sendKey(stroke->code, false);
            if (stroke->shift) sendKey(shift, false);
        }
        return {};
    }

    // The extent runs from the layout's origin to the farthest edge of any output, in logical
    // units. A 3840×2160 output at scale 2 at (0,0) gives 1920×1080. Positions are clamped to [0,
    // extent − 1], so x = 5000 becomes 1919.
    std::string move(double x, double y)
    {
        int width = 0, height = 0;
        for (const Output* output : globals_.outputs) {
            // A scaled output takes fewer of the layout's units than its mode has pixels.
            width = std::max(width, output->x + output->width / output->scale);
            height = std::max(height, output->y + output->height / output->scale);
        }
        if (width <= 0 || height <= 0) return "the compositor reports no output";
        // The cast drops any fraction, so 10.7 becomes 10.
        const auto clamp = [](double v, int extent) { return static_cast<uint32_t>(std::clamp(v, 0.0, extent - 1.0)); };
        if (fakeInput_) {
            org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput_, wl_fixed_from_int(int(clamp(x, width))),
                                                            wl_fixed_from_int(int(clamp(y, height))));
            return {};
        }
        // The position is given together with the extent, so the compositor maps it back into the
        // layout's units.
        zwlr_virtual_pointer_v1_motion_absolute(pointer_, nowMs(), clamp(x, width), clamp(y, height),
                                                static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        zwlr_virtual_pointer_v1_frame(pointer_);
        return {};
    }

    // Any other name is rejected in run() before an event is sent.
    static std::optional<uint32_t> buttonCode(const std::string& name)
    {
        if (name == "left") return BTN_LEFT;
        if (name == "right") return BTN_RIGHT;
        if (name == "middle") return BTN_MIDDLE;
        return std::nullopt;
    }

    void pressButton(uint32_t button, bool down)
    {
        if (fakeInput_) {
            org_kde_kwin_fake_input_button(fakeInput_, button, down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
            return;
        }
        // Both paths send evdev button codes. Each virtual-pointer event is closed with its own
        // frame.
        zwlr_virtual_pointer_v1_button(pointer_, nowMs(), button,
                                       down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer_);
    }

    wl_display* display_ = nullptr;
    Globals globals_;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    // After a successful open(), either fakeInput_ is set or both keyboard_ and pointer_ are, and
    // every send method branches on fakeInput_.
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
    org_kde_kwin_fake_input* fakeInput_ = nullptr;
};

sockaddr_un addressOf(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path longer than sun_path allows is cut to fit. The zeroed struct keeps the final NUL.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

// Reads one byte at a time so nothing past the newline is consumed. A last line with no newline
// still counts as a line. An empty line returns true and then fails in run() as an unknown
// command.
bool readLine(int fd, std::string& line)
{
    line.clear();
    char c = 0;
    while (read(fd, &c, 1) == 1) {
        if (c == '\n') return true;
        line += c;
    }
    return !line.empty();
}

// Retries after EINTR and stops silently on any other error or on a zero-length write.
void writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0 && errno != EINTR) return;
        if (n > 0) done += static_cast<size_t>(n);
    }
}

// The devices are opened before the socket, so a failure is reported before any client can
// connect. A stale socket file is unlinked before bind. "ready" is flushed to stdout once the
// socket listens. Clients are served one at a time, with one answer for each line until the client
// closes its side.
int serve(const std::string& path)
{
    Devices devices;
    if (const std::string error = devices.open(); !error.empty()) {
        std::fprintf(stderr, "lq-wayland-input: %s\n", error.c_str());
        return 1;
    }
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(path);
    unlink(path.c_str());
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || listen(listener, 8) != 0) {
        std::fprintf(stderr, "lq-wayland-input: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        pollfd fds[2] = {{listener, POLLIN, 0}, {devices.fd(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return 1;
        // The display is dispatched only when it is readable; a failed dispatch or a hangup ends
        // serving with exit code 0.
        if ((fds[1].revents & POLLIN) && !devices.dispatch()) return 0; // the compositor went away
        if (fds[1].revents & (POLLHUP | POLLERR)) return 0;
        if (!(fds[0].revents & POLLIN)) continue;
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::string line;
        // While one client is being served, the display is read only through the roundtrips inside
        // run().
        while (readLine(client, line)) {
            const std::string error = devices.run(line);
            writeAll(client, error.empty() ? "ok\n" : "error: " + error + "\n");
        }
        close(client);
    }
}

// Exits with 2 when it cannot connect, 0 on "ok", and 1 on an error answer or no answer at all.
int send(const std::string& path, const std::string& command)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(path);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        std::fprintf(stderr, "lq-wayland-input: no input devices at %s: %s\n", path.c_str(), std::strerror(errno));
        return 2;
    }
    writeAll(fd, command + "\n");
    // Closing the write side lets the server's readLine see the end after this one line, so the
    // server then closes the connection.
    shutdown(fd, SHUT_WR);
    std::string answer;
    readLine(fd, answer);
    close(fd);
    if (answer == "ok") return 0;
    std::fprintf(stderr, "lq-wayland-input: %s\n", answer.empty() ? "no answer" : answer.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Serving needs exactly two arguments after the program name. Anything else is a command for
    // the socket named in LQ_WAYLAND_INPUT.
    if (argc == 3 && std::string_view(argv[1]) == "serve") return serve(argv[2]);
    const char* path = std::getenv("LQ_WAYLAND_INPUT");
    if (argc < 2 || !path) {
        std::fprintf(stderr, "usage: lq-wayland-input serve SOCKET | lq-wayland-input COMMAND... (with LQ_WAYLAND_INPUT set)\n");
        return 2;
    }
    std::string command = argv[1];
    // The arguments are joined with single spaces, so `key ctrl+a Escape` becomes "key ctrl+a
    // Escape". An argument that itself contains spaces cannot be told apart from several
    // arguments.
    for (int i = 2; i < argc; ++i) command += std::string(" ") + argv[i];
    return send(path, command);
}
