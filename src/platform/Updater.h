#pragma once
// The software updater: started once at launch, after which it checks on its own schedule, and
// asked to check now on request. Whatever it finds it shows in its own windows; nothing comes
// back to the caller. Called on the main thread.

namespace lq {

class Updater {
public:
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;
    virtual ~Updater() = default;

    /// Starts the updater (scheduled checks follow its own configuration). Once per process.
    virtual void start() = 0;
    /// Checks for updates now.
    virtual void checkForUpdates() = 0;

protected:
    Updater() = default;
};

} // namespace lq
