#pragma once
// The window list of a Wayland session, from the compositor's toplevel windows
// (WaylandWindowSource): each window's number, title, layer 0, opacity 1, and where the
// compositor tells them its process (with the executable's name) and bounds, and the application
// its app_id names where a namer is given. The active window comes first. Without a source the list is none, and availability() says why.

#include "platform/WindowList.h"
#include "platform/linux/common/DesktopEntryIndex.h"
#include "platform/linux/wayland/WaylandWindowSource.h"

namespace lq {

class WaylandWindowList final : public WindowList {
public:
    /// `source` may be null: this desktop lists no windows, for `reason`.
    WaylandWindowList(const WaylandWindowSource* source, QString reason = {}, WindowApplicationNamer nameApplication = {});

    std::optional<QVariantList> copyWindowInfo(std::uint32_t options, std::uint32_t relativeToWindow = 0) const override;
    Availability availability() const override;

private:
    const WaylandWindowSource* source_;
    QString reason_;
    WindowApplicationNamer nameApplication_;
};

} // namespace lq
