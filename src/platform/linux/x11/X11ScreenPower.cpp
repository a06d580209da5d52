/*
 * Turns two X server sources into one wake signal: screen saver on/off events from the
 * MIT-SCREEN-SAVER extension, and the DPMS power level polled every kPollPeriod. Both run on the
 * watcher's thread and feed ScreenDarkness, which reports only a change from dark to lit. The
 * watcher starts only where at least one source exists.
 */
#include "platform/linux/x11/X11ScreenPower.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

namespace lq {

X11ScreenPower::X11ScreenPower(std::function<void()> onWake) : onWake_(std::move(onWake))
{
    Display* display = watcher_.display();
    if (!display) return;
    int errorBase = 0;
    int saverEvents = 0;
    if (XScreenSaverQueryExtension(display, &saverEvents, &errorBase)) {
        saverEventBase_ = saverEvents;
        XScreenSaverSelectInput(display, DefaultRootWindow(display), ScreenSaverNotifyMask);
    }
    // Asked by name first: Xlib's DPMS calls complain on stderr where the extension is missing.
    int opcode = 0;
    int dpmsEvents = 0;
    hasDpms_ = XQueryExtension(display, "DPMS", &opcode, &dpmsEvents, &errorBase) && DPMSCapable(display);
    if (hasDpms_) watcher_.tickEvery(kPollPeriod, [this] { pollPowerLevel(); });
    if (saverEventBase_ >= 0 || hasDpms_) watcher_.start([this](const XEvent& event) { watched(event); });
}

void X11ScreenPower::watched(const XEvent& event)
{
    // Extension events are numbered from the base the server gave at query time; without the
    // extension the base stays -1 and nothing matches.
    if (saverEventBase_ < 0 || event.type != saverEventBase_ + ScreenSaverNotify) return;
    const auto& notify = reinterpret_cast<const XScreenSaverNotifyEvent&>(event);
    const bool on = notify.state == ScreenSaverOn || notify.state == ScreenSaverCycle;
    if (darkness_.setSaverOn(on) && onWake_) onWake_();
}

void X11ScreenPower::pollPowerLevel()
{
    CARD16 level = DPMSModeOn;
    BOOL enabled = False;
    if (!DPMSInfo(watcher_.display(), &level, &enabled)) return;
    // DPMS disabled counts as lit whatever level it reports; standby, suspend and off all count as
    // dark.
    if (darkness_.setDisplaysOff(enabled && level != DPMSModeOn) && onWake_) onWake_();
}

bool ScreenDarkness::setSaverOn(bool on)
{
    saverOn_ = on;
    return update();
}

bool ScreenDarkness::setDisplaysOff(bool off)
{
    displaysOff_ = off;
    return update();
}

bool ScreenDarkness::update()
{
    const bool wasDark = dark_;
    dark_ = saverOn_ || displaysOff_;
    // Example: saver on (dark, false), displays off (dark, false), saver off (still dark, false),
    // displays on (lit, true).
    return wasDark && !dark_;
}

} // namespace lq
