#pragma once
// The Dock-icon policy. The application runs without a Dock icon (accessory) unless a window
// that needs one is on screen (a temporary show) or the user asked for it ("showInDock").
// Main thread only.

namespace lq {

class ActivationPolicyControl;

class DockIconService {
public:
    /// `policy` must outlive the service.
    explicit DockIconService(ActivationPolicyControl& policy);
    DockIconService(const DockIconService&) = delete;
    DockIconService& operator=(const DockIconService&) = delete;

    int temporaryShowCount() const { return temporaryShowCount_; }
    bool userPrefersDock() const { return userPrefersDock_; }

    /// A window that needs the Dock icon came on screen (once per showing).
    void beginTemporaryShow();
    /// Such a window left the screen; never counts below zero.
    void endTemporaryShow();
    /// Stores the user's choice and applies the policy at once.
    void setUserPrefersDock(bool prefersDock);
    /// Regular when a temporary show is held or the user wants the icon, accessory otherwise.
    void applyPolicy();

private:
    ActivationPolicyControl& policy_;
    int temporaryShowCount_ = 0;
    bool userPrefersDock_ = false;
};

} // namespace lq
