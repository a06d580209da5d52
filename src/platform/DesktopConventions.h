#pragma once
// The desktop's own words for the keys, places and facilities the application names: how a
// shortcut's modifiers and keys are written, where the status item lives, what an application
// identifier looks like. The simulated desktop models macOS and keeps its words (the default);
// the real Linux desktop installs its own at start-up, before any window or text is made.
//
// Installed on the main thread before other threads read it; read from any thread.

#include <QString>

namespace lq {

struct DesktopConventions {
    /// The desktop is macOS: its System Settings, menu bar and Applications folder exist.
    bool isMacOS = true;
    /// Modifier names as a shortcut shows them, each with its separator, in the order Control,
    /// Option, Shift, Command ("⌃⌥⇧⌘2" on macOS, "Ctrl+Alt+Shift+Super+2" on Linux).
    QString control = QStringLiteral("⌃");
    QString option = QStringLiteral("⌥");
    QString shift = QStringLiteral("⇧");
    QString command = QStringLiteral("⌘");
    /// Editing keys by their names where the desktop spells them out instead of drawing glyphs.
    bool spellsEditingKeys = false;

    static DesktopConventions macOS();
    static DesktopConventions linuxDesktop();

    static const DesktopConventions& current();
    static void install(const DesktopConventions& conventions);
};

/// Installs conventions for as long as it lives, then restores the previous ones (tests).
class ScopedDesktopConventions {
public:
    explicit ScopedDesktopConventions(const DesktopConventions& conventions);
    ~ScopedDesktopConventions();
    ScopedDesktopConventions(const ScopedDesktopConventions&) = delete;
    ScopedDesktopConventions& operator=(const ScopedDesktopConventions&) = delete;

private:
    DesktopConventions previous_;
};

/// `mac` on macOS, `other` elsewhere: the one place a text is chosen by the desktop.
inline QString desktopText(const QString& mac, const QString& other)
{
    return DesktopConventions::current().isMacOS ? mac : other;
}

} // namespace lq
