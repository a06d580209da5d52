#pragma once
// A call run on the thread of another object while the caller waits (Qt's blocking queued
// connection). Qt orders the two threads with a semaphore of its own that ThreadSanitizer cannot
// see in a Qt not built with it, so under TSan the hand-off and the return are told to it here;
// elsewhere this is the plain Qt call.

#include <QMetaObject>
#include <QObject>

#if defined(__SANITIZE_THREAD__)
#define LQ_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LQ_THREAD_SANITIZER 1
#endif
#endif

#ifdef LQ_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace lq {

namespace detail {
inline void handOff([[maybe_unused]] void* order)
{
#ifdef LQ_THREAD_SANITIZER
    __tsan_release(order);
#endif
}
inline void takeOver([[maybe_unused]] void* order)
{
#ifdef LQ_THREAD_SANITIZER
    __tsan_acquire(order);
#endif
}
} // namespace detail

/// Runs `f` on `context`'s thread and returns when it has run (never call it on that thread).
template<class F>
void callBlocking(QObject* context, F f)
{
    int order = 0; // only its address is used: it names this hand-off
    detail::handOff(&order);
    QMetaObject::invokeMethod(
        context,
        [&] {
            detail::takeOver(&order);
            f();
            detail::handOff(&order);
        },
        Qt::BlockingQueuedConnection);
    detail::takeOver(&order);
}

} // namespace lq
