#include "platform/linux/x11/X11Connection.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace lq {
namespace {

std::atomic<bool> serverGone{false};

std::mutex& handlerMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<void()>& goneHandler()
{
    static std::function<void()> handler;
    return handler;
}

// Called by Xlib after it met the broken connection; returning keeps the process alive and
// leaves the connection marked dead.
void noteBrokenConnection(Display*, void*)
{
    if (serverGone.exchange(true)) return;
    std::fputs("The X server went away; quitting.\n", stderr);
    std::function<void()> handler;
    {
        std::lock_guard lock(handlerMutex());
        handler = goneHandler();
    }
    if (handler) handler();
}

// Xlib prints its own message before the exit handler; one line of ours says it instead.
int quietIOError(Display*) { return 0; }

} // namespace

Display* openX11Display(const char* name)
{
    static const auto installed = XSetIOErrorHandler(quietIOError);
    (void)installed;
    Display* display = XOpenDisplay(name);
    if (display) XSetIOErrorExitHandler(display, noteBrokenConnection, nullptr);
    return display;
}

void closeX11Display(Display* display)
{
    if (display && !serverGone.load()) XCloseDisplay(display);
}

void onX11ServerGone(std::function<void()> handler)
{
    std::lock_guard lock(handlerMutex());
    goneHandler() = std::move(handler);
}

bool x11ServerGone() { return serverGone.load(); }

} // namespace lq
