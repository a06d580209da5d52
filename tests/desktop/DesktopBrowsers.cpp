/*
 * Drives real browsers on a test desktop and checks what a user would see. Generated HTML pages
 * are served over a loopback HTTP server. Firefox, Chromium or Epiphany are started with fresh
 * profiles, and their AT-SPI trees are read for a page, its text or its selection. The
 * yellow-marked sentence is found by scanning a screenshot (grim on Wayland, XGetImage on X). The
 * pointer and keys are then driven through xdotool or the session's Wayland input tool, and
 * PRIMARY is read back with xclip or wl-paste. The answer card windows of a process are then
 * checked and closed through XWindows, with geometry taken from fresh Xlib connections.
 */
#include "DesktopBrowsers.h"

#include "platform/AccessibilityNames.h"
#include "platform/linux/atspi/AtspiAccessibility.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryFile>

#include <algorithm>
#include <climits>
#include <deque>
#include <tuple>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace lq::desktoptest {
namespace {

// A command-line tool run to its end (at most `limitMs`); its standard output.
QString tool(const QString& program, const QStringList& arguments, int limitMs = 20000)
{
    // A tool that runs past `limitMs` is killed and given a second to exit, and its output is
    // dropped. A hung tool therefore looks the same as one that printed nothing. Output is
    // trimmed, so a trailing newline or surrounding spaces never reach callers.
    QProcess process;
    process.start(program, arguments);
    // waitForFinished is also false when the program could not start (not installed, or an empty
    // name), which likewise ends in an empty string.
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// xdotool's output is ignored. With "--sync", mousemove returns only once the pointer has arrived.
void xdotool(const QStringList& arguments) { tool(QStringLiteral("xdotool"), arguments); }

// On a Wayland test desktop (.ci/wayland-session) native windows are out of the X server's reach:
// the pointer, the keys, the screen's picture and PRIMARY go through the compositor instead.
bool onWayland() { return !qEnvironmentVariableIsEmpty("LQ_WAYLAND_INPUT"); }

void waylandInput(const QString& command)
{
    // The command is split on single spaces, so "move 10 20" becomes three arguments. An unset
    // LQ_WAYLAND_INPUT_TOOL gives an empty program name, which fails to start and is silently
    // ignored.
    tool(qEnvironmentVariable("LQ_WAYLAND_INPUT_TOOL"), command.split(QLatin1Char(' ')));
}

void moveTo(const QPoint& point)
{
    if (onWayland()) waylandInput(QStringLiteral("move %1 %2").arg(point.x()).arg(point.y()));
    else xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(point.x()), QString::number(point.y())});
}

void leftButton(bool down)
{
    // Button 1 is X's left button.
    if (onWayland()) waylandInput(down ? QStringLiteral("press left") : QStringLiteral("release left"));
    else xdotool({down ? QStringLiteral("mousedown") : QStringLiteral("mouseup"), QStringLiteral("1")});
}

// Breadth first through "AXChildren" for the first element `matches` accepts.
std::optional<AXElement> findElement(Accessibility& ax, const AXElement& root,
                                     const std::function<bool(const AXElement&)>& matches, int budget = 3000)
{
    // `budget` counts elements taken from the queue, not depth. Shallow elements are therefore
    // tested first, and a tree with more than 3000 elements before the match gives nullopt even
    // though the match exists.
    std::deque<AXElement> queue{root};
    while (!queue.empty() && budget-- > 0) {
        AXElement e = queue.front();
        queue.pop_front();
        if (matches(e)) return e;
        // An element whose children cannot be read counts as a leaf.
        for (auto& child : ax.attribute(e, AXAttribute::children).elements().value_or(std::vector<AXElement>{}))
            queue.push_back(child);
    }
    return std::nullopt;
}

QString paragraph(int i)
{
    // The number makes each paragraph's text distinct. With a one-digit number the text is 74
    // characters, with two digits 75.
    return QStringLiteral("Paragraph %1 follows the river past the mill, the ford and the long meadow.").arg(i);
}

// The profile a fresh Firefox gets, told to stay off the network: this machine has none, and its
// first-run pages would open tabs of their own in front of the page.
const char* kFirefoxPreferences = R"(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("startup.homepage_welcome_url", "");
user_pref("startup.homepage_welcome_url.additional", "");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.firstRunURL", "");
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.auto", false);
user_pref("app.normandy.enabled", false);
user_pref("extensions.update.enabled", false);
user_pref("browser.safebrowsing.update.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("browser.tabs.warnOnClose", false);
)";

} // namespace

