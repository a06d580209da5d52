#pragma once
// The screens' power as the X server keeps it, and their waking: the screen saver (the
// MIT-SCREEN-SAVER extension announces it turning on and off) and the displays' power level
// (DPMS, which announces nothing: asked every kPollPeriod). The screens are dark while either
// is on (DPMS in standby, suspend or off); they wake when neither is any longer.
//
// Thread model: a watcher thread with a connection of its own follows the server; `onWake` runs
// on that thread (the owner posts it where it belongs). Created and destroyed on one thread; the
// destructor stops and joins the watcher.

#include "platform/linux/x11/X11EventWatcher.h"

#include <chrono>
#include <functional>

namespace lq {

/// The screens' darkness from its two sources: dark while either the screen saver or the
/// displays' power saving is on. Each change says whether it woke the screens.
class ScreenDarkness {
public:
    bool setSaverOn(bool on);
    bool setDisplaysOff(bool off);

private:
    bool update();

    bool saverOn_ = false;
    bool displaysOff_ = false;
    bool dark_ = false;
};

class X11ScreenPower {
public:
    static constexpr std::chrono::milliseconds kPollPeriod{2000};

    /// Follows the screens of the display named by $DISPLAY; nothing without one.
    explicit X11ScreenPower(std::function<void()> onWake);
    X11ScreenPower(const X11ScreenPower&) = delete;
    X11ScreenPower& operator=(const X11ScreenPower&) = delete;

private:
    void watched(const XEvent& event);
    void pollPowerLevel();

    std::function<void()> onWake_;
    int saverEventBase_ = -1;
    bool hasDpms_ = false;
    ScreenDarkness darkness_; ///< the watcher's thread only, once started
    /// Last, so that its thread stops before anything it uses goes away.
    X11EventWatcher watcher_;
};

} // namespace lq
