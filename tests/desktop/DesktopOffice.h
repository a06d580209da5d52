#pragma once
// LibreOffice on the test desktop as users run it: documents written by the test, opened with
// `libreoffice <files>` under the session's fresh home, nothing switched on for accessibility.
// Used by the desktop tests: no test framework. Main thread only.

#include "DesktopUserSession.h"

#include <QProcess>
#include <QRect>
#include <QString>

#include <optional>

namespace lq::desktoptest {

/// The article of DesktopBrowsers.h as a Writer document: a heading, paragraphs, the sentence on a
/// background of the marking colour inside the third paragraph, many more paragraphs after it.
struct WriterArticle {
    /// The paragraph that holds the sentence, whole.
    static QString sentenceParagraph();
    /// Writes the document (flat OpenDocument text) into `folder`; its path, empty on failure.
    static QString write(const QString& folder);
};

/// A small spreadsheet: a header row, four rivers, then numbered rows; the cells A2:C3 (the
/// selection a test makes) on a background of the marking colour.
struct SheetRivers {
    /// The marked cells as rows by line and cells by tab.
    static QString markedCells();
    /// The header row, as the sheet's text holds it.
    static QString headerRow();
    static QString write(const QString& folder);
};

/// A presentation of two slides: the first a title ("Herons") and a text box whose last paragraph
/// starts with the article's sentence on the marking colour (on one line); the second slide's text
/// is never on the screen with it.
struct SlideNotes {
    static QString title();
    /// The paragraph before the sentence's.
    static QString paragraphBefore();
    static QString sentenceParagraph();
    static QString secondSlideText();
    static QString write(const QString& folder);
};

/// Starts `libreoffice <files>` in the session, as a file manager opening several documents does:
/// one office, a window for each. The first start makes the profile: new but for the
/// tip-of-the-day dialog being off (a new user closes it once; a test cannot wait on a dialog it
/// does not look for).
QProcess& startLibreOffice(UserSession& session, const QStringList& files);

/// Whether the office shows a window for each of `files` within `seconds`.
bool officeWindowsOpen(const QStringList& files, double seconds);

/// Brings the office's window showing `file` to the front, as a click on it in the task bar does;
/// whether it is in front, and stays so, within `seconds`.
bool bringForward(const QString& file, double seconds);

/// Selects the text shown on the marking colour (one line) with the pointer as a hand does in
/// LibreOffice: a double click into it first (a slide's text box takes the text cursor so, where
/// a single click selects the box and a drag would move it), then a press at its left end and a drag in small steps to its right end (LibreOffice follows the pointer's
/// motion, not where the button is let go). The text is looked for again on each try: the office
/// may still move it (a bar of news over the document). Where it is, once the primary selection
/// holds `expected`.
std::optional<QRect> officeDragSelect(const QString& expected, double seconds);

/// Where the block of cells on the marking colour shows (grid lines between its rows aside), once
/// it shows in one place twice in a row.
std::optional<QRect> markedCellsOnScreen(double seconds);

/// Types `keys` (xdotool key names, one after another) into the window in front.
void typeKeys(const QStringList& keys);

} // namespace lq::desktoptest