// These strings are both written into the page by html() and used by tests as expected text, so a
// change here moves both sides together.
QString Article::title() { return QStringLiteral("Rivers and their herons"); }
QString Article::sentence() { return QStringLiteral("The heron waits by the cold water until the fish forget it."); }
QString Article::linkText() { return QStringLiteral("the old mill"); }
QString Article::lastParagraph() { return QStringLiteral("The last paragraph of the page ends the walk at the sea."); }

QByteArray Article::html()
{
    // The sentence's span is painted rgb(255,255,0), the same value as kMark, which is how
    // markedPixels finds it. "nowrap" keeps it on one line, so a straight left-to-right drag
    // covers it. The fixed 900px width keeps the layout the same across browsers.
    QString page = QStringLiteral("<!doctype html><html><head><meta charset='utf-8'><title>") + title()
                   + QStringLiteral("</title></head><body style='margin:40px;font:20px sans-serif;width:900px'>"
                                    "<h1>Rivers</h1>"
                                    "<p>Rivers run to the sea, yet the sea is not full; the water comes back again.</p>"
                                    "<p>Below the bridge the path passes <a href='/mill'>")
                   + linkText()
                   + QStringLiteral("</a> and a row of willows.</p>"
                                    "<p>Morning comes slowly to the reeds. <span style='background:rgb(255,255,0);white-space:nowrap'>")
                   + sentence()
                   + QStringLiteral("</span> Then it strikes, and the ripples close over the place.</p>");
    // Forty numbered paragraphs push lastParagraph() below the first screen.
    for (int i = 0; i < 40; ++i) page += QStringLiteral("<p>") + paragraph(i) + QStringLiteral("</p>");
    page += QStringLiteral("<p>") + lastParagraph() + QStringLiteral("</p></body></html>");
    return page.toUtf8();
}

QByteArray Article::manyLinks(int links, const QString& framePath)
{
    QString page = QStringLiteral("<!doctype html><html><head><meta charset='utf-8'><title>Links</title></head>"
                                  "<body style='margin:40px;font:20px sans-serif;width:900px'><h1>Links</h1>"
                                  "<p>Morning comes slowly to the reeds. <span style='background:rgb(255,255,0);white-space:nowrap'>")
                   + sentence() + QStringLiteral("</span> Then it strikes.</p><iframe src='") + framePath
                   + QStringLiteral("' width=400 height=100></iframe>");
    // Links go in paragraphs of 50: links=120 gives paragraphs holding 0–49, 50–99 and 100–119.
    // Zero or negative gives none.
    for (int i = 0; i < links; i += 50) {
        page += QStringLiteral("<p>");
        for (int j = i; j < std::min(links, i + 50); ++j) page += QStringLiteral("<a href='/l%1'>link %1</a> ").arg(j);
        page += QStringLiteral("</p>");
    }
    page += QStringLiteral("</body></html>");
    return page.toUtf8();
}

QByteArray Article::longerThan(int characters)
{
    QString page = QStringLiteral("<!doctype html><html><head><meta charset='utf-8'><title>Long</title></head>"
                                  "<body style='margin:40px;font:20px sans-serif;width:900px'><h1>Long</h1>"
                                  "<p>Morning comes slowly to the reeds. <span style='background:rgb(255,255,0);white-space:nowrap'>")
                   + sentence() + QStringLiteral("</span> Then it strikes.</p>");
    // Only the numbered paragraphs count toward `length`, each as its text plus one. For
    // characters=200 the lengths run 75, 150, 225, so three paragraphs are written. The loop tests
    // before adding, so characters=0 still gives one paragraph and a negative value gives none.
    for (int i = 0, length = 0; length <= characters; ++i) {
        const QString text = paragraph(i);
        page += QStringLiteral("<p>") + text + QStringLiteral("</p>");
        length += int(text.size()) + 1;
    }
    page += QStringLiteral("</body></html>");
    return page.toUtf8();
}

namespace {

QString longParagraph(int i)
{
    // Both longParagraphs and longParagraphsText build from this, which keeps the HTML and its
    // expected text in step.
    return paragraph(i)
        + QStringLiteral(" The water runs clear over the stones where the children of the village learn to swim each summer."
                         " Evening light turns the meadow gold before the herons come back to the reeds.");
}

} // namespace

