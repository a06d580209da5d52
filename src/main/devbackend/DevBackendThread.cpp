/*
 * Creates the server on a thread of its own and deletes it there, waiting for each step. The
 * server therefore listens before the constructor returns and is gone before the thread stops.
 */
#include "main/devbackend/DevBackendThread.h"

namespace lq::devbackend {

DevBackendThread::DevBackendThread(DevBackendOptions options)
{
    thread_.setObjectName(QStringLiteral("lq.devbackend"));
    context_ = new QObject;
    context_->moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(
        context_,
        [this, options] {
            server_ = new DevBackendServer(options);
            server_->listen(0);
        },
        Qt::BlockingQueuedConnection);
}

DevBackendThread::~DevBackendThread()
{
    // The server must be deleted on its own thread, where its sockets live. Only then may the
    // event loop quit.
    QMetaObject::invokeMethod(context_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete context_;
}

} // namespace lq::devbackend
