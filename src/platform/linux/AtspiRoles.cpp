/*
 * Translates AT-SPI role numbers into the accessibility interface's role and subrole names. A
 * table built on first use maps each listed role constant to a pair of C strings, and axRoleNames
 * looks a role up and turns that pair into QStrings, a missing subrole becoming an empty string.
 * The two generic text roles are decided before the table is consulted: the caller's multi-line
 * flag picks a text area or a text field for them. Any role found in neither place answers
 * "AXUnknown" with no subrole.
 */
#include "platform/linux/AtspiRoles.h"

#include <atspi/atspi-constants.h>

#include <unordered_map>

namespace lq {
namespace {

// One table entry: plain ASCII names held as static C strings, with subrole null wherever the role
// has no subrole.
struct Names {
    const char* role;
    const char* subrole;
};

// Built once, on the first call, as a function-local static and handed out by reference, so later
// lookups cost only a hash find. Many AT-SPI roles share one pair; dialog, file chooser and alert
// all become AXWindow with AXDialog. A key listed twice in the initializer keeps only its first
// entry.
const std::unordered_map<std::uint32_t, Names>& table()
{
    static const std::unordered_map<std::uint32_t, Names> roles = {
        {ATSPI_ROLE_APPLICATION, {"AXApplication", nullptr}},
        {ATSPI_ROLE_FRAME, {"AXWindow", "AXStandardWindow"}},
        {ATSPI_ROLE_WINDOW, {"AXWindow", "AXStandardWindow"}},
        {ATSPI_ROLE_DIALOG, {"AXWindow", "AXDialog"}},
        {ATSPI_ROLE_FILE_CHOOSER, {"AXWindow", "AXDialog"}},
        {ATSPI_ROLE_ALERT, {"AXWindow", "AXDialog"}},
        {ATSPI_ROLE_NOTIFICATION, {"AXWindow", "AXFloatingWindow"}},
        {ATSPI_ROLE_TOOL_TIP, {"AXWindow", "AXFloatingWindow"}},
        {ATSPI_ROLE_ENTRY, {"AXTextField", nullptr}},
        {ATSPI_ROLE_PASSWORD_TEXT, {"AXTextField", "AXSecureTextField"}},
        {ATSPI_ROLE_SPIN_BUTTON, {"AXIncrementor", nullptr}},
        {ATSPI_ROLE_TERMINAL, {"AXTextArea", nullptr}},
        {ATSPI_ROLE_DOCUMENT_TEXT, {"AXTextArea", nullptr}},
        {ATSPI_ROLE_DOCUMENT_FRAME, {"AXTextArea", nullptr}},
        {ATSPI_ROLE_DOCUMENT_WEB, {"AXWebArea", nullptr}},
        {ATSPI_ROLE_DOCUMENT_EMAIL, {"AXWebArea", nullptr}},
        {ATSPI_ROLE_LABEL, {"AXStaticText", nullptr}},
        {ATSPI_ROLE_STATIC, {"AXStaticText", nullptr}},
        {ATSPI_ROLE_CAPTION, {"AXStaticText", nullptr}},
        {ATSPI_ROLE_ACCELERATOR_LABEL, {"AXStaticText", nullptr}},
        {ATSPI_ROLE_HEADING, {"AXHeading", nullptr}},
        {ATSPI_ROLE_PARAGRAPH, {"AXGroup", nullptr}},
        {ATSPI_ROLE_SECTION, {"AXGroup", nullptr}},
        {ATSPI_ROLE_BLOCK_QUOTE, {"AXGroup", nullptr}},
        {ATSPI_ROLE_ARTICLE, {"AXGroup", "AXDocumentArticle"}},
        {ATSPI_ROLE_FORM, {"AXGroup", nullptr}},
        {ATSPI_ROLE_PANEL, {"AXGroup", nullptr}},
        {ATSPI_ROLE_FILLER, {"AXGroup", nullptr}},
        {ATSPI_ROLE_GROUPING, {"AXGroup", nullptr}},
        {ATSPI_ROLE_INTERNAL_FRAME, {"AXGroup", nullptr}},
        {ATSPI_ROLE_LAYERED_PANE, {"AXGroup", nullptr}},
        {ATSPI_ROLE_ROOT_PANE, {"AXGroup", nullptr}},
        {ATSPI_ROLE_GLASS_PANE, {"AXGroup", nullptr}},
        {ATSPI_ROLE_OPTION_PANE, {"AXGroup", nullptr}},
        {ATSPI_ROLE_VIEWPORT, {"AXGroup", nullptr}},
        {ATSPI_ROLE_EMBEDDED, {"AXGroup", nullptr}},
        {ATSPI_ROLE_LANDMARK, {"AXGroup", "AXLandmarkMain"}},
        {ATSPI_ROLE_SCROLL_PANE, {"AXScrollArea", nullptr}},
        {ATSPI_ROLE_SCROLL_BAR, {"AXScrollBar", nullptr}},
        {ATSPI_ROLE_SPLIT_PANE, {"AXSplitGroup", nullptr}},
        {ATSPI_ROLE_SEPARATOR, {"AXSplitter", nullptr}},
        {ATSPI_ROLE_PUSH_BUTTON, {"AXButton", nullptr}},
        {ATSPI_ROLE_TOGGLE_BUTTON, {"AXCheckBox", "AXToggle"}},
        {ATSPI_ROLE_CHECK_BOX, {"AXCheckBox", nullptr}},
        {ATSPI_ROLE_RADIO_BUTTON, {"AXRadioButton", nullptr}},
        {ATSPI_ROLE_COMBO_BOX, {"AXComboBox", nullptr}},
        {ATSPI_ROLE_MENU_BAR, {"AXMenuBar", nullptr}},
        {ATSPI_ROLE_MENU, {"AXMenu", nullptr}},
        {ATSPI_ROLE_POPUP_MENU, {"AXMenu", nullptr}},
        {ATSPI_ROLE_MENU_ITEM, {"AXMenuItem", nullptr}},
        {ATSPI_ROLE_CHECK_MENU_ITEM, {"AXMenuItem", nullptr}},
        {ATSPI_ROLE_RADIO_MENU_ITEM, {"AXMenuItem", nullptr}},
        {ATSPI_ROLE_TEAROFF_MENU_ITEM, {"AXMenuItem", nullptr}},
        {ATSPI_ROLE_TOOL_BAR, {"AXToolbar", nullptr}},
        {ATSPI_ROLE_STATUS_BAR, {"AXGroup", nullptr}},
        {ATSPI_ROLE_PAGE_TAB_LIST, {"AXTabGroup", nullptr}},
        {ATSPI_ROLE_PAGE_TAB, {"AXRadioButton", "AXTabButton"}},
        {ATSPI_ROLE_LINK, {"AXLink", nullptr}},
        {ATSPI_ROLE_IMAGE, {"AXImage", nullptr}},
        {ATSPI_ROLE_ICON, {"AXImage", nullptr}},
        {ATSPI_ROLE_CANVAS, {"AXImage", nullptr}},
        {ATSPI_ROLE_LIST, {"AXList", nullptr}},
        {ATSPI_ROLE_LIST_BOX, {"AXList", nullptr}},
        {ATSPI_ROLE_LIST_ITEM, {"AXGroup", nullptr}},
        {ATSPI_ROLE_TABLE, {"AXTable", nullptr}},
        {ATSPI_ROLE_TREE_TABLE, {"AXOutline", nullptr}},
        {ATSPI_ROLE_TREE, {"AXOutline", nullptr}},
        {ATSPI_ROLE_TABLE_ROW, {"AXRow", nullptr}},
        {ATSPI_ROLE_TREE_ITEM, {"AXRow", "AXOutlineRow"}},
        {ATSPI_ROLE_TABLE_CELL, {"AXCell", nullptr}},
        {ATSPI_ROLE_TABLE_COLUMN_HEADER, {"AXCell", nullptr}},
        {ATSPI_ROLE_TABLE_ROW_HEADER, {"AXCell", nullptr}},
        {ATSPI_ROLE_SLIDER, {"AXSlider", nullptr}},
        {ATSPI_ROLE_PROGRESS_BAR, {"AXProgressIndicator", nullptr}},
        {ATSPI_ROLE_LEVEL_BAR, {"AXLevelIndicator", nullptr}},
        {ATSPI_ROLE_COLOR_CHOOSER, {"AXColorWell", nullptr}},
        {ATSPI_ROLE_DATE_EDITOR, {"AXDateField", nullptr}},
        {ATSPI_ROLE_MATH, {"AXGroup", nullptr}},
    };
    return roles;
}

// A null pointer gives a null QString, so an entry without a subrole reads back as empty; Latin-1
// suffices for these ASCII names.
QString orEmpty(const char* s) { return s ? QString::fromLatin1(s) : QString(); }

} // namespace

// The role arrives as a plain integer and is compared with the libatspi enum constants, so values
// outside the enum simply miss the table.
AXRoleNames axRoleNames(std::uint32_t atspiRole, bool multiLine)
{
    // The generic text roles carry no line count of their own: the element's multi-line state says.
    if (atspiRole == ATSPI_ROLE_TEXT || atspiRole == ATSPI_ROLE_EDITBAR) {
        // For example, ATSPI_ROLE_TEXT with multiLine true answers {"AXTextArea", ""}, and with
        // false {"AXTextField", ""}. Because this check comes first, a table entry for either role
        // would never be reached.
        return {multiLine ? QStringLiteral("AXTextArea") : QStringLiteral("AXTextField"), {}};
    }
    const auto& roles = table();
    // For example, ATSPI_ROLE_TREE_ITEM answers {"AXRow", "AXOutlineRow"}, while ATSPI_ROLE_LABEL
    // answers {"AXStaticText", ""}.
    if (auto it = roles.find(atspiRole); it != roles.end()) return {orEmpty(it->second.role), orEmpty(it->second.subrole)};
    // Every role not listed still gets a role name, so callers never receive an empty role.
    return {QStringLiteral("AXUnknown"), {}};
}

} // namespace lq
