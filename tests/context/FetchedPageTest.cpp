// The page fetch against a web server on loopback; its time limits in virtual time.

#include "PageServer.h"

#include "base/ManualScheduler.h"
#include "context/browser/FetchedPage.h"
#include "net/HttpTransport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace lq {
namespace {

// Builds a complete raw HTTP/1.1 response for the server to send as it is. Content-Length is the
// body's byte count, so "abc" gives "Content-Length: 3", and "Connection: close" ends each
// exchange. `extraHeaders` must end each of its own lines with CRLF, since it is pasted in before
// Content-Length.
QByteArray page(const QByteArray& body, const QByteArray& status = "200 OK", const QByteArray& extraHeaders = "")
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\n" + extraHeaders
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// A redirect with an empty body that also sets a cookie, so the redirect test can check that no
// hop ever sends that cookie back.
QByteArray redirectTo(const QString& location, const QByteArray& status = "301 Moved Permanently")
{
    return page("", status, "Location: " + location.toUtf8() + "\r\nSet-Cookie: session=abc; Path=/\r\n");
}

// The server answers on its own thread while the fetch runs its work on this thread under a manual
// scheduler. Tests pump that work in real time and move virtual time only by hand.
class FetchedPageTest : public ::testing::Test {
protected:
    /// Runs main-thread work (without moving virtual time) until `done`. Real time only bounds a
    /// broken test.
    bool pumpUntil(const std::function<bool()>& done)
    {
        // Virtual time never moves here; the twenty real seconds only turn a hung test into a
        // failure instead of a hang.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            // Socket work on the server thread goes on in real time, so each round runs what has
            // become ready here, checks, then yields to let the other thread progress.
            scheduler.runUntilIdle();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > giveUp) return false;
            std::this_thread::yield();
        }
    }

    // Starts the fetch and pumps until its task settles. It returns nothing both when the fetch
    // yields nothing and when the pump gave up; only the second also fails the EXPECT with the
    // URL.
    std::optional<FetchedPage> fetch(const QString& url)
    {
        const Task<std::optional<FetchedPage>> task = fetchPageOverHTTP(transport, url);
        EXPECT_TRUE(pumpUntil([&] { return task.isReady(); })) << url.toStdString();
        return task.isReady() ? task.result() : std::nullopt;
    }

    // Declared before `transport`, which is built from it: members are built in declaration order.
    ManualScheduler scheduler;
    testing::PageServer server;
    HttpTransport transport{scheduler};
};

// A title, a script, a heading and a 120-character paragraph. The "/short" case shows 99
// characters of text yield nothing, so this paragraph keeps the page above that cut.
const QByteArray kArticle = "<html><head><title>t</title><script>var x = 1;</script></head><body><h2>Title</h2><p>"
    + QByteArray(120, 'w') + "</p></body></html>";
// The text the article must become: the title line, the heading as "## Title", then the paragraph.
// The script's content is absent.
const QString kArticleText = QStringLiteral("t\n## Title\n\n") + QString(120, u'w');

TEST_F(FetchedPageTest, AnOrdinaryPageBecomesItsTextWithTheRequestItAsksFor)
{
    server.answer("/article", page(kArticle));
    const auto fetched = fetch(server.url(QStringLiteral("/article")));
    ASSERT_TRUE(fetched);
    // `length` is the text's character count, and `url` is the address asked for.
    EXPECT_EQ(*fetched, (FetchedPage{kArticleText, server.url(QStringLiteral("/article")), 200, kArticleText.size()}));

    // The last request head the server logged, without the blank line that ends it.
    const QByteArray head = server.heads().last();
    EXPECT_TRUE(head.startsWith("GET /article HTTP/1.1\r\n"));
    // The fetch presents itself with a desktop browser's User-Agent and Accept headers, byte for
    // byte.
    EXPECT_TRUE(head.contains("\r\nUser-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 "
                              "(KHTML, like Gecko) Version/17.0 Safari/605.1.15\r\n"));
    EXPECT_TRUE(head.contains("\r\nAccept: text/html,application/xhtml+xml\r\n"));
    EXPECT_TRUE(head.contains("\r\nAccept-Language: en-US,en;q=0.9"));
}

