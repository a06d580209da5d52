#pragma once
// The simulated window server's list: one entry per window of the desktop, front to back, as
// the real server stores it (numbers, a bounds dictionary of doubles, names only where Screen
// Recording allows), with per-window overrides and raw entries for malformed data.

#include "platform/WindowList.h"

namespace lq {

class SimDesktop;
struct SimWindowRecord;

class SimWindowList final : public WindowList {
public:
    explicit SimWindowList(SimDesktop& desktop);

    std::optional<QVariantList> copyWindowInfo(std::uint32_t options, std::uint32_t relativeToWindow = 0) const override;

private:
    QVariant entryLocked(const SimWindowRecord& window, bool namesVisible) const;

    SimDesktop& desktop_;
};

} // namespace lq
