#pragma once
// Web browsers on the test desktop as users run them: a page served on loopback by this process,
// Firefox ESR or Chromium started the ordinary way (a fresh profile; no debugging port, no
// accessibility flag), the page's marked sentence found on the screen and selected by dragging
// the pointer over it. Used by the desktop tests and the desktop benchmarks: no test framework.
// Main thread only (the page is served by this thread's event loop, which pollUntil runs).

#include "DesktopUserSession.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QSet>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <optional>

namespace lq::desktoptest {

/// An article of many paragraphs: a link in the second, the sentence a user selects inside the
/// third (shown on a background of its own colour, so the test finds it on the screen), and a
/// last paragraph far below the first screen.
struct Article {
    static QString title();
    static QString sentence();
    /// The text the link in the second paragraph shows.
    static QString linkText();
    static QString lastParagraph();
    static QByteArray html();
    /// The article's first paragraphs, the sentence among them, then `links` links in paragraphs of
    /// 50 and two frames, one inside the other.
    static QByteArray manyLinks(int links, const QString& framePath);
    /// The article's sentence in its paragraph, then numbered paragraphs until the page's text
    /// passes `characters`.
    static QByteArray longerThan(int characters);
    /// `count` paragraphs of some 270 characters each under a heading, and the text a select-all of
    /// it gives (each paragraph on a line of its own).
    static QByteArray longParagraphs(int count);
    static QString longParagraphsText(int count);
};

/// Pages served over HTTP on 127.0.0.1 from this process, each under its own path.
class LoopbackPages {
public:
    LoopbackPages();
    void add(const QString& path, QByteArray html);
    /// A page whose answer never ends: `html` is sent and the connection kept open, so the browser
    /// keeps loading it.
    void addUnfinished(const QString& path, QByteArray html);
    /// The address of `path`; empty when the server could not listen.
    QString url(const QString& path) const;
    /// How many requests for `path` arrived.
    int hits(const QString& path) const;

private:
    void answer(class QTcpSocket* socket);

    QTcpServer server_;
    QHash<QString, QByteArray> pages_;
    QSet<QString> unfinished_;
    QHash<QString, int> hits_;
};

/// Epiphany (GNOME Web) stands for the WebKitGTK engine: its pages are drawn by a web process of
/// their own, embedded in the browser's window.
enum class Browser { firefox, chromium, epiphany };
const char* browserName(Browser browser);

/// Starts `browser` on `url` as users start it: a fresh profile of its own, its window at the
/// top left, nothing switched on for accessibility or debugging.
QProcess& startBrowser(UserSession& session, Browser browser, const QString& url);

/// Switches accessibility on or off for the session (org.a11y.Status IsEnabled), as the desktop's
/// own setting does.
void switchAccessibility(UserSession& session, bool on);

/// Waits until the browser's accessibility tree holds the page at `url` with its whole text (a
/// fresh Firefox builds it while the page loads). Reads the tree as any client does; never used
/// on a Chromium the test means to leave asleep.
bool waitForPageTree(UserSession& session, qint64 pid, const QString& url, const QString& lastText, double seconds);

/// Waits until the page at `url` reports `selected` as its selection (white space aside), read over
/// accessibility as any client reads it: the browser has taken in what the user selected.
bool waitForPageSelection(UserSession& session, qint64 pid, const QString& url, const QString& selected, double seconds);

/// Waits until an element of the application `pid` shows a text `matches` accepts (its name or
/// its text), as an alert's message does; reads its tree as any accessibility client does.
bool waitForShownText(UserSession& session, qint64 pid, const std::function<bool(const QString&)>& matches,
                      double seconds);

/// Where the article's sentence shows on the screen (its background colour), once it does.
std::optional<QRect> findSentenceOnScreen(double seconds);

/// The background of the text a test selects: a colour no browser draws for itself.
inline constexpr QRgb kMark = qRgb(255, 255, 0);

/// The whole X screen as it shows now (none without a display).
std::optional<QImage> screenPicture();

/// Text shown on the marked background (`mark`), which may run over several lines: where a hand starts
/// dragging (the first line's left end) and stops (the last line's right end), and its bounds.
struct MarkedText {
    QPoint from;
    QPoint to;
    QRect bounds;
    bool operator==(const MarkedText&) const = default;
};
std::optional<MarkedText> findMarkedOnScreen(double seconds, QRgb mark = kMark);

/// Drags the pointer from `marked.from` to `marked.to`; true once the primary selection holds
/// `expected` (white space aside: browsers put line breaks of their own between blocks).
bool dragSelect(const MarkedText& marked, const QString& expected, double seconds);

/// Why the answer card of `pid` is not beside `selection` within the screen; empty once it maps
/// there (waits for it to map). With `maxGap`, a card farther than that from the selection (the
/// pointer's line or a misplaced rectangle standing in for it) is a fault too.
QString cardPlacementFault(XWindows& windows, qint64 pid, const QRect& selection, std::optional<int> maxGap = std::nullopt);

/// Closes the answer cards of `pid` as a user does: the pointer onto the card, then Escape (which the
/// program takes only while the pointer rests on a card). True once none is shown.
bool closeCardsWithEscape(XWindows& windows, qint64 pid, double seconds);

/// Drags the pointer across `where` from its left edge to its right one, as a hand does: each
/// move waits for the pointer to arrive. True once the primary selection holds `expected`.
bool dragSelect(const QRect& where, const QString& expected, double seconds);

/// Clicks the left button at `point`, as a hand does (on Wayland with the session's virtual pointer).
void clickAt(const QPoint& point);

/// Types `keys` ("super+2"), on Wayland with the session's virtual keyboard, else through xdotool.
void typeKeys(const QString& keys);

/// The primary selection's text now (what the browser set when the user selected).
QString primarySelection();

/// A window's frame in screen coordinates, and the part of it that takes the pointer (the card).
QRect screenGeometry(unsigned long window);
QRect screenInputBounds(XWindows& windows, unsigned long window);
/// The screen's size.
QRect screenBounds();

} // namespace lq::desktoptest
