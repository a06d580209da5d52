// Page scripts over the DevTools protocol against a small fake browser endpoint on loopback: the
// endpoint is found only where the profile announces it and this very process listens on it, the
// front page is chosen by the window title, and every failure comes back as the error callers
// already tell apart. Time-outs run in virtual time.

#include "base/ManualScheduler.h"
#include "platform/linux/pagescripts/DevToolsScriptHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <unistd.h>

namespace lq {
namespace {

// Builds one entry of the list the fake returns for Target.getTargets, with the four fields these
// tests read: id, type, title and URL.
QJsonObject target(const QString& id, const QString& type, const QString& title, const QString& url)
{
    return {{QStringLiteral("targetId"), id},
            {QStringLiteral("type"), type},
            {QStringLiteral("title"), title},
            {QStringLiteral("url"), url}};
}

/// A browser's DevTools endpoint as far as page scripts use it. `evaluate` answers
/// Runtime.evaluate with the reply's "result" or "error" (an empty object: no answer at all).
class FakeBrowser {
public:
    // Each instance listens on its own free loopback port, records every WebSocket connection's
    // request path, and answers each text message through answer(). Tests adjust `targets` and
    // `evaluate` between runs to shape what the host sees.
    FakeBrowser() : server_(QStringLiteral("fake"), QWebSocketServer::NonSecureMode)
    {
        // A service worker comes before the only page, so a host that reports "Article" or its URL
        // for the front page has looked past targets that are not pages.
        targets = QJsonArray{target(QStringLiteral("SW"), QStringLiteral("service_worker"), QStringLiteral("worker"),
                                    QStringLiteral("https://a.example/sw.js")),
                             target(QStringLiteral("T1"), QStringLiteral("page"), QStringLiteral("Article"),
                                    QStringLiteral("https://a.example/article"))};
        // The default reply nests two levels: the outer "result" is merged into the protocol reply
        // beside its id (see answer), and the inner "result" is the remote object, here a string
        // "page text".
        evaluate = [](const QString&) {
            return QJsonObject{{QStringLiteral("result"),
                                QJsonObject{{QStringLiteral("result"),
                                             QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                                                         {QStringLiteral("value"), QStringLiteral("page text")}}}}}};
        };
        // Port 0 lets the system pick a free port, so several fakes, including the temporaries
        // made to reset defaults, can listen at once; port() reads back the chosen number.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QWebSocketServer::newConnection, &server_, [this] {
            QWebSocket* socket = server_.nextPendingConnection();
            socket->setParent(&server_); // the server does not own the sockets it hands out
            // Tests compare these paths with the announced one and count them to see which runs
            // connected to this fake at all.
            paths.append(socket->requestUrl().path());
            // The socket is the connection's context, so the handler goes away with the socket and
            // never touches one that the server has already destroyed.
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [this, socket](const QString& text) { answer(*socket, text); });
        });
    }

    quint16 port() const { return server_.serverPort(); }

    /// Writes the announcement file the way the browser does.
    void announceIn(const QString& dir, const QByteArray& contents = {}) const
    {
        // The file goes into the directory given, which the tests pass as the profile directory
        // the process lookup reports.
        QFile file(dir + QStringLiteral("/DevToolsActivePort"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // By default the first line is this fake's port and the second the browser endpoint's
        // path; test 440 expects a single connection to exactly that path. Tests pass other
        // contents to announce a malformed path or another server's port.
        file.write(contents.isEmpty() ? QByteArray::number(port()) + "\n/devtools/browser/0f3c-aa\n" : contents);
    }

    QJsonArray targets;
    std::function<QJsonObject(const QString& expression)> evaluate;
    QStringList paths;                 ///< request paths of the connections made
    QStringList methods;               ///< every command received, in order
    // The fake answers an attach with the session id "S-" plus this target id, so a test can check
    // that Runtime.evaluate ran in the session of the page it attached to (T2 gives "S-T2").
    QString attachedTarget;            ///< the target id the last attach named
    QJsonObject lastEvaluate;          ///< the params of the last Runtime.evaluate

private:
    // Text that is not a JSON object parses to an empty object, so its method is empty and it
    // takes the final branch, getting an empty result. The method is logged before any branch, so
    // even an unanswered evaluate appears in `methods`.
    void answer(QWebSocket& socket, const QString& text)
    {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString method = message.value(QLatin1String("method")).toString();
        const QJsonObject params = message.value(QLatin1String("params")).toObject();
        methods.append(method);
        // The reply echoes the request's id, which is how the host can pair a reply with its
        // command despite the event sent first.
        QJsonObject reply{{QStringLiteral("id"), message.value(QLatin1String("id"))}};
        if (method == u"Target.getTargets") {
            reply.insert(QStringLiteral("result"), QJsonObject{{QStringLiteral("targetInfos"), targets}});
        } else if (method == u"Target.attachToTarget") {
            attachedTarget = params.value(QLatin1String("targetId")).toString();
            reply.insert(QStringLiteral("result"), QJsonObject{{QStringLiteral("sessionId"), QStringLiteral("S-") + attachedTarget}});
        } else if (method == u"Runtime.evaluate") {
            lastEvaluate = params;
            // The session id travels at the top of the message, not inside params, so it is copied
            // in separately for the tests to read.
            lastEvaluate.insert(QStringLiteral("sessionId"), message.value(QLatin1String("sessionId")));
            const QJsonObject answer = evaluate(params.value(QLatin1String("expression")).toString());
            // Returning here sends neither the event nor a reply, so the host waits until its
            // time-out; test 618 depends on this.
            if (answer.isEmpty())
                return;
            // Copies the answer's top-level keys, "result" or "error", into the reply, so tests
            // can forge either a value or a protocol error.
            for (auto it = answer.begin(); it != answer.end(); ++it)
                reply.insert(it.key(), it.value());
        } else {
            // Every other command succeeds with an empty result.
            reply.insert(QStringLiteral("result"), QJsonObject{});
        }
        // An event before the reply, as a real browser interleaves them.
        socket.sendTextMessage(QStringLiteral(R"({"method":"Target.targetInfoChanged","params":{}})"));
        // Compact JSON keeps each reply a single text message; its size grows with the page text,
        // which test 598 uses to pass the message cap.
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
    }

    // As the sockets' parent, the server takes them down with it when the fake is destroyed.
    QWebSocketServer server_;
};

// Wraps a remote object in both result levels, e.g. {type: number, value: 2} becomes {"result":
// {"result": {type: number, value: 2}}}.
QJsonObject evaluated(const QJsonObject& remoteObject)
{
    return {{QStringLiteral("result"), QJsonObject{{QStringLiteral("result"), remoteObject}}}};
}

// chromiumScript("x") gives a three-line tell block addressed to the application id "chromium",
// with "x" indented on the middle line.
QString chromiumScript(const QString& command)
{
    return QStringLiteral("tell application id \"chromium\"\n    ") + command + QStringLiteral("\nend tell");
}

class DevToolsScriptHostTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so the fake is already listening and its port can
    // be announced into the fresh profile.
    DevToolsScriptHostTest()
    {
        browser.announceIn(profile.path());
    }

    // The lookup reports one process (pid, profile path, window title) for an identifier currently
    // in `running`, and none otherwise. It reads `running` when called, so later edits to the list
    // take effect. The default pid is this process, which owns the fake's port; test 525 passes
    // the parent's pid to make the port someone else's.
    DevToolsScriptHost host(std::int32_t pid = ::getpid(), QString windowTitle = {})
    {
        return DevToolsScriptHost(
            scheduler,
            [this, pid, windowTitle](const QString& identifier) {
                std::vector<DevToolsScriptHost::BrowserProcess> found;
                if (running.contains(identifier))
                    found.push_back({pid, profile.path(), windowTitle});
                return found;
            },
            Duration(timeoutSeconds));
    }

    /// Runs the script on a thread of its own, as the AppleScript lane does, while this thread
    /// serves the fake browser; virtual time moves by the time-out once `advanceWhen` holds.
    AppleScriptOutcome run(DevToolsScriptHost& h, const QString& source,
                           const std::function<bool()>& advanceWhen = {}, std::optional<Duration> limit = std::nullopt)
    {
        std::promise<AppleScriptOutcome> promise;
        std::future<AppleScriptOutcome> outcome = promise.get_future();
        // The worker captures by reference, which stays valid because join below runs before this
        // function returns.
        std::thread worker([&] { promise.set_value(limit ? h.runAppleScript(source, *limit) : h.runAppleScript(source)); });
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool advanced = false;
        // Each pass waits up to 5 ms for the outcome and then pumps Qt events on this thread,
        // where the fake's server lives; without the pumping the host's connection and commands
        // would never be answered.
        while (outcome.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready
               && std::chrono::steady_clock::now() < giveUp) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Virtual time moves once, and only after the condition holds (in test 618, once the
            // fake has received Runtime.evaluate), so the time-out begins after the request is
            // out. The step is the smaller of limit and time-out: with 1.5 and 5 it moves 1.5
            // seconds.
            if (advanceWhen && !advanced && advanceWhen()) {
                advanced = true;
                scheduler.advance(limit ? std::min(*limit, Duration(timeoutSeconds)) : Duration(timeoutSeconds));
            }
        }
        worker.join();
        return outcome.get();
    }

    // Declared before the fake so it is destroyed after any host and fake that use it.
    ManualScheduler scheduler;
    FakeBrowser browser;
    QTemporaryDir profile;
    QStringList running{QStringLiteral("chromium"), QStringLiteral("org.mozilla.firefox")};
    // The hosts get this as their time-out; test 618 expects it in Runtime.evaluate as
    // milliseconds, 5 becoming 5000.
    double timeoutSeconds = 5;
};