TEST_F(FetchedPageTest, WhatYieldsNothing)
{
    server.answer("/missing", page(kArticle, "404 Not Found"));
    server.answer("/short", page("<p>" + QByteArray(99, 'x') + "</p>"));
    // The article followed by one byte above 0x7f and no charset anywhere: not valid UTF-8, so the
    // page is refused rather than guessed.
    server.answer("/latin1", page(kArticle + "caf\xe9"));
    // Long enough and all ASCII, and served as text/html, yet a PDF's source still yields nothing.
    server.answer("/notes.pdf", page("%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\nBT /F1 14 Tf 72 648 Td (" + QByteArray(120, 'w')
                                     + ") Tj ET\n%%EOF\n"));
    server.answer("/to-ftp", redirectTo(QStringLiteral("ftp://127.0.0.1/article")));
    server.answer("/to-missing", redirectTo(server.url(QStringLiteral("/missing"))));
    // "/hop0" to "/hop5" each redirect to the next and "/hop6" is the article: six redirects, one
    // more than the redirect test shows is allowed.
    for (int i = 0; i < 6; ++i)
        server.answer("/hop" + QByteArray::number(i), redirectTo(server.url(QStringLiteral("/hop%1").arg(i + 1))));
    server.answer("/hop6", page(kArticle));
    const QString urls[] = {
        server.url(QStringLiteral("/missing")),
        server.url(QStringLiteral("/short")),  // 99 characters of text
        server.url(QStringLiteral("/latin1")), // neither UTF-8 nor ASCII
        server.url(QStringLiteral("/notes.pdf")), // a PDF's source, all ASCII
        server.url(QStringLiteral("/to-ftp")),
        server.url(QStringLiteral("/to-missing")),
        server.url(QStringLiteral("/hop0")), // six redirects
        QStringLiteral("ftp://127.0.0.1/article"),
        QStringLiteral("HTTP://127.0.0.1/article"),
        QStringLiteral("file:///etc/passwd"),
        QStringLiteral("http://"),
        QStringLiteral("not a url"),
    };
    // Every address in the list must yield no page.
    for (const QString& url : urls) EXPECT_FALSE(fetch(url)) << url.toStdString();
    // No head this server logged asks for "/article": a redirect to an ftp address is not followed
    // by a request here.
    for (const QByteArray& head : server.heads()) EXPECT_FALSE(head.contains("/article")) << head.constData();
}

// Runs the system's gzip on the bytes and returns its output; the test needs gzip on the PATH, and
// the wait is bounded at twenty real seconds.
QByteArray gzipped(const QByteArray& bytes)
{
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c")});
    gzip.write(bytes);
    gzip.closeWriteChannel();
    gzip.waitForFinished(20000);
    return gzip.readAllStandardOutput();
}

