#pragma once
// LibreOffice on the test desktop as users run it: documents written by the test, opened with
// `libreoffice --writer <file>` (or --calc, --impress) under the session's fresh home, nothing
// switched on for accessibility. Used by the desktop tests: no test framework. Main thread only.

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

/// Starts `libreoffice --<module> <file>` in the session, as a menu entry does. The first start
/// makes the profile: new but for the tip-of-the-day dialog being off (a new user closes it once;
/// a test cannot wait on a dialog it does not look for). Later starts hand their file to the
/// running office, as they do for users.
QProcess& startLibreOffice(UserSession& session, const QString& module, const QString& file);

/// Selects the text shown on the marking colour (one line) with the pointer as a hand does in
/// LibreOffice: a click into it first (a text box takes the text cursor so), then a press at
/// its left end and a drag in small steps to its right end (LibreOffice follows the pointer's
/// motion, not where the button is let go). The text is looked for again on each try: the office
/// may still move it (a bar of news over the document). Where it is, once the primary selection
/// holds `expected`.
std::optional<QRect> officeDragSelect(const QString& expected, double seconds);

} // namespace lq::desktoptest
