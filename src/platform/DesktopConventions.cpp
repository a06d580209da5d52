/*
 * Keeps one process-wide DesktopConventions value. current reads it, install overwrites it by
 * copy, and ScopedDesktopConventions saves it, replaces it and restores it.
 */
#include "platform/DesktopConventions.h"

namespace lq {

namespace {

DesktopConventions& installed()
{
    // A function-local static, built on first use with the macOS defaults, so current before any
    // install answers macOS.
    static DesktopConventions conventions;
    return conventions;
}

} // namespace

DesktopConventions DesktopConventions::macOS() { return DesktopConventions{}; }

DesktopConventions DesktopConventions::linuxDesktop()
{
    // The names desktop environments print on their own shortcut lists (GNOME, KDE, Xfce).
    DesktopConventions c;
    c.isMacOS = false;
    c.control = QStringLiteral("Ctrl+");
    c.option = QStringLiteral("Alt+");
    c.shift = QStringLiteral("Shift+");
    c.command = QStringLiteral("Super+");
    c.spellsEditingKeys = true;
    return c;
}

const DesktopConventions& DesktopConventions::current() { return installed(); }

void DesktopConventions::install(const DesktopConventions& conventions) { installed() = conventions; }

// The previous value is copied before install overwrites it. Nested scopes restore in reverse
// order, each putting back what it found.
ScopedDesktopConventions::ScopedDesktopConventions(const DesktopConventions& conventions)
    : previous_(DesktopConventions::current())
{
    DesktopConventions::install(conventions);
}

ScopedDesktopConventions::~ScopedDesktopConventions() { DesktopConventions::install(previous_); }

} // namespace lq
