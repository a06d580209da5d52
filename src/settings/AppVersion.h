#pragma once
// The application's version and build number, compiled in at build time. Views and the
// onboarding state read them through an AppVersionProvider, which tests replace.

#include <QString>

#include <functional>
#include <optional>

namespace lq {

struct AppVersion {
    /// "0.1.0"; none when the build carries no version.
    std::optional<QString> shortVersion;
    /// The build number; none when the build carries none.
    std::optional<QString> buildNumber;

    /// The values this program was built with.
    static AppVersion compiledIn();
    /// "Version " + short version + " (" + build number + ")", "Unknown" for each one missing.
    QString footerText() const;
};

using AppVersionProvider = std::function<AppVersion()>;

} // namespace lq