QByteArray Article::longParagraphs(int count)
{
    QString page = QStringLiteral("<!doctype html><html><head><meta charset='utf-8'><title>Long river</title></head>"
                                  "<body style='margin:40px;font:20px sans-serif;width:900px'><h1>Long river</h1>");
    for (int i = 0; i < count; ++i) page += QStringLiteral("<p>") + longParagraph(i) + QStringLiteral("</p>");
    page += QStringLiteral("</body></html>");
    return page.toUtf8();
}

QString Article::longParagraphsText(int count)
{
    // The heading comes first, then one line per paragraph, joined by '\n' with no trailing
    // newline. count=0 gives just "Long river".
    QStringList lines{QStringLiteral("Long river")};
    for (int i = 0; i < count; ++i) lines.append(longParagraph(i));
    return lines.join(QLatin1Char('\n'));
}

LoopbackPages::LoopbackPages()
{
    // Each pending connection gets its own handlers, with the socket as context, so they go away
    // when deleteLater destroys the socket after it disconnects. readyRead can fire several times
    // per request; answer() accumulates the pieces.
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // Port 0 lets the system choose a free port, which url() reads back. If listening fails
    // nothing is served and url() returns empty.
    server_.listen(QHostAddress::LocalHost, 0);
}

// Inserting an existing path replaces its page but keeps its hit count.
void LoopbackPages::add(const QString& path, QByteArray html) { pages_.insert(path, std::move(html)); }

void LoopbackPages::addUnfinished(const QString& path, QByteArray html)
{
    pages_.insert(path, std::move(html));
    // The path is also in pages_, so it counts as known and its hits are counted. A later add() of
    // the same path leaves it in unfinished_.
    unfinished_.insert(path);
}

QString LoopbackPages::url(const QString& path) const
{
    if (!server_.isListening()) return {};
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
}

int LoopbackPages::hits(const QString& path) const { return hits_.value(path); }

