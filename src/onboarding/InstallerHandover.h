#pragma once
// What the application asks of the installer: moving itself into the applications folder and
// whether this process is about to hand over to the installed copy. Main thread only.

#include "platform/InstallLocation.h"

namespace lq {

class InstallerHandover {
public:
    virtual ~InstallerHandover() = default;
    /// True once the installed copy was launched and this process is about to quit.
    virtual bool isHandingOffToInstalledApp() const = 0;
    /// Copies the running bundle into the applications folder and launches the copy; failures
    /// are logged and leave isHandingOffToInstalledApp() false.
    virtual void moveToApplications() = 0;
    /// What moveToApplications would do now; none when it would do nothing.
    virtual std::optional<InstallPlan> installPlan() const { return std::nullopt; }
};

} // namespace lq
