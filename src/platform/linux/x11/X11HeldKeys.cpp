#include "platform/linux/x11/X11HeldKeys.h"

#include "platform/linux/x11/X11Connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace lq {
namespace {

bool hasXInput2(Display* display, int& opcode)
{
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return false;
    int major = 2;
    int minor = 0;
    return XIQueryVersion(display, &major, &minor) == Success;
}

/// The slave keyboards through which XTEST clients send keys (one per master keyboard).
std::set<int> xtestKeyboards(Display* display)
{
    std::set<int> ids;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        const char* name = devices[i].name;
        const std::size_t length = std::strlen(name);
        constexpr const char kSuffix[] = "XTEST keyboard";
        constexpr std::size_t kSuffixLength = sizeof kSuffix - 1;
        if (devices[i].use == XISlaveKeyboard && length >= kSuffixLength
            && std::strcmp(name + length - kSuffixLength, kSuffix) == 0)
            ids.insert(devices[i].deviceid);
    }
    XIFreeDeviceInfo(devices);
    return ids;
}

} // namespace

X11HeldKeys::X11HeldKeys()
{
    Display* display = openX11Display(nullptr);
    if (!display) return;
    if (!hasXInput2(display, opcode_)) {
        closeX11Display(display);
        return;
    }
    display_ = display;
    xtestKeyboards_ = xtestKeyboards(display_);
}

X11HeldKeys::~X11HeldKeys()
{
    if (display_) closeX11Display(display_);
}

void X11HeldKeys::select(bool raw)
{
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (raw) {
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
    }
    // Masters only: each event once, its slave in sourceid.
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
    XSync(display_, False);
}

void X11HeldKeys::follow(const std::function<std::set<unsigned>()>& keysDownNow)
{
    own_.clear();
    if (display_) select(true);
    followed_ = keysDownNow();
    held_ = followed_;
    if (display_ && followed_.empty()) {
        select(false);
        discardEvents();
    }
}

void X11HeldKeys::discardEvents()
{
    while (XPending(display_)) {
        XEvent discarded;
        XNextEvent(display_, &discarded);
        if (discarded.xcookie.type == GenericEvent && XGetEventData(display_, &discarded.xcookie))
            XFreeEventData(display_, &discarded.xcookie);
    }
}

bool X11HeldKeys::isFollowing() const { return !followed_.empty(); }

void X11HeldKeys::expectOwn(unsigned keycode, bool down)
{
    if (!followed_.empty()) own_.push_back({keycode, down});
}

void X11HeldKeys::apply(int sourceDevice, unsigned keycode, bool down)
{
    if (xtestKeyboards_.contains(sourceDevice)) {
        const auto own = std::ranges::find_if(own_, [&](const Own& o) { return o.keycode == keycode && o.down == down; });
        if (own != own_.end()) {
            own_.erase(own);
            return;
        }
    }
    if (!followed_.contains(keycode)) return;
    if (down)
        held_.insert(keycode);
    else
        held_.erase(keycode);
}

std::set<unsigned> X11HeldKeys::stillHeld()
{
    if (!display_ || followed_.empty()) {
        // Unable to tell, none counts as held: a key pressed back after the user let go would stay down.
        followed_.clear();
        held_.clear();
        return {};
    }
    // The round trip's reply comes after every event the server sent before it.
    XSync(display_, False);
    while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        XGenericEventCookie& cookie = event.xcookie;
        if (cookie.type != GenericEvent || cookie.extension != opcode_ || !XGetEventData(display_, &cookie)) continue;
        if (cookie.evtype == XI_RawKeyPress || cookie.evtype == XI_RawKeyRelease) {
            const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
            apply(raw->sourceid, unsigned(raw->detail), cookie.evtype == XI_RawKeyPress);
        }
        XFreeEventData(display_, &cookie);
    }
    select(false);
    discardEvents(); // what came between the last read and the deselection concerns no one now
    followed_.clear();
    own_.clear();
    return std::exchange(held_, {});
}

} // namespace lq
