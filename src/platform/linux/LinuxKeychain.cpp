#include "platform/linux/LinuxKeychain.h"

#include "base/Log.h"

#include <QObject>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace lq {

namespace {

const Logger& logger()
{
    static const Logger instance(QStringLiteral("Keychain"));
    return instance;
}

struct JobOutcome {
    QKeychain::Error error = QKeychain::OtherError;
    QString errorText;
    QByteArray data;
};

/// The one thread on which every QtKeychain job of the process runs. Requests travel in a queue
/// of our own under a std::mutex; the Qt event posted to the thread only wakes it.
class KeychainThread {
public:
    static KeychainThread& shared()
    {
        static KeychainThread instance;
        return instance;
    }

    ~KeychainThread()
    {
        thread_.quit();
        thread_.wait();
        delete context_;
    }

    /// Creates the job with `makeJob` on the keychain thread, runs it there, and blocks the
    /// calling thread until it finished.
    JobOutcome run(std::function<QKeychain::Job*()> makeJob)
    {
        auto request = std::make_shared<Request>();
        request->makeJob = std::move(makeJob);
        std::future<JobOutcome> outcome = request->promise.get_future();
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(std::move(request));
        }
        QMetaObject::invokeMethod(context_, [] { shared().startPending(); }, Qt::QueuedConnection);
        return outcome.get();
    }

private:
    struct Request {
        std::function<QKeychain::Job*()> makeJob;
        std::promise<JobOutcome> promise;
    };

    KeychainThread()
    {
        thread_.setObjectName(QStringLiteral("lq-keychain"));
        context_ = new QObject;
        context_->moveToThread(&thread_);
        thread_.start();
    }

    /// On the keychain thread: starts every queued job.
    void startPending()
    {
        std::deque<std::shared_ptr<Request>> requests;
        {
            std::lock_guard lock(mutex_);
            requests.swap(pending_);
        }
        for (auto& request : requests) {
            QKeychain::Job* job = request->makeJob();
            job->setAutoDelete(true);
            job->setInsecureFallback(false); // never a plain file
            QObject::connect(job, &QKeychain::Job::finished, [request](QKeychain::Job* finished) {
                JobOutcome result{finished->error(), finished->errorString(), {}};
                if (auto read = qobject_cast<QKeychain::ReadPasswordJob*>(finished))
                    result.data = read->binaryData();
                request->promise.set_value(std::move(result));
            });
            job->start();
        }
    }

    QThread thread_;
    QObject* context_ = nullptr;
    std::mutex mutex_;
    std::deque<std::shared_ptr<Request>> pending_;
};

JobOutcome runJob(std::function<QKeychain::Job*()> makeJob)
{
    return KeychainThread::shared().run(std::move(makeJob));
}

KeychainStatus statusOf(const JobOutcome& outcome, const char* operation, const QString& service,
                        const QString& account)
{
    switch (outcome.error) {
    case QKeychain::NoError: return KeychainStatus::Success;
    case QKeychain::EntryNotFound: return KeychainStatus::NotFound;
    default:
        logger().error(QStringLiteral("Keychain %1 failed for %2 / %3: %4 (%5)")
                           .arg(QLatin1String(operation), service, account, outcome.errorText)
                           .arg(int(outcome.error)));
        return KeychainStatus::Error;
    }
}

} // namespace

KeychainStatus LinuxKeychain::savePassword(const QString& service, const QString& account,
                                           const QByteArray& secret)
{
    const JobOutcome outcome = runJob([&] {
        auto job = new QKeychain::WritePasswordJob(service);
        job->setKey(account);
        job->setBinaryData(secret);
        return job;
    });
    return statusOf(outcome, "save", service, account);
}

KeychainRead LinuxKeychain::loadPassword(const QString& service, const QString& account)
{
    JobOutcome outcome = runJob([&] {
        auto job = new QKeychain::ReadPasswordJob(service);
        job->setKey(account);
        return job;
    });
    const KeychainStatus status = statusOf(outcome, "load", service, account);
    if (status != KeychainStatus::Success) return {status, {}};
    return {status, std::move(outcome.data)};
}

KeychainStatus LinuxKeychain::deletePassword(const QString& service, const QString& account)
{
    // The Secret Service reports deleting a missing item as success; look first so that the
    // caller learns NotFound as from any keychain.
    const KeychainStatus existing = loadPassword(service, account).status;
    if (existing != KeychainStatus::Success) return existing;
    const JobOutcome outcome = runJob([&] {
        auto job = new QKeychain::DeletePasswordJob(service);
        job->setKey(account);
        return job;
    });
    return statusOf(outcome, "delete", service, account);
}

} // namespace lq