TEST_F(DevToolsScriptHostTest, RunsThePageScriptInTheFrontPageAndGivesItsValue)
{
    // Two pages: the window shows the second one's title, so that is the tab in front.
    browser.targets.append(target(QStringLiteral("T2"), QStringLiteral("page"), QStringLiteral("Docs \u2014 Guide"),
                                  QStringLiteral("https://b.example/guide")));
    browser.targets.prepend(target(QStringLiteral("D"), QStringLiteral("page"), QStringLiteral("Docs \u2014 Guide"),
                                   QStringLiteral("devtools://devtools/bundled/inspector.html")));
    DevToolsScriptHost h = host(::getpid(), QStringLiteral("Docs \u2014 Guide - Chromium"));

    const AppleScriptOutcome outcome =
        run(h, chromiumScript(QStringLiteral(R"(execute front window's active tab javascript "document.title + \"\\n\"")")));
    ASSERT_EQ(outcome.kind, AppleScriptOutcome::Kind::string) << outcome.error.message.value_or(QString()).toStdString();
    EXPECT_EQ(outcome.string, QStringLiteral("page text"));
    // Exactly one connection, made to the announced path.
    EXPECT_EQ(browser.paths, QStringList{QStringLiteral("/devtools/browser/0f3c-aa")});
    EXPECT_EQ(browser.attachedTarget, QStringLiteral("T2"));
    EXPECT_EQ(browser.lastEvaluate.value(QLatin1String("expression")).toString(), QStringLiteral("document.title + \"\\n\""));
    EXPECT_TRUE(browser.lastEvaluate.value(QLatin1String("returnByValue")).toBool());
    EXPECT_EQ(browser.lastEvaluate.value(QLatin1String("sessionId")).toString(), QStringLiteral("S-T2"));
}

TEST_F(DevToolsScriptHostTest, ValuesOfOtherTypesReadAsAScriptResultIs)
{
    struct Case {
        QJsonObject remote;
        AppleScriptOutcome::Kind kind;
        QString text;
    } cases[] = {
        {{{"type", "number"}, {"value", 2}}, AppleScriptOutcome::Kind::string, QStringLiteral("2")},
        {{{"type", "number"}, {"value", 0.5}}, AppleScriptOutcome::Kind::string, QStringLiteral("0.5")},
        {{{"type", "boolean"}, {"value", true}}, AppleScriptOutcome::Kind::string, QStringLiteral("true")},
        {{{"type", "string"}, {"value", ""}}, AppleScriptOutcome::Kind::string, QString()},
        {{{"type", "undefined"}}, AppleScriptOutcome::Kind::other, QString()},
        {{{"type", "object"}, {"value", QJsonObject{{"a", 1}}}}, AppleScriptOutcome::Kind::other, QString()},
    };
    DevToolsScriptHost h = host();
    for (const Case& c : cases) {
        // The reply is swapped for each case while the same host runs every script; the lambda
        // reads `c`, which stays alive while run() is working.
        browser.evaluate = [&](const QString&) { return evaluated(c.remote); };
        const AppleScriptOutcome outcome = run(h, chromiumScript(QStringLiteral(R"(execute front window's active tab javascript "1+1")")));
        EXPECT_EQ(outcome.kind, c.kind) << QJsonDocument(c.remote).toJson().toStdString();
        EXPECT_EQ(outcome.string, c.text);
    }
}

// URL, title and window name come from the target list alone; 499 and 500 check that nothing was
// attached or evaluated to get them.
TEST_F(DevToolsScriptHostTest, TabReadsComeFromTheFrontPageWithoutRunningAnything)
{
    DevToolsScriptHost h = host();
    const struct {
        QString command;
        QString answer;
    } cases[] = {
        {QStringLiteral("tell application id \"chromium\" to get URL of active tab of front window"), QStringLiteral("https://a.example/article")},
        {QStringLiteral("tell application id \"chromium\" to get title of active tab of front window"), QStringLiteral("Article")},
        {QStringLiteral("tell application id \"chromium\" to get name of front window"), QStringLiteral("Article")},
    };
    for (const auto& c : cases) {
        const AppleScriptOutcome outcome = run(h, c.command);
        EXPECT_EQ(outcome.kind, AppleScriptOutcome::Kind::string) << c.command.toStdString();
        EXPECT_EQ(outcome.string, c.answer);
    }
    EXPECT_FALSE(browser.methods.contains(QStringLiteral("Runtime.evaluate")));
    EXPECT_FALSE(browser.methods.contains(QStringLiteral("Target.attachToTarget")));

    // A browser without the protocol: its window title names the tab, less the browser's name.
    const struct {
        QString windowTitle;
        std::optional<QString> name;
    } titles[] = {
        {QStringLiteral("Release notes \u2014 Mozilla Firefox"), QStringLiteral("Release notes")},
        {QStringLiteral("A - B - Mozilla Firefox"), QStringLiteral("A - B")},
        {QStringLiteral("Mozilla Firefox"), QStringLiteral("Mozilla Firefox")},
        {QString(), std::nullopt},
    };
    for (const auto& t : titles) {
        // A host per title, since the lookup captures the window title when the host is built.
        DevToolsScriptHost firefox = host(::getpid(), t.windowTitle);
        const AppleScriptOutcome outcome =
            run(firefox, QStringLiteral("tell application id \"org.mozilla.firefox\" to get name of front window"));
        if (t.name) {
            EXPECT_EQ(outcome.kind, AppleScriptOutcome::Kind::string) << t.windowTitle.toStdString();
            EXPECT_EQ(outcome.string, *t.name);
        } else {
            // An empty title gives the no-such-object error rather than an empty string.
            EXPECT_EQ(outcome.error.number, AppleEventStatus::errAENoSuchObject);
        }
    }
}

TEST_F(DevToolsScriptHostTest, FailuresComeBackAsTheErrorsCallersTellApart)
{
    const QString pageScript = chromiumScript(QStringLiteral(R"(execute front window's active tab javascript "x.y")"));
    QTcpServer notWebSocket; // accepts and hangs up: a port that is no DevTools endpoint
    notWebSocket.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&notWebSocket, &QTcpServer::newConnection, &notWebSocket, [&] {
        QTcpSocket* socket = notWebSocket.nextPendingConnection();
        socket->close();
    });
    // `number` is always checked; `message` only when it is non-empty, which leaves unchecked the
    // text of the status 12 cases and of the Firefox and malformed-script cases.
    const struct Case {
        const char* what;
        std::function<void()> arrange;
        std::int32_t pid;
        QString source;
        std::int32_t number;
        QString message;
    } cases[] = {
        {"not running", [&] { running.removeAll(QStringLiteral("chromium")); }, ::getpid(), pageScript,
         AppleEventStatus::procNotFound, QStringLiteral("Application isn\u2019t running.")},
        {"no announced port", [&] { QFile::remove(profile.filePath(QStringLiteral("DevToolsActivePort"))); }, ::getpid(),
         pageScript, 12, {}},
        {"malformed announcement", [&] { browser.announceIn(profile.path(), QByteArray::number(browser.port()) + "\n/devtools/browser/x?y\n"); },
         ::getpid(), pageScript, 12, {}},
        {"port held by another process", [] {}, ::getppid(), pageScript, 12, {}},
        {"not a DevTools endpoint", [&] { browser.announceIn(profile.path(), QByteArray::number(notWebSocket.serverPort()) + "\n/devtools/browser/ab\n"); },
         ::getpid(), pageScript, -609, QStringLiteral("Connection is invalid.")},
        {"no page open", [&] { browser.targets = QJsonArray{target(QStringLiteral("SW"), QStringLiteral("service_worker"), {}, {})}; },
         ::getpid(), pageScript, AppleEventStatus::errAENoSuchObject, QStringLiteral("Chromium got an error: Can\u2019t get window 1.")},
        {"exception in the page",
         [&] {
             // Case "exception in the page": only the description's first line reaches the
             // message, after "JavaScript error: ", and the stack line is dropped.
             browser.evaluate = [](const QString&) {
                 return QJsonObject{{QStringLiteral("result"),
                                     QJsonObject{{QStringLiteral("result"), QJsonObject{{QStringLiteral("type"), QStringLiteral("object")}}},
                                                 {QStringLiteral("exceptionDetails"),
                                                  QJsonObject{{QStringLiteral("text"), QStringLiteral("Uncaught")},
                                                              {QStringLiteral("exception"),
                                                               QJsonObject{{QStringLiteral("description"),
                                                                            QStringLiteral("ReferenceError: x is not defined\n    at <anonymous>:1:1")}}}}}}}};
             };
         },
         ::getpid(), pageScript, -2700, QStringLiteral("JavaScript error: ReferenceError: x is not defined")},
        {"protocol error", [&] { browser.evaluate = [](const QString&) { return QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), QStringLiteral("Session closed")}}}}; }; },
         ::getpid(), pageScript, -2700, QStringLiteral("Chromium got an error: Session closed")},
        {"not a Chromium browser", [] {}, ::getpid(),
         QStringLiteral("tell application id \"org.mozilla.firefox\" to get URL of active tab of front window"), -1708, {}},
        {"a Safari command", [] {}, ::getpid(), QStringLiteral("tell application id \"chromium\" to get URL of front document"),
         -1708, QStringLiteral("Chromium got an error: get URL of front document doesn\u2019t understand the message.")},
        {"malformed script", [] {}, ::getpid(),
         chromiumScript(QStringLiteral(R"(execute front window's active tab javascript "a"b")")), -2741, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the defaults: `running` is saved here and restored at 587, and the
        // announcement is rewritten before `arrange` changes it.
        const QStringList wasRunning = running;
        browser.announceIn(profile.path());
        c.arrange();
        DevToolsScriptHost h = host(c.pid);
        const AppleScriptOutcome outcome = run(h, c.source);
        ASSERT_EQ(outcome.kind, AppleScriptOutcome::Kind::error);
        EXPECT_EQ(outcome.error.number, c.number) << outcome.error.message.value_or(QString()).toStdString();
        if (!c.message.isEmpty()) {
            EXPECT_EQ(outcome.error.message, c.message);
        }
        running = wasRunning;
        // Fresh fakes supply the default targets and evaluate, undoing each case's changes; of all
        // the cases only "no page open", "exception in the page" and "protocol error" connect to
        // this fake, giving the three paths checked below.
        browser.targets = FakeBrowser().targets;
        browser.evaluate = FakeBrowser().evaluate;
    }
    // Only the runs that found this process's own announced endpoint connected to it.
    EXPECT_EQ(browser.paths.size(), 3);
}

