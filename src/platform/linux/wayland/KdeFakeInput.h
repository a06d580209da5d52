#pragma once
// Synthetic keys on KDE Plasma: KWin's fake input (org_kde_kwin_fake_input, version 4 for keys),
// which KWin offers only to a program whose installed desktop entry declares
// X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input. Keys are evdev codes of the seat's keymap.
// KWin keeps one keyboard state for every device: a modifier the user holds stays held for our
// key (a shortcut's Super is best released before the copy key goes out).

#include "platform/linux/wayland/WaylandKeySender.h"
#include "platform/linux/wayland/WaylandKeymap.h"

#include <QString>

#include <memory>

struct org_kde_kwin_fake_input;

namespace lq {

class WaylandClient;

class KdeFakeInput final : public WaylandKeySender {
public:
    explicit KdeFakeInput(WaylandClient& client);
    ~KdeFakeInput() override;

    Availability availability() const override;
    bool types(std::uint32_t keysym) const override;
    bool key(std::uint32_t keysym, bool down) override;

private:
    WaylandClient& client_;
    QString unavailableReason_;
    std::unique_ptr<WaylandKeymap> keymap_;
    org_kde_kwin_fake_input* input_ = nullptr; ///< dispatch thread
};

} // namespace lq
