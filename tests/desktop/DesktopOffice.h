#pragma once
// LibreOffice on the test desktop as users run it: a document written by the test, opened with
// `libreoffice --writer <file>` (or --calc, --impress) under the session's fresh home, nothing
// switched on for accessibility. Used by the desktop tests and the desktop benchmarks: no test
// framework. Main thread only.

#include "DesktopUserSession.h"

#include <QProcess>
#include <QString>

namespace lq::desktoptest {

/// The article of DesktopBrowsers.h as a Writer document: a heading, paragraphs, the sentence on a
/// background of the marking colour inside the third paragraph, many more paragraphs after it.
struct WriterArticle {
    /// The document's file name without its folder; LibreOffice names its document after it.
    static QString fileName();
    /// The paragraph that holds the sentence, whole.
    static QString sentenceParagraph();
    /// Writes the document (flat OpenDocument text) into `folder`; its path, empty on failure.
    static QString write(const QString& folder);
};

/// Starts `libreoffice --<module> <file>` in the session, as a menu entry does, on a profile that
/// is new but for the tip-of-the-day dialog being off (a new user closes it once; the test cannot
/// wait on a dialog it does not look for).
QProcess& startLibreOffice(UserSession& session, const QString& module, const QString& file);

} // namespace lq::desktoptest