void LoopbackPages::answer(QTcpSocket* socket)
{
    // The request line and headers arrive together from browsers; the body (none for GET) is not read.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    // The bytes so far are kept in a dynamic property on the socket until the blank line ending
    // the headers arrives.
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n")) return;
    // The path is the request line's second space-separated field: "GET /mill HTTP/1.1" gives
    // "/mill". A query string stays part of it, so "/a?x" does not match "/a".
    const QString path = QString::fromLatin1(request.left(request.indexOf("\r\n"))).section(QLatin1Char(' '), 1, 1);
    const bool known = pages_.contains(path);
    // Hits are counted per complete request, and only for added paths.
    if (known) ++hits_[path];
    const QByteArray body = known ? pages_.value(path) : QByteArray("not here");
    if (unfinished_.contains(path)) {
        // No length and no end: the browser shows what came and keeps waiting for the rest.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n" + body);
        return;
    }
    // Only a ".pdf" suffix changes the type. The 404 body "not here" is labelled as HTML.
    const QByteArray type = path.endsWith(QStringLiteral(".pdf")) ? "application/pdf" : "text/html; charset=utf-8";
    socket->write(QByteArray(known ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") + "Content-Type: " + type
                  + "\r\nContent-Length: " + QByteArray::number(body.size())
                  + "\r\nConnection: close\r\n\r\n" + body);
    // disconnectFromHost first writes out what is pending, then closes, and the disconnected
    // signal then deletes the socket.
    socket->disconnectFromHost();
}

const char* browserName(Browser browser)
{
    switch (browser) {
    case Browser::firefox: return "Firefox";
    case Browser::chromium: return "Chromium";
    case Browser::epiphany: return "Epiphany";
    }
    // Reached only for a value outside the enum.
    return "";
}

QProcess& startBrowser(UserSession& session, Browser browser, const QString& url)
{
    if (browser == Browser::firefox) {
        // The profile folder is per session, so a second start in the same session reuses it and
        // rewrites user.js.
        const QString profile = session.path(QStringLiteral("firefox-profile"));
        QDir().mkpath(profile);
        QFile preferences(QDir(profile).filePath(QStringLiteral("user.js")));
        // If user.js cannot be written, Firefox still starts, with its own first-run defaults.
        if (preferences.open(QIODevice::WriteOnly)) preferences.write(kFirefoxPreferences);
        preferences.close();
        // "-no-remote" keeps this instance from handing the URL to a Firefox already running. The
        // window size matches Chromium's 1100x760 below.
        return session.start(QStringLiteral("firefox"), QStringLiteral("firefox-esr"),
                             {QStringLiteral("-profile"), profile, QStringLiteral("-no-remote"), QStringLiteral("-width"),
                              QStringLiteral("1100"), QStringLiteral("-height"), QStringLiteral("760"), url});
    }
    if (browser == Browser::epiphany) {
        // A profile of its own, as a second instance beside the user's takes; its web process runs
        // in the engine's own sandbox, which reaches the accessibility bus through the session's
        // runtime folder.
        QDir().mkpath(session.path(QStringLiteral("runtime")));
        // The folder is created if missing and its permissions are reset to owner-only on each
        // call.
        QFile::setPermissions(session.path(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return session.start(QStringLiteral("epiphany"), QStringLiteral("epiphany-browser"),
                             {QStringLiteral("--profile=") + session.path(QStringLiteral("epiphany-profile")), url});
    }
    // As root Chromium runs only without its sandbox; the background services would knock on the
    // closed network all the time.
    return session.start(QStringLiteral("chromium"), QStringLiteral("chromium"),
                         {QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"), QStringLiteral("--disable-gpu"),
                          QStringLiteral("--disable-quic"), QStringLiteral("--disable-background-networking"),
                          QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                          QStringLiteral("--user-data-dir=") + session.path(QStringLiteral("chromium-profile")),
                          QStringLiteral("--window-position=0,0"), QStringLiteral("--window-size=1100,760"), url});
}

void switchAccessibility(UserSession& session, bool on)
{
    QProcess gdbus;
    // The session's environment carries its D-Bus address, so the property is set on that
    // session's bus, not this process's.
    gdbus.setProcessEnvironment(session.environment());
    gdbus.start(QStringLiteral("gdbus"),
                {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("-d"), QStringLiteral("org.a11y.Bus"),
                 QStringLiteral("-o"), QStringLiteral("/org/a11y/bus"), QStringLiteral("-m"),
                 QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("org.a11y.Status"),
                 QStringLiteral("IsEnabled"), on ? QStringLiteral("<true>") : QStringLiteral("<false>")});
    // gdbus's output and exit status are ignored: a failed switch goes unreported, and the call
    // waits at most ten seconds.
    gdbus.waitForFinished(10000);
}

bool waitForPageTree(UserSession& session, qint64 pid, const QString& url, const QString& lastText, double seconds)
{
    // The session's bus is chosen before AtspiAccessibility is built.
    session.useAccessibilityBus();
    AtspiAccessibility ax;
    const AXElement app = ax.applicationElement(std::int32_t(pid));
    return pollUntil([&] {
        // The page is searched for afresh on every poll. The match needs the web-area role and
        // exactly this URL string, so a redirect or an added trailing slash never matches.
        const auto page = findElement(ax, app, [&](const AXElement& e) {
            return ax.attribute(e, AXAttribute::role).string() == AXRole::webArea
                && ax.attribute(e, AXAttribute::url).urlString() == url;
        });
        if (!page) return false;
        // WebKitGTK's page has no text of its own: its paragraphs hold it.
        return ax.attribute(*page, AXAttribute::value).string().value_or(QString()).contains(lastText)
            || ax.attribute(*page, AXAttribute::documentContent).string().value_or(QString()).contains(lastText);
    }, seconds, 200);
}

bool waitForPageSelection(UserSession& session, qint64 pid, const QString& url, const QString& selected, double seconds)
{
    session.useAccessibilityBus();
    AtspiAccessibility ax;
    const AXElement app = ax.applicationElement(std::int32_t(pid));
    std::optional<AXElement> page;
    // Unlike waitForPageTree, the page element is found once and then reused. Until it is found,
    // each poll searches again.
    return pollUntil([&] {
        if (!page) {
            page = findElement(ax, app, [&](const AXElement& e) {
                return ax.attribute(e, AXAttribute::role).string() == AXRole::webArea
                    && ax.attribute(e, AXAttribute::url).urlString() == url;
            });
        }
        // Both sides are simplified(), so "a\n  b" equals "a b": line breaks and runs of spaces
        // between blocks do not matter.
        return page && ax.attribute(*page, AXAttribute::selectedText).string().value_or(QString()).simplified() == selected.simplified();
    }, seconds, 200);
}

bool waitForShownText(UserSession& session, qint64 pid, const std::function<bool(const QString&)>& matches,
                      double seconds)
{
    session.useAccessibilityBus();
    AtspiAccessibility ax;
    const AXElement app = ax.applicationElement(std::int32_t(pid));
    return pollUntil([&] {
        return findElement(ax, app, [&](const AXElement& e) {
                   // Elements without a title or value pass an empty string, so a predicate that
                   // accepts empty text matches the first element visited, the application itself.
                   return matches(ax.attribute(e, AXAttribute::title).string().value_or(QString()))
                       || matches(ax.attribute(e, AXAttribute::value).string().value_or(QString()));
               }).has_value();
    }, seconds, 200);
}

std::optional<QImage> screenPicture()
{
    if (onWayland()) {
        // The temporary file is removed when `file` goes out of scope. grim's output is ignored; a
        // failed capture shows up as a null image.
        QTemporaryFile file(QDir::temp().filePath(QStringLiteral("screen-XXXXXX.png")));
        if (!file.open()) return std::nullopt;
        tool(QStringLiteral("grim"), {file.fileName()});
        QImage picture(file.fileName());
        if (picture.isNull()) return std::nullopt;
        return picture.convertToFormat(QImage::Format_RGB32);
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) return std::nullopt;
    const Window root = DefaultRootWindow(d);
    XWindowAttributes attributes;
    XGetWindowAttributes(d, root, &attributes);
    // The XImage is a client-side copy, so it stays usable after the display connection closes
    // below.
    XImage* image = XGetImage(d, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
    XCloseDisplay(d);
    if (!image) return std::nullopt;
    QImage picture(image->width, image->height, QImage::Format_RGB32);
    for (int y = 0; y < image->height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // The fixed shifts of 16 and 8 match masks of 0xff0000, 0xff00 and 0xff. For example,
            // the pixel 0xffff00 becomes qRgb(255,255,0).
            line[x] = qRgb(int((pixel & image->red_mask) >> 16), int((pixel & image->green_mask) >> 8),
                           int(pixel & image->blue_mask));
        }
    }
    XDestroyImage(image);
    return picture;
}

namespace {

// The pixels of the marked background on the whole screen, as a hand would drag over them.
std::optional<MarkedText> markedPixels(QRgb mark)
{
    const std::optional<QImage> picture = screenPicture();
    if (!picture) return std::nullopt;
    // Each row's leftmost and rightmost marked pixel (none: -1).
    std::vector<std::pair<int, int>> rows(std::size_t(picture->height()), {-1, -1});
    std::vector<int> counts(std::size_t(picture->height()), 0);
    for (int y = 0; y < picture->height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture->constScanLine(y));
        for (int x = 0; x < picture->width(); ++x) {
            // The alpha byte is ignored and the colour must match exactly, so antialiased edges
            // blended into other colours are not counted.
            if ((line[x] & 0xffffff) != (mark & 0xffffff)) continue;
            ++counts[std::size_t(y)];
            auto& row = rows[std::size_t(y)];
            if (row.first < 0) row.first = x;
            row.second = x;
        }
    }
    // The text is the largest patch of marked rows (lines a few rows apart belong together): a
    // smaller picture of the same page elsewhere, as a PDF viewer's thumbnail, is not it.
    constexpr int kLineGap = 16;
    QRect found;
    long bestCount = 0;
    // Marked rows join one patch while each lies within kLineGap rows of the last marked one. Rows
    // 100–119 and 130–149 form one patch (gap 11). Rows 100–119 and 140–159 form two, since the
    // scan stops at row 136, 17 past 119.
    for (int y = 0; y < picture->height();) {
        if (rows[std::size_t(y)].first < 0) {
            ++y;
            continue;
        }
        QRect patch;
        long count = 0;
        int last = y;
        for (; y < picture->height() && y - last <= kLineGap; ++y) {
            const auto [left, right] = rows[std::size_t(y)];
            if (left < 0) continue;
            patch |= QRect(left, y, right - left + 1, 1);
            count += counts[std::size_t(y)];
            last = y;
        }
        // The patch with the most marked pixels wins, and on a tie the upper one stays.
        if (count > bestCount) {
            bestCount = count;
            found = patch;
        }
    }
    for (int y = 0; y < picture->height(); ++y) {
        if (y < found.top() || y > found.bottom()) rows[std::size_t(y)] = {-1, -1};
    }
    // A patch under 40 pixels wide or 8 tall, such as a small yellow icon, counts as not found.
    if (found.width() < 40 || found.height() < 8) return std::nullopt;
    // The first line: the band of marked rows from the top; the last line: the band at the bottom.
    const auto band = [&](int start, int step) {
        // This walks from `start` in direction `step` while rows stay marked, taking the band's
        // extreme columns and its middle row. Top rows 100–119 give a middle of 109.
        int left = INT_MAX, right = -1, end = start;
        for (int y = start; y >= found.top() && y <= found.bottom() && rows[std::size_t(y)].first >= 0; y += step) {
            left = std::min(left, rows[std::size_t(y)].first);
            right = std::max(right, rows[std::size_t(y)].second);
            end = y;
        }
        return std::tuple{left, right, (start + end) / 2};
    };
    const auto [firstLeft, firstRight, firstMiddle] = band(found.top(), 1);
    const auto [lastLeft, lastRight, lastMiddle] = band(found.bottom(), -1);
    Q_UNUSED(firstRight);
    Q_UNUSED(lastLeft);
    // Both points sit one pixel inside the marked ends, so the press and release land on the
    // marked background and not on its edge.
    return MarkedText{QPoint(firstLeft + 1, firstMiddle), QPoint(lastRight - 1, lastMiddle), found};
}

} // namespace

std::optional<MarkedText> findMarkedOnScreen(double seconds, QRgb mark)
{
    std::optional<MarkedText> found;
    // The same place twice in a row: the page has finished laying out.
    std::optional<MarkedText> previous;
    pollUntil([&] {
        found = markedPixels(mark);
        // `previous` takes every result, nullopt included, so two equal results must come from
        // consecutive polls.
        const bool settled = found && previous && *found == *previous;
        previous = found;
        return settled;
    }, seconds, 100);
    // pollUntil's result is not used, so the settled test is repeated: if the last two captures
    // before the deadline differ, the answer is nullopt.
    return found && previous && *found == *previous ? found : std::nullopt;
}

std::optional<QRect> findSentenceOnScreen(double seconds)
{
    const auto marked = findMarkedOnScreen(seconds, kMark);
    if (!marked) return std::nullopt;
    // Only the bounds are kept; the drag points are dropped.
    return marked->bounds;
}

void clickAt(const QPoint& point)
{
    // Press and release follow at once at the same point, with no pause between.
    moveTo(point);
    leftButton(true);
    leftButton(false);
}

void typeKeys(const QString& keys)
{
    if (onWayland()) waylandInput(QStringLiteral("key ") + keys);
    else xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

QString primarySelection()
{
    // LibreOffice Impress leaves the first request for a selection just taken unanswered until its
    // requester goes away (seen with and without our program running), and answers the next at once.
    constexpr int kRequestLimitMs = 1500;
    // An empty selection, a timeout and a missing tool all give an empty string. tool() trims the
    // output, so leading and trailing white space of the selection is lost.
    if (onWayland())
        return tool(QStringLiteral("wl-paste"), {QStringLiteral("--primary"), QStringLiteral("--no-newline")}, kRequestLimitMs);
    return tool(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("primary")},
                kRequestLimitMs);
}

bool dragSelect(const MarkedText& marked, const QString& expected, double seconds)
{
    // The midpoint of the two ends: from (101,109) to (799,209) gives (450,159). The pointer thus
    // reaches the end in two motions, not one jump.
    const QPoint middle((marked.from.x() + marked.to.x()) / 2, (marked.from.y() + marked.to.y()) / 2);
    return pollUntil([&] {
        moveTo(marked.from);
        leftButton(true);
        moveTo(middle);
        moveTo(marked.to);
        leftButton(false);
        // After each drag, PRIMARY is checked for up to two seconds. If it does not match, the
        // whole drag is repeated until `seconds` run out.
        return pollUntil([&] { return primarySelection().simplified() == expected.simplified(); }, 2, 50);
    }, seconds, 100);
}

bool dragSelect(const QRect& where, const QString& expected, double seconds)
{
    // QRect::center takes (top+bottom)/2: a rectangle at y 200 of height 20 has bottom 219 and
    // centre row 209.
    const int y = where.center().y();
    // For x 100 and width 600 the drag runs from 101 to 698, since right() is 699.
    return dragSelect(MarkedText{QPoint(where.left() + 1, y), QPoint(where.right() - 1, y), where}, expected, seconds);
}

QString cardPlacementFault(XWindows& windows, qint64 pid, const QRect& selection, std::optional<int> maxGap)
{
    std::vector<unsigned long> shown;
    // Mapped means any of the process's shown windows has non-empty input bounds on screen; it
    // waits up to 20 for this.
    const bool mapped = pollUntil([&] {
        shown = windows.windowsOf(pid, true);
        return std::any_of(shown.begin(), shown.end(), [&](unsigned long w) { return !screenInputBounds(windows, w).isEmpty(); });
    }, 20);
    if (!mapped) return QStringLiteral("the answer card never mapped");
    const QRect screen = screenBounds();
    const auto shownAt = [](const QRect& r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); };
    for (unsigned long window : shown) {
        const QRect card = screenInputBounds(windows, window);
        if (card.isEmpty()) continue;
        // Checks run in order (overlap, off screen, distance), and the first fault found is
        // returned. Windows without input bounds are skipped.
        if (card.intersects(selection)) return QStringLiteral("card %1 over the selection at %2").arg(shownAt(card), shownAt(selection));
        if (!screen.contains(card)) return QStringLiteral("card %1 off the screen").arg(shownAt(card));
        // The space between the two rectangles, across or down, whichever is larger.
        const int across = std::max({0, card.left() - selection.right(), selection.left() - card.right()});
        const int down = std::max({0, card.top() - selection.bottom(), selection.top() - card.bottom()});
        if (maxGap && std::max(across, down) > *maxGap)
            return QStringLiteral("card %1 stands %2 px from the selection at %3")
                .arg(shownAt(card)).arg(std::max(across, down)).arg(shownAt(selection));
    }
    return {};
}

bool closeCardsWithEscape(XWindows& windows, qint64 pid, double seconds)
{
    // Returns true at once when the process shows no windows.
    return pollUntil([&] {
        const auto shown = windows.windowsOf(pid, true);
        if (shown.empty()) return true;
        for (unsigned long window : shown) {
            const QRect card = screenInputBounds(windows, window);
            if (card.isEmpty()) continue;
            // Only the first card with input bounds is acted on in a round. When no card has input
            // bounds, no key is sent and the round only waits.
            moveTo(card.center());
            // Escape is the program's once it has seen the pointer arrive: pressed until the card goes.
            typeKeys(QStringLiteral("Escape"));
            break;
        }
        // After each Escape it waits up to a second for every window to go, then tries again.
        return pollUntil([&] { return windows.windowsOf(pid, true).empty(); }, 1, 50);
    }, seconds, 100);
}

QRect screenGeometry(unsigned long window)
{
    // A separate display connection is opened and closed per call.
    Display* d = XOpenDisplay(nullptr);
    if (!d) return {};
    XWindowAttributes attributes;
    QRect rect;
    Window child = 0;
    int x = 0, y = 0;
    // The window's origin translated to the root gives its screen position, and its attributes
    // give its size. If either call fails the rectangle stays empty.
    if (XGetWindowAttributes(d, Window(window), &attributes)
        && XTranslateCoordinates(d, Window(window), DefaultRootWindow(d), 0, 0, &x, &y, &child))
        rect = QRect(x, y, attributes.width, attributes.height);
    XCloseDisplay(d);
    return rect;
}

QRect screenInputBounds(XWindows& windows, unsigned long window)
{
    const QRect bounds = windows.inputBounds(window);
    if (bounds.isEmpty()) return {};
    // Input bounds are window-relative and are shifted by the window's origin: (10,10,200,100) in
    // a window at (500,300) becomes (510,310,200,100). If screenGeometry fails, its empty
    // rectangle's top left is (0,0), and the bounds stay window-relative.
    return bounds.translated(screenGeometry(window).topLeft());
}

QRect screenBounds()
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) return {};
    // The default screen's full size, starting at the origin; without a display the rectangle is
    // empty.
    const QRect rect(0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d)));
    XCloseDisplay(d);
    return rect;
}

} // namespace lq::desktoptest