// A reply larger than any page text a capture keeps ends the conversation before it is held in
// memory; one at the page-text cap still comes through.
TEST_F(DevToolsScriptHostTest, AReplyPastTheMessageCapDropsTheConnection)
{
    const QString pageScript = chromiumScript(QStringLiteral(R"(execute front window's active tab javascript "x")"));
    auto replyOf = [this](qsizetype characters) {
        browser.evaluate = [characters](const QString&) {
            return evaluated({{QStringLiteral("type"), QStringLiteral("string")}, {QStringLiteral("value"), QString(characters, u'a')}});
        };
    };
    // 500,000 characters of 'a' is the size the test takes to be at the page-text cap, and it must
    // still arrive whole.
    replyOf(500'000);
    DevToolsScriptHost h = host();
    const AppleScriptOutcome fits = run(h, pageScript);
    ASSERT_EQ(fits.kind, AppleScriptOutcome::Kind::string) << fits.error.message.value_or(QString()).toStdString();
    EXPECT_EQ(fits.string.size(), 500'000);

    // One character past the byte cap; with one byte per 'a' plus the JSON around it, the reply
    // exceeds kMaxMessageBytes, and the run ends with the same "Connection is invalid." error as a
    // port that is no endpoint.
    replyOf(DevToolsScriptHost::kMaxMessageBytes + 1);
    const AppleScriptOutcome tooLarge = run(h, pageScript);
    ASSERT_EQ(tooLarge.kind, AppleScriptOutcome::Kind::error);
    EXPECT_EQ(tooLarge.error.number, -609);
    EXPECT_EQ(tooLarge.error.message, QStringLiteral("Connection is invalid."));
}

TEST_F(DevToolsScriptHostTest, AnUnansweredScriptCostsItsTimeOutInVirtualTime)
{
    // No reply to Runtime.evaluate, so only the time-out can end the run.
    browser.evaluate = [](const QString&) { return QJsonObject{}; };
    DevToolsScriptHost h = host();
    const Instant start = scheduler.now();
    const AppleScriptOutcome outcome =
        run(h, chromiumScript(QStringLiteral(R"(execute front window's active tab javascript "while(1){}")")),
            [&] { return !browser.lastEvaluate.isEmpty(); });
    ASSERT_EQ(outcome.kind, AppleScriptOutcome::Kind::error);
    EXPECT_EQ(outcome.error.number, AppleEventStatus::errAETimeout);
    // Virtual time moved by exactly the time-out, since run() advances it once and by that amount.
    EXPECT_DOUBLE_EQ((scheduler.now() - start).count(), timeoutSeconds);
    EXPECT_EQ(browser.lastEvaluate.value(QLatin1String("timeout")).toDouble(), timeoutSeconds * 1000);

    // A caller that waits less: the page's script gets that time, and the run ends with it.
    browser.lastEvaluate = {};
    // `lastEvaluate` was cleared just above, so the condition waits for this run's own request,
    // not the last one.
    const Instant second = scheduler.now();
    const AppleScriptOutcome shorter =
        run(h, chromiumScript(QStringLiteral(R"(execute front window's active tab javascript "while(1){}")")),
            [&] { return !browser.lastEvaluate.isEmpty(); }, Duration(1.5));
    EXPECT_EQ(shorter.error.number, AppleEventStatus::errAETimeout);
    EXPECT_DOUBLE_EQ((scheduler.now() - second).count(), 1.5);
    EXPECT_EQ(browser.lastEvaluate.value(QLatin1String("timeout")).toDouble(), 1500);
}

TEST_F(DevToolsScriptHostTest, ARunningBrowserNeedsNoConsent)
{
    DevToolsScriptHost h = host();
    // "chromium" is in `running`, so no consent is needed; "google-chrome" is not, so it reports
    // the application as not running.
    EXPECT_EQ(h.determinePermissionToAutomate(QStringLiteral("chromium"), true), AppleEventStatus::noErr);
    EXPECT_EQ(h.determinePermissionToAutomate(QStringLiteral("google-chrome"), false), AppleEventStatus::procNotFound);
}

// Desktop ids and bundle-style ids both map to the browser's configuration folder, and a browser
// outside the family maps to nothing.
TEST(DevToolsScriptHost, KnowsTheChromiumFamilyByDesktopAndBundleIdentifier)
{
    EXPECT_EQ(DevToolsScriptHost::chromiumFamily(QStringLiteral("chromium"))->configSubdirectory, QStringLiteral("chromium"));
    EXPECT_EQ(DevToolsScriptHost::chromiumFamily(QStringLiteral("com.brave.Browser"))->configSubdirectory,
              QStringLiteral("BraveSoftware/Brave-Browser"));
    EXPECT_FALSE(DevToolsScriptHost::chromiumFamily(QStringLiteral("org.mozilla.firefox")));
}

} // namespace
} // namespace lq