// Pages as servers send them: in the encoding the header, a <meta> or a byte-order mark declares,
// compressed, or with NUL characters; each reads as its text, and no NUL is ever in it.
TEST_F(FetchedPageTest, APageIsReadAsItsServerDeclaresIt)
{
    // The Latin-1 case must end with these curly quotes, which come from bytes 0x93 and 0x94 only
    // if a declared ISO-8859-1 is read as windows-1252.
    const QString cafe = QString::fromUtf8("caf\u00e9 \u201cquoted\u201d");
    const QString cyrillic = QString::fromUtf8("\u041f\u0440\u0438\u0432\u0435\u0442");
    // The article plus a UTF-8 Cyrillic character, turned back into UTF-16 units for the two
    // UTF-16 cases.
    const QByteArray utf16Page = kArticle + "<p>\xd0\xb6</p>";
    const QString utf16Text = QString::fromUtf8(utf16Page);
    QByteArray utf16le("\xff\xfe", 2), utf16be;
    // Each unit is written low byte first after an FF FE mark for little-endian, and high byte
    // first with no mark for big-endian, which only its header's charset declares.
    for (QChar c : utf16Text) {
        utf16le += char(c.unicode() & 0xff);
        utf16le += char(c.unicode() >> 8);
        utf16be += char(c.unicode() >> 8);
        utf16be += char(c.unicode() & 0xff);
    }
    // qCompress puts a 4-byte length before its zlib stream; dropping it leaves the zlib stream
    // that HTTP's "deflate" means.
    const QByteArray deflated = qCompress(kArticle).mid(4); // a zlib stream: the "deflate" coding
    // In the NUL case, the last 20 bytes of the article are "ww</p></body></html>". Splitting
    // there with "\0x\0" inserted leaves 118 w's, then x, then ww, once the NULs are dropped.
    const struct {
        const char* name;
        QByteArray response;
        QString ending; // the text ends with this
    } cases[] = {
        {"Latin-1 in the header", "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\nConnection: close\r\n\r\n"
                                      + kArticle + "caf\xe9 \x93quoted\x94", cafe},
        {"windows-1251 in a meta", page("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
                                        "</head><body><p>" + QByteArray(120, 'w') + "</p><p>\xcf\xf0\xe8\xe2\xe5\xf2</p></body></html>"),
         cyrillic},
        {"a meta charset", page("<meta charset='koi8-r'><p>" + QByteArray(120, 'w') + "</p><p>\xf0\xd2\xc9\xd7\xc5\xd4</p>"), cyrillic},
        {"UTF-16 by its mark", page(utf16le), QString::fromUtf8("\u0436")},
        {"UTF-16 big-endian in the header",
         "HTTP/1.1 200 OK\r\nContent-Type: text/html;charset=\"utf-16be\"\r\nConnection: close\r\n\r\n" + utf16be,
         QString::fromUtf8("\u0436")},
        {"gzip", page(gzipped(kArticle), "200 OK", "Content-Encoding: gzip\r\n"), QString(120, u'w')},
        {"deflate", page(deflated, "200 OK", "Content-Encoding: deflate\r\n"), QString(120, u'w')},
        {"NUL characters", page(kArticle.left(kArticle.size() - 20) + QByteArray("\0x\0", 3) + kArticle.right(20)),
         QString(118, u'w') + QStringLiteral("xww")},
    };
    // Each case gets its own path, "/page0", "/page1" and so on, so no answer replaces another.
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray path = "/page" + QByteArray::number(round++);
        server.answer(path, c.response);
        const auto fetched = fetch(server.url(QString::fromLatin1(path)));
        ASSERT_TRUE(fetched);
        // On failure, prints the last 40 characters of the text that was read.
        EXPECT_TRUE(fetched->text.endsWith(c.ending)) << fetched->text.right(40).toStdString();
        EXPECT_FALSE(fetched->text.contains(QChar(u'\0')));
    }
    // The request offers compressed answers; the head is lower-cased because header names may come
    // in any case.
    EXPECT_TRUE(server.heads().last().toLower().contains("\r\naccept-encoding: ")) << server.heads().last().constData();
}

TEST_F(FetchedPageTest, RedirectsAreFollowedUpToFiveWithoutCookies)
{
    // A second server on another port plays a different site for the cross-site redirect.
    testing::PageServer elsewhere;
    elsewhere.answer("/article", page(kArticle));
    server.answer("/moved", redirectTo(elsewhere.url(QStringLiteral("/article"))));
    // Five redirects: hop0 to hop3, then /moved to the other server.
    for (int i = 0; i < 3; ++i)
        server.answer("/hop" + QByteArray::number(i), redirectTo(server.url(QStringLiteral("/hop%1").arg(i + 1)), "302 Found"));
    server.answer("/hop3", redirectTo(server.url(QStringLiteral("/moved"))));
    // "/moved" alone takes one redirect and "/hop0" takes five; both must give the article.
    for (const QString& url : {server.url(QStringLiteral("/moved")), server.url(QStringLiteral("/hop0"))}) {
        const auto fetched = fetch(url);
        ASSERT_TRUE(fetched) << url.toStdString();
        EXPECT_EQ(fetched->text, kArticleText);
        EXPECT_EQ(fetched->url, url); // as the caller passed it
    }
    // Every redirect set a cookie, and no request head on either server carries it back.
    for (const QByteArray& head : server.heads() + elsewhere.heads()) EXPECT_FALSE(head.toLower().contains("\r\ncookie:"));
}

