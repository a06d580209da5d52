#pragma once
// The accessibility roles ("AXTextArea", "AXButton", ...) and subroles of AT-SPI elements.

#include <QString>

#include <cstdint>
#include <string_view>

namespace lq {

struct AXRoleNames {
    QString role;
    QString subrole; ///< empty when the role has none
};

/// The role names for an AT-SPI role (an AtspiRole value). `multiLine` tells a text area from a
/// single-line field for the generic text roles.
AXRoleNames axRoleNames(std::uint32_t atspiRole, bool multiLine);

/// Whether an AT-SPI role is a document's (a web page, an editor's text).
bool isDocumentRole(std::uint32_t atspiRole);

/// Whether an AT-SPI role is the document of an application other than a browser: an office's
/// text, sheet or slides, a mail. No web page lies inside one.
bool isApplicationDocument(std::uint32_t atspiRole);

/// Whether the selection an element of this role reports through its Text interface can be taken.
/// A terminal's cannot: VTE counts its selection's rows from its scrollback while its text starts
/// at the screen's first row, so the range it gives is rows away from the highlight (or empty).
/// A terminal's selection is what it puts on PRIMARY, which every X11 terminal does.
bool reportsTextSelection(std::uint32_t atspiRole);

/// Whether an element is not drawn at all: it lacks the visible state (a hidden widget), which
/// an element scrolled out of view keeps. An application, which has no such state, never is.
bool notDrawn(std::uint32_t atspiRole, bool visible);

/// Whether a toolkit (the Application interface's `ToolkitName` and `Version`) names an element
/// that has no label by its widget's type ("GtkMenuButton", "AdwTabBar"): GTK 4 up to 4.8 does.
bool namesUnlabelledElementsByType(std::string_view toolkit, std::string_view version);
/// Whether a toolkit marks only its windows as showing (GTK 4): below them an element that is
/// visible may still lie on a page behind another or in a closed bar, which its size of nothing
/// tells.
bool marksOnlyWindowsShowing(std::string_view toolkit, std::string_view version);
/// Whether a name reads as a type's identifier: one word of letters and digits with a capital
/// inside it ("EditorSourceView"), which no label of a GTK 4 widget is.
bool looksLikeTypeName(const QString& name);

/// Whether an element of this role may hold more children than can be asked for at once: tables,
/// trees and lists that make their children as they are asked for (a spreadsheet's sheet reports
/// 2^31 cells, and asking for all of them keeps the application busy for minutes).
bool mayHoldCountlessChildren(std::uint32_t atspiRole);
/// Above this many children such an element's children are read one by one, the first ones only.
constexpr std::int32_t kChildrenAskedAtOnce = 10000;

} // namespace lq
