#pragma once
// Chromium browsers and Electron applications expose only a stub accessibility tree until an
// assistive client asks for more. Before a read the enhancer switches their enhanced-interface
// attributes on, keeps them on while reads continue and switches them off 30 s after the last
// read, leaving on whatever was already on before.
//
// Calls block on accessibility messages (and on the 200 ms settling wait): make them on workers.

#include "base/Scheduler.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lq {

class AXTreeEnhancer {
public:
    enum class AppKind { chromium, electron, other };

    struct EnhancedAttribute {
        QString name;
        bool priorWasTrue = false;
        friend bool operator==(const EnhancedAttribute&, const EnhancedAttribute&) = default;
    };
    /// One enhanced application: each attribute set, in order, with whether it was on before.
    struct EnhancementToken {
        std::int32_t pid = 0;
        std::vector<EnhancedAttribute> attributes;
        friend bool operator==(const EnhancementToken&, const EnhancementToken&) = default;
    };

    /// How long the attributes stay on after the last enhance of an application.
    static constexpr Duration revertDelay = Duration(30.0);
    /// How long a freshly enhanced tree is given to build itself before the first read.
    static constexpr Duration settleTime = Duration(0.2);

    /// Everything passed in must outlive the enhancer.
    AXTreeEnhancer(Accessibility& accessibility, const Workspace& workspace, Scheduler& scheduler);
    ~AXTreeEnhancer();
    AXTreeEnhancer(const AXTreeEnhancer&) = delete;
    AXTreeEnhancer& operator=(const AXTreeEnhancer&) = delete;

    /// Chromium prefixes first, then Electron ones; case-sensitive prefix match.
    static AppKind appKind(const std::optional<QString>& bundleIdentifier);
    /// The attributes switched on for a kind, in order.
    static QStringList attributesFor(AppKind kind);

    /// Switches the application's enhanced interface on (or re-arms its switch-off when it is on
    /// already) and returns the record; none for other applications and when every write was
    /// refused. A call that switched something on waits 200 ms before returning; calls that
    /// overlap it wait for it and share its record. Worker threads only.
    std::optional<EnhancementToken> enhance(std::int32_t pid, std::optional<QString> bundleIdentifier = std::nullopt);
    /// The same enhancement run on a worker, for an application just brought to the front: its
    /// tree is awake by the time the user presses the shortcut. Any thread.
    void enhanceAhead(std::int32_t pid, std::optional<QString> bundleIdentifier);
    /// Switches off the listed attributes that were off before, and forgets the application.
    void revert(std::int32_t pid, const std::optional<std::vector<EnhancedAttribute>>& attributes);

    /// Whether `pid` has an entry (enhanced, switch-off pending).
    bool isEnhanced(std::int32_t pid) const;

private:
    struct State;
    static std::optional<EnhancementToken> enhance(const std::shared_ptr<State>& state, std::int32_t pid,
                                                   std::optional<QString> bundleIdentifier);
    std::shared_ptr<State> state_;
};

} // namespace lq
