#pragma once
// Shortcuts a desktop keeps and runs itself (GNOME's custom keyboard shortcuts): each runs this
// program's `--trigger <action>` command, which hands the action to the running program. Written
// when set, rewritten when the user changes a shortcut, taken back when the program quits.

#include <QString>

#include <cstdint>
#include <vector>

namespace lq {

class DesktopShortcuts {
public:
    struct Binding {
        /// The `--trigger` action: "explain", "transcribe", "ask" or "cancel".
        QString action;
        /// What the desktop's settings list it as.
        QString label;
        /// The keys, as the keyboard events name them (a virtual key code and event flags).
        std::uint16_t keyCode = 0;
        std::uint64_t flags = 0;
        friend bool operator==(const Binding&, const Binding&) = default;
    };
    /// A binding whose keys the desktop already gives to something of its own or another's.
    struct Conflict {
        QString action;
        /// Who has the keys, in the desktop's words ("Switch to application 2").
        QString holder;
        friend bool operator==(const Conflict&, const Conflict&) = default;
    };

    virtual ~DesktopShortcuts() = default;
    /// Makes `bindings` the desktop's shortcuts of ours, and only them. Returns at once.
    virtual void bind(std::vector<Binding> bindings) = 0;
    /// Takes every shortcut of ours back; returns once done (at quit).
    virtual void unbindAll() = 0;
    /// The conflicts of the bindings last written, as found then.
    virtual std::vector<Conflict> conflicts() const = 0;
    /// Where the user finds them in the desktop's settings.
    virtual QString settingsPlace() const = 0;
};

} // namespace lq
