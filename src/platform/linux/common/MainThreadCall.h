#pragma once
// Qt's GUI objects (clipboard, screens, cursor) may only be touched on the main thread; the
// platform interfaces are callable from any thread, so their calls wait for the main thread.

#include "platform/linux/common/BlockingCall.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace lq {

/// Runs `f` on the main thread and returns its result; directly when already there.
template <class F>
auto onMainThread(F f) -> decltype(f())
{
    auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) return f();
    decltype(f()) result{};
    callBlocking(app, [&] { result = f(); });
    return result;
}

} // namespace lq
