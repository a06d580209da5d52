#include "platform/linux/atspi/AtspiRoles.h"

#include "platform/AccessibilityNames.h"
#include "platform/DocumentSubrole.h"

#include <atspi/atspi-constants.h>

#include <unordered_map>

namespace lq {
namespace {

const std::unordered_map<std::uint32_t, AXRoleNames>& table()
{
    static const std::unordered_map<std::uint32_t, AXRoleNames> roles = {
        {ATSPI_ROLE_APPLICATION, {AXRole::application, {}}},
        {ATSPI_ROLE_FRAME, {AXRole::window, AXSubrole::standardWindow}},
        {ATSPI_ROLE_WINDOW, {AXRole::window, AXSubrole::standardWindow}},
        {ATSPI_ROLE_DIALOG, {AXRole::window, AXSubrole::dialog}},
        {ATSPI_ROLE_FILE_CHOOSER, {AXRole::window, AXSubrole::dialog}},
        {ATSPI_ROLE_ALERT, {AXRole::window, AXSubrole::dialog}},
        {ATSPI_ROLE_NOTIFICATION, {AXRole::window, AXSubrole::floatingWindow}},
        {ATSPI_ROLE_TOOL_TIP, {AXRole::window, AXSubrole::floatingWindow}},
        {ATSPI_ROLE_ENTRY, {AXRole::textField, {}}},
        {ATSPI_ROLE_PASSWORD_TEXT, {AXRole::textField, AXSubrole::secureTextField}},
        {ATSPI_ROLE_SPIN_BUTTON, {AXRole::incrementor, {}}},
        {ATSPI_ROLE_TERMINAL, {AXRole::textArea, AXSubrole::terminal}},
        {ATSPI_ROLE_DOCUMENT_TEXT, {AXRole::textArea, AXSubrole::document}},
        {ATSPI_ROLE_DOCUMENT_FRAME, {AXRole::textArea, AXSubrole::document}},
        {ATSPI_ROLE_DOCUMENT_SPREADSHEET, {AXRole::group, AXSubrole::document}},
        {ATSPI_ROLE_DOCUMENT_PRESENTATION, {AXRole::group, AXSubrole::document}},
        {ATSPI_ROLE_DOCUMENT_WEB, {AXRole::webArea, {}}},
        {ATSPI_ROLE_DOCUMENT_EMAIL, {AXRole::webArea, {}}},
        {ATSPI_ROLE_LABEL, {AXRole::staticText, {}}},
        {ATSPI_ROLE_STATIC, {AXRole::staticText, {}}},
        {ATSPI_ROLE_CAPTION, {AXRole::staticText, {}}},
        {ATSPI_ROLE_ACCELERATOR_LABEL, {AXRole::staticText, {}}},
        {ATSPI_ROLE_HEADING, {AXRole::heading, {}}},
        {ATSPI_ROLE_PARAGRAPH, {AXRole::group, {}}},
        {ATSPI_ROLE_SECTION, {AXRole::group, {}}},
        {ATSPI_ROLE_BLOCK_QUOTE, {AXRole::group, {}}},
        {ATSPI_ROLE_ARTICLE, {AXRole::group, AXSubrole::documentArticle}},
        {ATSPI_ROLE_FORM, {AXRole::group, {}}},
        {ATSPI_ROLE_PANEL, {AXRole::group, {}}},
        {ATSPI_ROLE_FILLER, {AXRole::group, {}}},
        {ATSPI_ROLE_GROUPING, {AXRole::group, {}}},
        {ATSPI_ROLE_INTERNAL_FRAME, {AXRole::group, {}}},
        {ATSPI_ROLE_LAYERED_PANE, {AXRole::group, {}}},
        {ATSPI_ROLE_ROOT_PANE, {AXRole::group, {}}},
        {ATSPI_ROLE_GLASS_PANE, {AXRole::group, {}}},
        {ATSPI_ROLE_OPTION_PANE, {AXRole::group, {}}},
        {ATSPI_ROLE_VIEWPORT, {AXRole::group, {}}},
        {ATSPI_ROLE_EMBEDDED, {AXRole::group, {}}},
        {ATSPI_ROLE_LANDMARK, {AXRole::group, AXSubrole::landmarkMain}},
        {ATSPI_ROLE_SCROLL_PANE, {AXRole::scrollArea, {}}},
        {ATSPI_ROLE_SCROLL_BAR, {AXRole::scrollBar, {}}},
        {ATSPI_ROLE_SPLIT_PANE, {AXRole::splitGroup, {}}},
        {ATSPI_ROLE_SEPARATOR, {AXRole::splitter, {}}},
        {ATSPI_ROLE_PUSH_BUTTON, {AXRole::button, {}}},
        {ATSPI_ROLE_TOGGLE_BUTTON, {AXRole::checkBox, AXSubrole::toggle}},
        {ATSPI_ROLE_CHECK_BOX, {AXRole::checkBox, {}}},
        {ATSPI_ROLE_RADIO_BUTTON, {AXRole::radioButton, {}}},
        {ATSPI_ROLE_COMBO_BOX, {AXRole::comboBox, {}}},
        {ATSPI_ROLE_MENU_BAR, {AXRole::menuBar, {}}},
        {ATSPI_ROLE_MENU, {AXRole::menu, {}}},
        {ATSPI_ROLE_POPUP_MENU, {AXRole::menu, {}}},
        {ATSPI_ROLE_MENU_ITEM, {AXRole::menuItem, {}}},
        {ATSPI_ROLE_CHECK_MENU_ITEM, {AXRole::menuItem, {}}},
        {ATSPI_ROLE_RADIO_MENU_ITEM, {AXRole::menuItem, {}}},
        {ATSPI_ROLE_TEAROFF_MENU_ITEM, {AXRole::menuItem, {}}},
        {ATSPI_ROLE_TOOL_BAR, {AXRole::toolbar, {}}},
        {ATSPI_ROLE_STATUS_BAR, {AXRole::group, {}}},
        {ATSPI_ROLE_PAGE_TAB_LIST, {AXRole::tabGroup, {}}},
        {ATSPI_ROLE_PAGE_TAB, {AXRole::radioButton, AXSubrole::tabButton}},
        {ATSPI_ROLE_LINK, {AXRole::link, {}}},
        {ATSPI_ROLE_IMAGE, {AXRole::image, {}}},
        {ATSPI_ROLE_ICON, {AXRole::image, {}}},
        {ATSPI_ROLE_CANVAS, {AXRole::image, {}}},
        {ATSPI_ROLE_LIST, {AXRole::list, {}}},
        {ATSPI_ROLE_LIST_BOX, {AXRole::list, {}}},
        {ATSPI_ROLE_LIST_ITEM, {AXRole::group, {}}},
        {ATSPI_ROLE_TABLE, {AXRole::table, {}}},
        {ATSPI_ROLE_TREE_TABLE, {AXRole::outline, {}}},
        {ATSPI_ROLE_TREE, {AXRole::outline, {}}},
        {ATSPI_ROLE_TABLE_ROW, {AXRole::row, {}}},
        {ATSPI_ROLE_TREE_ITEM, {AXRole::row, AXSubrole::outlineRow}},
        {ATSPI_ROLE_TABLE_CELL, {AXRole::cell, {}}},
        {ATSPI_ROLE_TABLE_COLUMN_HEADER, {AXRole::cell, {}}},
        {ATSPI_ROLE_TABLE_ROW_HEADER, {AXRole::cell, {}}},
        {ATSPI_ROLE_SLIDER, {AXRole::slider, {}}},
        {ATSPI_ROLE_PROGRESS_BAR, {AXRole::progressIndicator, {}}},
        {ATSPI_ROLE_LEVEL_BAR, {AXRole::levelIndicator, {}}},
        {ATSPI_ROLE_COLOR_CHOOSER, {AXRole::colorWell, {}}},
        {ATSPI_ROLE_DATE_EDITOR, {AXRole::dateField, {}}},
        {ATSPI_ROLE_MATH, {AXRole::group, {}}},
    };
    return roles;
}

} // namespace

AXRoleNames axRoleNames(std::uint32_t atspiRole, bool multiLine)
{
    // The generic text roles carry no line count of their own: the element's multi-line state says.
    if (atspiRole == ATSPI_ROLE_TEXT || atspiRole == ATSPI_ROLE_EDITBAR) {
        return {multiLine ? AXRole::textArea : AXRole::textField, {}};
    }
    const auto& roles = table();
    if (auto it = roles.find(atspiRole); it != roles.end()) return it->second;
    return {AXRole::unknown, {}};
}

bool isDocumentRole(std::uint32_t atspiRole)
{
    return atspiRole == ATSPI_ROLE_DOCUMENT_WEB || atspiRole == ATSPI_ROLE_DOCUMENT_FRAME
        || atspiRole == ATSPI_ROLE_DOCUMENT_TEXT || atspiRole == ATSPI_ROLE_DOCUMENT_EMAIL;
}

bool isApplicationDocument(std::uint32_t atspiRole)
{
    return atspiRole == ATSPI_ROLE_DOCUMENT_TEXT || atspiRole == ATSPI_ROLE_DOCUMENT_SPREADSHEET
        || atspiRole == ATSPI_ROLE_DOCUMENT_PRESENTATION || atspiRole == ATSPI_ROLE_DOCUMENT_EMAIL;
}

bool reportsTextSelection(std::uint32_t atspiRole)
{
    return atspiRole != ATSPI_ROLE_TERMINAL;
}

bool notDrawn(std::uint32_t atspiRole, bool visible)
{
    return !visible && atspiRole != ATSPI_ROLE_APPLICATION;
}

bool marksOnlyWindowsShowing(std::string_view toolkit, std::string_view version)
{
    return toolkit == "GTK" && version.starts_with("4.");
}

bool namesUnlabelledElementsByType(std::string_view toolkit, std::string_view version)
{
    if (!marksOnlyWindowsShowing(toolkit, version)) return false;
    // 4.10 names such an element by its role instead.
    int minor = 0;
    for (const char c : version.substr(2)) {
        if (c < '0' || c > '9') break;
        minor = minor * 10 + (c - '0');
    }
    return minor <= 8;
}

bool looksLikeTypeName(const QString& name)
{
    if (name.size() < 4 || !name.front().isUpper()) return false;
    bool innerCapital = false;
    for (qsizetype i = 1; i < name.size(); ++i) {
        const QChar c = name[i];
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80)) return false;
        innerCapital = innerCapital || c.isUpper();
    }
    return innerCapital;
}

bool mayHoldCountlessChildren(std::uint32_t atspiRole)
{
    return atspiRole == ATSPI_ROLE_TABLE || atspiRole == ATSPI_ROLE_TREE_TABLE || atspiRole == ATSPI_ROLE_TREE
        || atspiRole == ATSPI_ROLE_LIST || atspiRole == ATSPI_ROLE_LIST_BOX;
}

} // namespace lq
