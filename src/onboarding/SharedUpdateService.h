#pragma once
// The update service the settings window asks. Created first at launch, it starts
// the platform's updater, whose scheduled checks run from then on; a requested check goes to the
// same updater. Main thread only.

#include "settings/UpdateService.h"

namespace lq {

class Updater;

class SharedUpdateService final : public UpdateService {
public:
    /// Starts `updater`, which must outlive the service.
    explicit SharedUpdateService(Updater& updater);

    void checkForUpdates() override;

private:
    Updater& updater_;
};

} // namespace lq
