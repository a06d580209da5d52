#pragma once
// Updates on Linux come from the package manager that installed the program: there is nothing to
// download or install here. Starting does nothing; a check asked for by the user says where
// updates come from, in an alert.

#include "platform/Updater.h"

#include <QString>

namespace lq {

class Alerts;

class LinuxUpdater final : public Updater {
public:
    static inline const QString kCheckMessage = QStringLiteral("Updates come from your package manager");
    static inline const QString kCheckInformation =
        QStringLiteral("Lumenquill is updated with the rest of your system, by the package manager it was installed with.");

    /// `alerts` must outlive the updater.
    explicit LinuxUpdater(Alerts& alerts) : alerts_(alerts) {}

    void start() override;
    void checkForUpdates() override;

private:
    Alerts& alerts_;
};

} // namespace lq
