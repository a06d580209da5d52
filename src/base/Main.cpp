#include "base/Main.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

namespace lq {

namespace {

/// The Qt main thread: work is queued on the application object's event loop, in order.
class QtMainExecutor final : public MainExecutor {
public:
    void post(std::function<void()> work) override
    {
        // Without an application object (before start-up, after shutdown) there is no loop to run
        // the work on; it is dropped.
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    }

    bool isCurrentThread() const override
    {
        auto* app = QCoreApplication::instance();
        return app && QThread::currentThread() == app->thread();
    }
};

QtMainExecutor& qtExecutor()
{
    static QtMainExecutor executor;
    return executor;
}

// Guards the installed executor; held while posting so that an executor is never used after
// install() has replaced it (a ManualScheduler uninstalls itself before it dies).
std::mutex& installMutex()
{
    static std::mutex mutex;
    return mutex;
}

MainExecutor* installed = nullptr;

MainExecutor& currentLocked()
{
    return installed ? *installed : qtExecutor();
}

} // namespace

void Main::post(std::function<void()> work)
{
    std::lock_guard lock(installMutex());
    currentLocked().post(std::move(work));
}

bool Main::isCurrent()
{
    std::lock_guard lock(installMutex());
    return currentLocked().isCurrentThread();
}

MainExecutor* Main::install(MainExecutor* executor)
{
    std::lock_guard lock(installMutex());
    return std::exchange(installed, executor);
}

MainExecutor& Main::executor()
{
    std::lock_guard lock(installMutex());
    return currentLocked();
}

} // namespace lq
