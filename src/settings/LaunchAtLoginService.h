#pragma once
// The application's login item, and keeping the launch-at-login setting in line with it. The
// system's login item is the truth: a refused registration is reported, and a synchronisation
// copies the system's state into the setting. Main thread only.

namespace lq {

class LoginItem;
class PreferencesManager;

class LaunchAtLoginService {
public:
    /// Both must outlive the service.
    LaunchAtLoginService(LoginItem& loginItem, PreferencesManager& preferences);
    LaunchAtLoginService(const LaunchAtLoginService&) = delete;
    LaunchAtLoginService& operator=(const LaunchAtLoginService&) = delete;

    /// Registers (true) or unregisters (false) the login item; true when it ends up as asked.
    bool setEnabled(bool enabled);
    /// Completes a deferred new-install setup, or else copies the system's state into the
    /// stored setting when the two differ.
    void syncWithSystem();

private:
    LoginItem& loginItem_;
    PreferencesManager& preferences_;
};

} // namespace lq
