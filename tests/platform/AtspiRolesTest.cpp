// Whether a toolkit gives an element without a label its widget's type for a name, and which
// names read as such a type's.

#include "platform/linux/atspi/AtspiRoles.h"

#include <atspi/atspi-constants.h>

#include <gtest/gtest.h>

namespace lq {
namespace {

TEST(AtspiRoles, Gtk4UpTo48NamesAnUnlabelledElementByItsType)
{
    struct Case {
        const char* toolkit;
        const char* version;
        bool byType;
    };
    const Case cases[] = {
        {"GTK", "4.8.3", true},  {"GTK", "4.6.9", true},   {"GTK", "4.10.1", false}, {"GTK", "4.12", false},
        {"gtk", "3.24.38", false}, {"GTK", "3.24", false}, {"Qt", "5.15.8", false},  {"GTK", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(namesUnlabelledElementsByType(c.toolkit, c.version), c.byType) << c.toolkit << " " << c.version;
}

TEST(AtspiRoles, ATypesNameIsOneWordWithACapitalInsideIt)
{
    for (const char* name : {"GtkMenuButton", "AdwTabBar", "EditorSourceView", "GtkStackPage", "AdwGizmo"})
        EXPECT_TRUE(looksLikeTypeName(QString::fromUtf8(name))) << name;
    for (const char* name : {"Open", "Menu", "notes.txt", "New tab (Ctrl+T)", "Close Tab", "Start or Open a Document", "GTK",
                             "~/Documents", "Émile"})
        EXPECT_FALSE(looksLikeTypeName(QString::fromUtf8(name))) << name;
}

} // namespace
} // namespace lq
