#pragma once
// Runs a DevBackendServer on a thread of its own, listening on a free loopback port: tests and
// benchmarks script it and read its log from their own thread while the client runs elsewhere.

#include "main/devbackend/DevBackendServer.h"

#include <QThread>

#include <memory>

namespace lq::devbackend {

class DevBackendThread {
public:
    explicit DevBackendThread(DevBackendOptions options = {});
    ~DevBackendThread();
    DevBackendThread(const DevBackendThread&) = delete;
    DevBackendThread& operator=(const DevBackendThread&) = delete;

    /// Thread-safe calls only (enqueue, release, requests, waitFor, baseUrl, port).
    DevBackendServer& server() { return *server_; }
    QString baseUrl() const { return server_->baseUrl(); }

private:
    QThread thread_;
    QObject* context_ = nullptr;
    DevBackendServer* server_ = nullptr;
};

} // namespace lq::devbackend
