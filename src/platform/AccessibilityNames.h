#pragma once
// The names of the accessibility interface (see Accessibility.h): attributes, parameterised
// attributes, roles, subroles and orientation values, one constant each, so that capture, context,
// the simulated desktop and the AT-SPI mapping name the same thing and a typo does not compile.
//
// Constants only; usable from any thread. A QStringLiteral points at static data, so a copy or a
// comparison costs what the literal would.

#include <QString>

namespace lq {

/// Attribute names an element answers to (read through `attribute`, written through `setAttribute`).
namespace AXAttribute {
inline const QString role = QStringLiteral("AXRole");
inline const QString subrole = QStringLiteral("AXSubrole");
inline const QString roleDescription = QStringLiteral("AXRoleDescription");
inline const QString title = QStringLiteral("AXTitle");
inline const QString description = QStringLiteral("AXDescription");
inline const QString help = QStringLiteral("AXHelp");
inline const QString value = QStringLiteral("AXValue");
inline const QString placeholderValue = QStringLiteral("AXPlaceholderValue");
inline const QString parent = QStringLiteral("AXParent");
inline const QString children = QStringLiteral("AXChildren");
inline const QString window = QStringLiteral("AXWindow");
inline const QString topLevelUIElement = QStringLiteral("AXTopLevelUIElement");
inline const QString windows = QStringLiteral("AXWindows");
inline const QString mainWindow = QStringLiteral("AXMainWindow");
inline const QString focusedWindow = QStringLiteral("AXFocusedWindow");
inline const QString focusedApplication = QStringLiteral("AXFocusedApplication");
inline const QString focusedUIElement = QStringLiteral("AXFocusedUIElement");
inline const QString focused = QStringLiteral("AXFocused");
inline const QString enabled = QStringLiteral("AXEnabled");
inline const QString hidden = QStringLiteral("AXHidden");
inline const QString minimized = QStringLiteral("AXMinimized");
inline const QString menuBar = QStringLiteral("AXMenuBar");
inline const QString menuItemCmdChar = QStringLiteral("AXMenuItemCmdChar");
inline const QString menuItemCmdModifiers = QStringLiteral("AXMenuItemCmdModifiers");
inline const QString position = QStringLiteral("AXPosition");
inline const QString size = QStringLiteral("AXSize");
inline const QString frame = QStringLiteral("AXFrame");
inline const QString orientation = QStringLiteral("AXOrientation");
inline const QString verticalScrollBar = QStringLiteral("AXVerticalScrollBar");
inline const QString url = QStringLiteral("AXURL");
inline const QString document = QStringLiteral("AXDocument");
/// A window's web page, where the page is an element of its own that names itself and holds its
/// address (browsers over AT-SPI); windows elsewhere do not know the attribute.
inline const QString webDocument = QStringLiteral("AXWebDocument");
/// Of such a page or an element in it, the text of the document the user reads where the page is a
/// viewer around it (a PDF's pages beside the viewer's toolbar); no value where the page is the document.
inline const QString documentContent = QStringLiteral("AXDocumentContent");
inline const QString selectedText = QStringLiteral("AXSelectedText");
inline const QString selectedTextRange = QStringLiteral("AXSelectedTextRange");
inline const QString selectedTextMarkerRange = QStringLiteral("AXSelectedTextMarkerRange");
inline const QString numberOfCharacters = QStringLiteral("AXNumberOfCharacters");
inline const QString visibleCharacterRange = QStringLiteral("AXVisibleCharacterRange");
inline const QString enhancedUserInterface = QStringLiteral("AXEnhancedUserInterface");
inline const QString manualAccessibility = QStringLiteral("AXManualAccessibility");
} // namespace AXAttribute

/// Parameterised attribute names (read through `parameterizedAttribute` with a range).
namespace AXParameterizedAttribute {
inline const QString stringForRange = QStringLiteral("AXStringForRange");
inline const QString attributedStringForRange = QStringLiteral("AXAttributedStringForRange");
inline const QString boundsForRange = QStringLiteral("AXBoundsForRange");
inline const QString stringForTextMarkerRange = QStringLiteral("AXStringForTextMarkerRange");
inline const QString attributedStringForTextMarkerRange = QStringLiteral("AXAttributedStringForTextMarkerRange");
} // namespace AXParameterizedAttribute

/// Values of `AXAttribute::role`.
namespace AXRole {
inline const QString systemWide = QStringLiteral("AXSystemWide");
inline const QString application = QStringLiteral("AXApplication");
inline const QString window = QStringLiteral("AXWindow");
inline const QString unknown = QStringLiteral("AXUnknown");
inline const QString group = QStringLiteral("AXGroup");
inline const QString heading = QStringLiteral("AXHeading");
inline const QString staticText = QStringLiteral("AXStaticText");
inline const QString textField = QStringLiteral("AXTextField");
inline const QString textArea = QStringLiteral("AXTextArea");
inline const QString webArea = QStringLiteral("AXWebArea");
inline const QString scrollArea = QStringLiteral("AXScrollArea");
inline const QString scrollBar = QStringLiteral("AXScrollBar");
inline const QString splitGroup = QStringLiteral("AXSplitGroup");
inline const QString splitter = QStringLiteral("AXSplitter");
inline const QString toolbar = QStringLiteral("AXToolbar");
inline const QString tabGroup = QStringLiteral("AXTabGroup");
inline const QString link = QStringLiteral("AXLink");
inline const QString image = QStringLiteral("AXImage");
inline const QString list = QStringLiteral("AXList");
inline const QString table = QStringLiteral("AXTable");
inline const QString outline = QStringLiteral("AXOutline");
inline const QString row = QStringLiteral("AXRow");
inline const QString cell = QStringLiteral("AXCell");
inline const QString button = QStringLiteral("AXButton");
inline const QString checkBox = QStringLiteral("AXCheckBox");
inline const QString radioButton = QStringLiteral("AXRadioButton");
inline const QString popUpButton = QStringLiteral("AXPopUpButton");
inline const QString comboBox = QStringLiteral("AXComboBox");
inline const QString incrementor = QStringLiteral("AXIncrementor");
inline const QString slider = QStringLiteral("AXSlider");
inline const QString progressIndicator = QStringLiteral("AXProgressIndicator");
inline const QString levelIndicator = QStringLiteral("AXLevelIndicator");
inline const QString colorWell = QStringLiteral("AXColorWell");
inline const QString dateField = QStringLiteral("AXDateField");
inline const QString menuBar = QStringLiteral("AXMenuBar");
inline const QString menuBarItem = QStringLiteral("AXMenuBarItem");
inline const QString menu = QStringLiteral("AXMenu");
inline const QString menuItem = QStringLiteral("AXMenuItem");
} // namespace AXRole

/// Values of `AXAttribute::subrole`.
namespace AXSubrole {
inline const QString standardWindow = QStringLiteral("AXStandardWindow");
inline const QString dialog = QStringLiteral("AXDialog");
inline const QString floatingWindow = QStringLiteral("AXFloatingWindow");
inline const QString secureTextField = QStringLiteral("AXSecureTextField");
inline const QString documentArticle = QStringLiteral("AXDocumentArticle");
inline const QString landmarkMain = QStringLiteral("AXLandmarkMain");
inline const QString toggle = QStringLiteral("AXToggle");
inline const QString tabButton = QStringLiteral("AXTabButton");
inline const QString outlineRow = QStringLiteral("AXOutlineRow");
/// A text area that is a terminal (a shell's screen), wherever it lives: an emulator, an editor's
/// or a file manager's panel. The copy key there interrupts the running program.
inline const QString terminal = QStringLiteral("AXTerminal");
} // namespace AXSubrole

/// Values of `AXAttribute::orientation`.
namespace AXOrientation {
inline const QString verticalOrientation = QStringLiteral("AXVerticalOrientation");
} // namespace AXOrientation

} // namespace lq