TEST_F(FetchedPageTest, TheBodyIsCutAtTwoMillionBytesWhileItArrives)
{
    // A 64-million-byte body that the server writes only as fast as the client drains it.
    server.stream("/huge", 64'000'000);
    const auto huge = fetch(server.url(QStringLiteral("/huge")));
    ASSERT_TRUE(huge);
    // The body is plain 'a's, one byte each, so the text's character count equals the bytes kept.
    EXPECT_EQ(huge->length, FetchedPage::kMaxBodyBytes);
    // The server stops writing while more than 256 KiB are still unsent, so a fetch that stops
    // reading after its cut leaves most of the body unsent.
    EXPECT_LT(server.streamedBytes.load(), 32'000'000); // the rest was never sent

    // A cut that splits a two-byte character drops that character, not the page.
    const QByteArray accents = "x" + QString(1'000'000, u'\u00e9').toUtf8(); // 2,000,001 bytes
    server.answer("/accents", page(accents));
    const auto cut = fetch(server.url(QStringLiteral("/accents")));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->length, 1'000'000);
    EXPECT_TRUE(cut->text.endsWith(u'\u00e9'));
}

TEST_F(FetchedPageTest, FiveIdleSecondsOrTenInAllEndTheFetch)
{
    // Content-Length promises 100,000 bytes that never all come, so the response cannot end by
    // itself.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n";
    // "/idle" sends only the head and keeps the connection open for send().
    server.hold("/idle", head);
    {
        const Task<std::optional<FetchedPage>> task = fetchPageOverHTTP(transport, server.url(QStringLiteral("/idle")));
        // One logged head means the request reached the server.
        ASSERT_TRUE(pumpUntil([&] { return server.heads().size() == 1; }));
        const QByteArray some = "<p>" + QByteArray(200, 'a');
        server.send(some);
        // Arriving bytes restart the idle clock: let them arrive before virtual time moves.
        ASSERT_TRUE(pumpUntil([&] { return transport.bodyBytesReceived() >= std::size_t(some.size()); }));
        // Since the last bytes, 4.9 seconds of virtual idle time are not enough; the next 0.1
        // reaches five, and the fetch ends with nothing.
        scheduler.advance(Duration(4.9));
        scheduler.runUntilIdle();
        EXPECT_FALSE(task.isReady());
        scheduler.advance(Duration(0.1));
        ASSERT_TRUE(pumpUntil([&] { return task.isReady(); }));
        EXPECT_FALSE(task.result());
    }

    // The transport's total limit, which the fetch sets to ten seconds, against a byte every four
    // seconds: never idle for five, yet ended at ten.
    server.hold("/drip", head);
    // This part calls the transport directly with the fetch's limits, so the total limit can be
    // reached without the idle limit.
    std::atomic<qsizetype> received = 0;
    std::atomic<bool> ended = false;
    std::optional<TransportError> error;
    HttpRequest request;
    request.url = QUrl(server.url(QStringLiteral("/drip")));
    request.method = "GET";
    request.idleTimeout = Duration(5);
    request.totalTimeout = Duration(10);
    HttpStreamHandlers handlers;
    // Counts the bytes and keeps reading; onEnd keeps the error so the test can check why the
    // stream ended.
    handlers.onBytes = [&](QByteArrayView bytes) { received += bytes.size(); return ReadStep::proceed; };
    handlers.onEnd = [&](const std::optional<TransportError>& e) { error = e; ended = true; };
    transport.stream(request, handlers);
    // A second head means the "/drip" request arrived.
    ASSERT_TRUE(pumpUntil([&] { return server.heads().size() == 2; }));
    // Bytes arrive at 0 and 4 seconds of virtual time, then at 8 below. Each gap is 4 seconds, so
    // the five-second idle limit is never reached.
    for (int drip = 1; drip <= 2; ++drip) {
        server.send(QByteArray(150, 'b'));
        ASSERT_TRUE(pumpUntil([&] { return received.load() >= 150 * drip; }));
        scheduler.advance(Duration(4));
        scheduler.runUntilIdle();
        EXPECT_FALSE(ended.load()) << drip;
    }
    server.send(QByteArray(150, 'b'));
    ASSERT_TRUE(pumpUntil([&] { return received.load() >= 450; }));
    // At 9.9 seconds the total limit has not passed; the next 0.1 second reaches ten and ends the
    // stream.
    scheduler.advance(Duration(1.9));
    scheduler.runUntilIdle();
    EXPECT_FALSE(ended.load());
    scheduler.advance(Duration(0.1));
    ASSERT_TRUE(pumpUntil([&] { return ended.load(); }));
    ASSERT_TRUE(error);
    // The stream ends as a time-out, not as a read failure.
    EXPECT_EQ(error->code, URLErrorCode::timedOut);
}

} // namespace
} // namespace lq
