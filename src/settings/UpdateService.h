#pragma once
// What the settings window asks of the update service: a check for updates the user started.
// The updater shows its own progress and results; nothing comes back. Main thread only.

#include <memory>

namespace lq {

class Updater;

class UpdateService {
public:
    UpdateService(const UpdateService&) = delete;
    UpdateService& operator=(const UpdateService&) = delete;
    virtual ~UpdateService() = default;

    /// Starts a user-initiated check; a second call starts another (the updater merges them).
    virtual void checkForUpdates() = 0;

protected:
    UpdateService() = default;
};

/// Records the checks asked for, finding nothing: stands in where no updater is wired.
class RecordingUpdateService final : public UpdateService {
public:
    void checkForUpdates() override { ++checkCount; }
    int checkCount = 0;
};

/// Hands each check to the platform's updater, which must outlive it.
class PlatformUpdateService final : public UpdateService {
public:
    explicit PlatformUpdateService(Updater& updater) : updater_(updater) {}
    void checkForUpdates() override;

private:
    Updater& updater_;
};

} // namespace lq
