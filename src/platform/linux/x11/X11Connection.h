#pragma once
// Our connections to the X server, made so that the server's going away ends the process once.
//
// Xlib's default answer to a broken connection prints and calls exit() on whichever thread met
// it; with one connection per watcher thread several threads would run the process's teardown
// at once (a double free). On these connections a broken connection is noted instead: the first
// one calls the handler set with onX11ServerGone (the application quits through its event loop),
// and every later call on a broken connection returns at once without effect. A broken
// connection is not closed (closeX11Display): Xlib could wait for ever on its locks.
//
// Thread model: openX11Display from any thread; the handler runs on the thread that met the
// broken connection, once per process. Set the handler at start-up, before any connection.

#include <functional>

typedef struct _XDisplay Display;

namespace lq {

/// XOpenDisplay(name) (null: $DISPLAY) with the behaviour above; null when it cannot connect.
Display* openX11Display(const char* name = nullptr);

/// XCloseDisplay, but for a connection that broke: its locks may be held by the thread that met
/// the break, so it is left to the process's end.
void closeX11Display(Display* display);

/// What to do, once, when the X server has gone away (any thread).
void onX11ServerGone(std::function<void()> handler);

/// Whether a connection broke because the X server went away.
bool x11ServerGone();

} // namespace lq
