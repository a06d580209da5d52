// The explain flow against the development backend: the selection and page roads, late
// context, detail and follow-ups, what each backend fault shows, and panels closed midway.

#include "flows/ExplainFlowCoordinator.h"

#include "FlowTestSupport.h"
#include "backend/SessionService.h"
#include "main/devbackend/DevBackendAnswers.h"

#include "base/Log.h"

#include <QRegularExpression>

namespace lq {
namespace {

using devbackend::DevBackendReply;
using testing::pumpUntil;

using testing::kSelected;

class ExplainFlowTest : public testing::FlowFixture {
protected:
    /// Runs one request to its end.
    void explain(std::optional<std::int32_t> pid = 42)
    {
        Task<void> run = flow.runExplain(pid, anchor);
        ASSERT_TRUE(pumpUntil(scheduler, [&] { return run.isReady(); }));
    }

    /// A finished selection answer, its session returned.
    std::shared_ptr<OverlaySession> answeredSelection(ViewMode mode = ViewMode::explain)
    {
        const auto session = panels.createSession(mode, selection(kSelected), std::nullopt, anchor);
        Task<void> run = flow.startAnswerStream(session);
        EXPECT_TRUE(pumpUntil(scheduler, [&] { return run.isReady(); }));
        return session;
    }

    const AnchorContext anchor{std::nullopt, std::nullopt, QPointF(300, 400), QDateTime()};
    ExplainFlowCoordinator flow{services(), environment()};
};

TEST_F(ExplainFlowTest, SelectionRoadReadsThenExplainsTheSettledContext)
{
    SelectionContext settledContext = selection(kSelected);
    settledContext.fullText = QStringLiteral("Chapter 2. ") + kSelected + QStringLiteral(" It explains alpha decay.");
    SelectionContext fast = selection(kSelected);
    fast.windowScreenRect = QRectF(40, 120, 900, 600);
    capture.selection = outcome(fast);
    TaskCompletion<SettledSelectionCapture> settling;
    capture.selection.settled = settling.task();

    Task<void> run = flow.runExplain(42, anchor);
    scheduler.runUntilIdle();
    // The panel is up beside the selection while the capture settles; nothing is sent yet.
    const QStringList reading{"showLoading: Reading your screen…", "chip: selection(Tunnelling lets particles cross barriers)",
                              "url: https://example.org/notes"};
    EXPECT_EQ(panels.log, reading);
    EXPECT_EQ(capture.selectionTargets, (std::vector<std::optional<std::int32_t>>{42}));
    EXPECT_EQ(capture.panelShown, (std::vector<Instant>{capture.selection.hotkeyTime}));
    EXPECT_EQ(panels.anchors.back().selectionRect, QRectF(100, 200, 80, 16));
    EXPECT_EQ(panels.anchors.back().focusedWindowFrame, QRectF(40, 120, 900, 600)) << "the capture's, kept to";
    EXPECT_EQ(panels.anchors.back().mouseAtTrigger, QPointF(300, 400));
    EXPECT_TRUE(explainRequests().isEmpty());

    settling.resolve(SettledSelectionCapture{settledContext, std::nullopt, std::nullopt});
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return run.isReady(); }));
    EXPECT_EQ(steps(), reading + QStringList({"showLoading: Explaining...", "finish"}));
    const QJsonObject body = lastExplainBody();
    EXPECT_TRUE(body.value("context").toString().contains(QStringLiteral("alpha decay")));
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("explainer-model"));
    EXPECT_FALSE(body.contains("question"));
    EXPECT_FALSE(body.value("detailed").toBool());
    EXPECT_EQ(panels.last().content, devbackend::markdownAnswer(body));
    EXPECT_TRUE(panels.last().onRetry);
}

TEST_F(ExplainFlowTest, TheShortcutTakesItsAnchorAndStartsTheRequestLater)
{
    capture.selection = outcome(selection(kSelected, std::nullopt));
    flow.handleExplainShortcut(std::nullopt);
    EXPECT_TRUE(capture.selectionTargets.empty()); // returns at once
    ASSERT_TRUE(waitForLog("finish"));
    EXPECT_EQ(capture.selectionTargets, (std::vector<std::optional<std::int32_t>>{std::nullopt}));
    // No rectangle: the panel is placed from the mouse.
    EXPECT_EQ(panels.anchors.back().selectionRect, std::nullopt);
    EXPECT_EQ(panels.anchors.back().mouseAtTrigger, QPointF(300, 400));
    EXPECT_EQ(panels.anchors.back().capturedAt, scheduler.clock().wallNow());
    // Without a settled task "Explaining..." follows at once, with the fast context.
    EXPECT_EQ(steps(), (QStringList{"showLoading: Reading your screen…", "chip: selection(Tunnelling lets particles cross barriers)",
                                    "url: https://example.org/notes", "showLoading: Explaining...", "finish"}));
}

// Where the desktop did not see the pointer at the press (a native window of a Wayland session),
// a selection without a place opens the card over the middle of the window it came from.
TEST_F(ExplainFlowTest, AnUnseenPointerGivesWayToTheSelectionsWindowOnlyWhenTheSelectionHasNoPlace)
{
    const QRectF window(40, 120, 900, 600);
    struct Case {
        const char* name;
        bool seen;
        std::optional<QRectF> rect;
        std::optional<QRectF> window;
        QPointF mouse;
    } const cases[] = {
        {"unseen, no place, a window", false, std::nullopt, window, QPointF(490, 420)},
        {"seen, no place", true, std::nullopt, window, QPointF(300, 400)},
        {"unseen, the selection placed", false, QRectF(100, 200, 80, 16), window, QPointF(300, 400)},
        {"unseen, no place, no window", false, std::nullopt, std::nullopt, QPointF(300, 400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pointerSeen = c.seen;
        SelectionContext fast = selection(kSelected, c.rect);
        fast.windowScreenRect = c.window;
        capture.selection = outcome(fast);
        panels.log.clear();
        flow.handleExplainShortcut(42);
        ASSERT_TRUE(waitForLog("finish"));
        EXPECT_EQ(panels.anchors.back().mouseAtTrigger, c.mouse);
        EXPECT_EQ(panels.anchors.back().selectionRect, c.rect);
    }
}

TEST_F(ExplainFlowTest, SelectionPreviewIsFortyCharactersWithLineFeedsAsSpaces)
{
    const struct {
        QString selected;
        QString preview;
    } cases[] = {
        {QStringLiteral("short\nline"), QStringLiteral("short line")},
        {QStringLiteral("0123456789\n0123456789\n0123456789\n0123456789\nrest"),
         QStringLiteral("0123456789 0123456789 0123456789 0123456")},
        // Characters, not code units: each flag and each accented letter counts once.
        {QStringLiteral("🇫🇷").repeated(41), QStringLiteral("🇫🇷").repeated(40)},
        {QStringLiteral("e\u0301").repeated(45), QStringLiteral("e\u0301").repeated(40)},
        {QStringLiteral("  padded "), QStringLiteral("  padded ")},
    };
    for (const auto& c : cases) EXPECT_EQ(selectionPreview(c.selected), c.preview) << c.selected.toStdString();
}

TEST_F(ExplainFlowTest, ChecksComeBeforeAnyCapture)
{
    const struct {
        bool trusted;
        bool ready;
        std::optional<QString> notice;
        QString shown;
        int settings;
        int unlockAsks; // a press while the session waits is the user asking for the keyring again
    } cases[] = {
        {false, true, std::nullopt, "error(plain): " + accessibilityRequiredMessage(), 1, 0},
        {true, false, std::nullopt, "error(plain): " + kSessionNotReadyMessage, 0, 1},
        // The session waiting for a locked keyring says so, and how to go on.
        {true, false, QStringLiteral("Sign-in is waiting: the keyring is locked."), "error(plain): Sign-in is waiting: the keyring is locked.", 0, 1},
    };
    for (const auto& c : cases) {
        panels.log.clear();
        settingsOpened = 0;
        unlockAsks = 0;
        trusted = c.trusted;
        sessionReady = c.ready;
        sessionNotice = c.notice;
        explain();
        EXPECT_EQ(panels.log, QStringList{c.shown});
        EXPECT_EQ(settingsOpened, c.settings);
        EXPECT_EQ(unlockAsks, c.unlockAsks);
        EXPECT_TRUE(capture.selectionTargets.empty());
        EXPECT_FALSE(panels.last().onRetry);
    }
}

// The keyring unlocked while its card is up: the card goes and the press is answered; a card the
// user closed first stays closed.
TEST_F(ExplainFlowTest, TheKeyringCardTurnsIntoTheAnswerOnceTheSessionIsReady)
{
    for (const bool closedByUser : {false, true}) {
        SCOPED_TRACE(closedByUser ? "closed by the user" : "left open");
        panels.log.clear();
        capture.selectionTargets.clear();
        readiness.set(false);
        capture.selection = outcome(selection(kSelected));
        sessionReady = false;
        sessionNotice = SessionService::kLockedKeyringNotice;
        explain();
        ASSERT_EQ(panels.log, QStringList{"error(plain): " + SessionService::kLockedKeyringNotice});
        if (closedByUser) panels.closeSession(panels.open.back());

        sessionReady = true;
        sessionNotice.reset();
        readiness.set(true);
        if (closedByUser) {
            scheduler.runUntilIdle();
            EXPECT_TRUE(capture.selectionTargets.empty());
            EXPECT_EQ(panels.log.size(), 2);
            continue;
        }
        ASSERT_TRUE(waitForLog("finish"));
        EXPECT_EQ(panels.log.value(1), "closed");
        EXPECT_EQ(capture.selectionTargets, (std::vector<std::optional<std::int32_t>>{42}));
        EXPECT_EQ(panels.open.size(), 1u) << "only the answer's card";
    }
}

TEST_F(ExplainFlowTest, NothingSelectedTakesThePageRoad)
{
    const QString twenty = QStringLiteral("abcdefghij0123456789");
    const struct {
        const char* name;
        std::optional<SelectionContext> fast;
        std::optional<PageContext> page;
        bool answered;
        std::optional<QString> unanswered = std::nullopt; // the application that did not answer
        QString error = ExplainFlowCoordinator::kNoContentFound;
    } cases[] = {
        {"no selection, no page", std::nullopt, std::nullopt, false},
        {"only white space selected, 20 characters", selection(QStringLiteral(" \n\t ")), page(" \n" + twenty + "\n "), false},
        {"no selection, 21 characters", std::nullopt, page(twenty + QStringLiteral("!")), true},
        {"21 characters, one of them an emoji", std::nullopt, page(twenty + QStringLiteral("👍🏽")), true},
        // An application that hung is named, rather than the user told nothing was selected.
        {"no answer, no page", std::nullopt, std::nullopt, false, QStringLiteral("Kate"),
         QStringLiteral("Kate did not answer in time.")},
        {"no answer from a nameless one", std::nullopt, page(twenty), false, QString(),
         QStringLiteral("The application did not answer in time.")},
        {"no answer, but a page", std::nullopt, page(twenty + QStringLiteral("!")), true, QStringLiteral("Kate")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panels.log.clear();
        capture.selection = outcome(c.fast);
        capture.selection.unansweredApplication = c.unanswered;
        capture.page = c.page;
        explain(7);
        const auto& call = capture.pageCalls.back();
        EXPECT_EQ(call.targetPID, 7);
        EXPECT_EQ(call.maxScrollIterations, 20);
        EXPECT_TRUE(call.restoreScrollPosition);
        EXPECT_EQ(call.scrollTimeBudget, 10.0);
        EXPECT_EQ(call.overlapThreshold, 0.25);
        EXPECT_EQ(panels.anchors.back().selectionRect, std::nullopt);
        if (!c.answered) {
            EXPECT_EQ(panels.log, (QStringList{"showLoading: Reading page...", "error(plain): " + c.error}));
            continue;
        }
        // The page chip stays through the answer: no later loading text resets the card.
        EXPECT_EQ(steps(), (QStringList{"showLoading: Reading page...", "chip: page(Alpha decay)",
                                        "url: https://example.org/alpha", "finish"}));
        const QJsonObject body = lastExplainBody();
        EXPECT_EQ(body.value("mode").toString(), QStringLiteral("page"));
        EXPECT_EQ(body.value("question").toString(), ExplainFlowCoordinator::kPageQuestion);
        EXPECT_EQ(body.value("model").toString(), QStringLiteral("ask-model"));
    }
}

TEST_F(ExplainFlowTest, RetrySendsWhatTheSessionHoldsThen)
{
    TaskCompletion<std::optional<DeepDocumentContext>> lateDocument;
    capture.selection = outcome(selection(kSelected),
                                SettledSelectionCapture{selection(kSelected), lateDocument.task(), std::nullopt});
    server().enqueue("/api/explain", DevBackendReply::json(503, {}));
    explain();
    EXPECT_EQ(panels.log.last(), "error(network): Service temporarily unavailable. Please try again later.");
    const auto session = panels.open.back();

    // The deep document arrives late; it changes the session, not the card.
    const QStringList before = panels.log;
    lateDocument.resolve(DeepDocumentContext{QStringLiteral("The whole deep document: Tunnelling lets particles cross barriers."),
                                             ExtractionMethod::axTree, std::nullopt, std::nullopt, std::nullopt});
    scheduler.runUntilIdle();
    EXPECT_EQ(panels.log, before);
    ASSERT_TRUE(session->selectionContext->deepDocument);

    panels.last().retry();
    ASSERT_TRUE(waitForLog("finish"));
    EXPECT_EQ(explainRequests().size(), 2);
    EXPECT_TRUE(lastExplainBody().value("context").toString().contains(QStringLiteral("whole deep document")));

    // A Retry whose session was closed sends nothing.
    const auto retry = session->controller->onRetry;
    panels.closeSession(session);
    retry();
    scheduler.runUntilIdle();
    EXPECT_EQ(explainRequests().size(), 2);
}

TEST_F(ExplainFlowTest, LateContextChangesOnlyTheNextRequest)
{
    const auto session = answeredSelection();
    const QStringList answered = panels.log;
    VisibleScreenContext screen;
    screen.activeApplicationName = QStringLiteral("Editor");

    // A late screen context fills a context without one, and is ignored by one that has one.
    Task<void> first = applyLateScreenContext(Task<std::optional<VisibleScreenContext>>::fromValue(screen), session);
    EXPECT_EQ(session->selectionContext->visibleScreenContext, screen);
    VisibleScreenContext other;
    other.activeApplicationName = QStringLiteral("Other");
    applyLateScreenContext(Task<std::optional<VisibleScreenContext>>::fromValue(other), session);
    EXPECT_EQ(session->selectionContext->visibleScreenContext, screen);
    applyLateDeepDocument(Task<std::optional<DeepDocumentContext>>::fromValue(
                              DeepDocumentContext{QStringLiteral("Deep text that arrived late: Tunnelling lets particles cross barriers."), ExtractionMethod::axTree,
                                                  std::nullopt, std::nullopt, std::nullopt}),
                          session);
    EXPECT_EQ(panels.log, answered);

    Task<void> followup = askFollowup(QStringLiteral("And then?"), session, client);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return followup.isReady(); }));
    const QJsonObject body = lastExplainBody();
    EXPECT_TRUE(body.value("context").toString().contains(QStringLiteral("Deep text that arrived late:")));
    EXPECT_EQ(body.value("question").toString(), QStringLiteral("And then?"));

    // A late result for a session that is gone is dropped.
    TaskCompletion<std::optional<DeepDocumentContext>> late;
    std::weak_ptr<OverlaySession> released;
    {
        auto gone = panels.createSession(ViewMode::explain, selection(kSelected), std::nullopt, anchor);
        released = gone;
        applyLateDeepDocument(late.task(), gone);
        panels.closeSession(gone);
    }
    EXPECT_TRUE(released.expired());
    late.resolve(DeepDocumentContext{});
    scheduler.runUntilIdle();
}

TEST_F(ExplainFlowTest, DetailStreamsIntoItsAreaAndAFailureKeepsTheAnswer)
{
    // A page answer has no detailed form.
    const auto pageSession = panels.createSession(ViewMode::explain, std::nullopt, page(QStringLiteral("x")), anchor);
    Task<void> none = flow.fetchDetail(pageSession);
    EXPECT_TRUE(none.isReady());
    EXPECT_TRUE(panels.log.isEmpty());

    // Any session with a selection, an ask one too, gets the explain form with "detailed".
    const auto session = answeredSelection(ViewMode::ask);
    const QString answer = panels.panel(session).content;
    panels.log.clear();
    Task<void> detail = flow.fetchDetail(session);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return detail.isReady(); }));
    const QJsonObject body = lastExplainBody();
    EXPECT_TRUE(body.value("detailed").toBool());
    EXPECT_FALSE(body.contains("mode"));
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("explainer-model"));
    EXPECT_EQ(steps(), (QStringList{"isLoadingDetail: true", "lamp", "isLoadingDetail: false", "isStreaming: false", "lamp"}));

    const struct {
        DevBackendReply reply;
        QString row;
    } failures[] = {
        {DevBackendReply::json(500, {{"error", "Model overloaded"}}), QStringLiteral("followupError: Error (500): Model overloaded")},
        {DevBackendReply::answer({}), QStringLiteral("followupError: No response received")},
    };
    for (const auto& f : failures) {
        panels.log.clear();
        server().enqueue("/api/explain", f.reply);
        Task<void> failing = flow.fetchDetail(session);
        ASSERT_TRUE(pumpUntil(scheduler, [&] { return failing.isReady(); }));
        EXPECT_EQ(panels.log.last(), f.row);
        EXPECT_TRUE(panels.log.filter(QStringLiteral("error(")).isEmpty()) << "the answer was replaced";
        EXPECT_TRUE(panels.log.contains(QStringLiteral("isLoadingDetail: false")));
        EXPECT_EQ(panels.panel(session).content, answer);
    }
}

TEST_F(ExplainFlowTest, FollowupsAskAboutTheSessionsContextInItsMode)
{
    const struct {
        const char* name;
        ViewMode mode;
        bool hasSelection;
        bool hasPage;
        std::optional<QString> sentMode; // none: no request
        QString model;
    } cases[] = {
        {"explain selection", ViewMode::explain, true, false, QString(), QStringLiteral("explainer-model")},
        {"ask selection", ViewMode::ask, true, false, QStringLiteral("ask"), QStringLiteral("ask-model")},
        {"page", ViewMode::explain, false, true, QStringLiteral("page"), QStringLiteral("ask-model")},
        {"neither", ViewMode::ask, false, false, std::nullopt, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panels.log.clear();
        const int before = explainRequests().size();
        const auto session = panels.createSession(c.mode, c.hasSelection ? std::optional(selection(kSelected)) : std::nullopt,
                                                  c.hasPage ? std::optional(page(QStringLiteral("A page about decay."))) : std::nullopt,
                                                  anchor);
        Task<void> followup = askFollowup(QStringLiteral("Why?"), session, client);
        ASSERT_TRUE(pumpUntil(scheduler, [&] { return followup.isReady(); }));
        if (!c.sentMode) {
            EXPECT_EQ(panels.log, (QStringList{"beginFollowup", "followupError: Context lost"}));
            EXPECT_EQ(explainRequests().size(), before);
            continue;
        }
        EXPECT_EQ(steps(), (QStringList{"beginFollowup", "finishFollowup"}));
        const QJsonObject body = lastExplainBody();
        EXPECT_EQ(body.value("question").toString(), QStringLiteral("Why?"));
        EXPECT_EQ(body.value("mode").toString(), *c.sentMode);
        EXPECT_EQ(body.value("model").toString(), c.model);
    }
}

TEST_F(ExplainFlowTest, AFollowupWhileTheAnswerStreamsFinishesTheAnswerFirst)
{
    int finalized = 0;
    server().enqueue("/api/explain",
                     DevBackendReply::answer({QStringLiteral("First half, "), QStringLiteral("second half.")}).holdingAfter(1));
    capture.selection = outcome(selection(kSelected));
    Task<void> run = flow.runExplain(42, anchor);
    ASSERT_TRUE(waitForLog("content: First half, "));
    const auto session = panels.open.back();
    session->controller->onContentFinalized = [&] { ++finalized; };

    Task<void> followup = askFollowup(QStringLiteral("Why?"), session, client);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return followup.isReady() && run.isReady(); }));
    EXPECT_EQ(steps().mid(steps().indexOf("showLoading: Explaining...")),
              (QStringList{"showLoading: Explaining...", "finish", "beginFollowup", "finishFollowup"}));
    EXPECT_EQ(finalized, 1);
    EXPECT_EQ(panels.panel(session).content, QStringLiteral("First half, "));
    // The cut answer's transfer was closed.
    EXPECT_TRUE(server().waitFor([](const auto& log) { return log.first().clientLeftEarly; }));
    server().release();
}

TEST_F(ExplainFlowTest, AClosedPanelIsNeverBroughtBack)
{
    // Closed while the capture settles: no "Explaining...", nothing sent.
    capture.selection = outcome(selection(kSelected));
    TaskCompletion<SettledSelectionCapture> settling;
    capture.selection.settled = settling.task();
    Task<void> run = flow.runExplain(42, anchor);
    scheduler.runUntilIdle();
    panels.dismiss(panels.open.back());
    settling.resolve(SettledSelectionCapture{selection(kSelected), std::nullopt, std::nullopt});
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return run.isReady(); }));
    EXPECT_EQ(panels.log.last(), "closed");

    // Closed while the page is read: no error shown on it, nothing sent.
    panels.log.clear();
    capture.selection = outcome(std::nullopt);
    capture.holdPage = true;
    Task<void> pageRun = flow.runExplain(42, anchor);
    scheduler.runUntilIdle();
    panels.dismiss(panels.open.back());
    capture.heldPage->resolve(page(QStringLiteral("Plenty of page text to answer about.")));
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return pageRun.isReady(); }));
    EXPECT_EQ(panels.log, (QStringList{"showLoading: Reading page...", "closed"}));
    EXPECT_TRUE(explainRequests().isEmpty());
}

TEST_F(ExplainFlowTest, DemoCallbacksFinishTheCardOnlyAfterAChunk)
{
    for (const bool withChunk : {false, true}) {
        SCOPED_TRACE(withChunk);
        panels.log.clear();
        const auto session = panels.createSession(ViewMode::explain, std::nullopt, std::nullopt, anchor);
        const auto received = std::make_shared<bool>(false);
        auto producer = std::make_shared<AnswerChannel>();
        if (withChunk) producer->yield(QStringLiteral("Sample"));
        producer->finish();
        Task<void> run = runAnswerStream(AnswerStream(producer), session, flow.demoStreamCallbacks(received, session));
        scheduler.runUntilIdle();
        ASSERT_TRUE(run.isReady());
        EXPECT_EQ(*received, withChunk);
        EXPECT_EQ(panels.log, withChunk ? QStringList({"content: Sample", "finish"}) : QStringList());
    }
}

// What the user sees for each way the backend can answer.
TEST_F(ExplainFlowTest, EachBackendFaultShowsItsTextAndKind)
{
    const QString unreachable = QStringLiteral("error(network): Can't reach Lumenquill's servers. Check your internet connection and try again.");
    const QByteArray piece = DevBackendReply::answerEvent(QStringLiteral("Part"));
    QStringList long250k;
    for (int i = 0; i < 250; ++i) long250k << QString(1000, QLatin1Char('a' + i % 26));
    const struct {
        const char* name;
        DevBackendReply reply;
        QStringList tail;   // the last lines of the panel log
        bool releaseAfterFirstChunk;
    } cases[] = {
        {"401", DevBackendReply::json(401, {{"error", "no session"}}), {"error(plain): Session not ready. Please try again."}, false},
        {"429", DevBackendReply::json(429, {}), {"error(plain): Too many requests. Please slow down."}, false},
        {"503", DevBackendReply::json(503, {}), {"error(network): Service temporarily unavailable. Please try again later."}, false},
        {"500 with a JSON error", DevBackendReply::json(500, {{"error", "Model overloaded"}}),
         {"error(network): Error (500): Model overloaded"}, false},
        {"HTML 502", DevBackendReply::text(502, "<html><body>Bad gateway</body></html>", "text/html"),
         {"error(network): Server error: 502"}, false},
        {"reset mid-stream", DevBackendReply::answer({QStringLiteral("Part")}, false).holdingAfter(1).endingWith(DevBackendReply::Ending::reset),
         {"content: Part", unreachable}, true},
        {"chunked body cut short",
         DevBackendReply::rawResponse({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                                       QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n"}),
         {"content: Part", unreachable}, false},
        {"an error object inside a 200 stream",
         DevBackendReply::rawStream({piece, "data: {\"error\": {\"message\": \"quota exceeded\"}}\n\n", DevBackendReply::answerEvent("more")}),
         {"content: Part", "error(plain): Error (200): quota exceeded"}, false},
        {"a complete body without [DONE]", DevBackendReply::answer({QStringLiteral("Part")}, false), {"content: Part", "finish"}, false},
        {"a 250 KB answer", DevBackendReply::answer(long250k),
         {"content: <200000 units>", "finish", "followupError: Answer cut at 200,000 characters."}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panels.log.clear();
        server().enqueue("/api/explain", c.reply);
        capture.selection = outcome(selection(kSelected));
        Task<void> run = flow.runExplain(42, anchor);
        if (c.releaseAfterFirstChunk) {
            ASSERT_TRUE(waitForLog("content: "));
            server().release();
        }
        ASSERT_TRUE(pumpUntil(scheduler, [&] { return run.isReady(); }));
        EXPECT_EQ(panels.log.mid(panels.log.size() - c.tail.size()), c.tail);
    }
}

TEST_F(ExplainFlowTest, AStalledAnswerTimesOutInVirtualTimeWithRetry)
{
    server().enqueue("/api/explain", DevBackendReply::answer({QStringLiteral("Part")}, false).endingWith(DevBackendReply::Ending::stall));
    capture.selection = outcome(selection(kSelected));
    Task<void> run = flow.runExplain(42, anchor);
    ASSERT_TRUE(waitForLog("content: Part"));
    scheduler.advance(Duration(59.5));
    scheduler.runUntilIdle();
    EXPECT_FALSE(run.isReady());
    scheduler.advance(Duration(0.5));
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return run.isReady(); }));
    EXPECT_EQ(panels.log.last(), "error(network): Network error: The request timed out.");
}

// A page address with a user name and password: the card, the request and the log carry the
// address without them, wherever it was captured (the selection, the page, a window on screen).
TEST_F(ExplainFlowTest, APasswordInAPageAddressLeavesNowhere)
{
    const QString withPassword = QStringLiteral("https://alice:s3cretpw@example.org/notes?x=1#top");
    SelectionContext context = selection(kSelected);
    context.url = withPassword;
    VisibleWindowContext window;
    window.appName = QStringLiteral("Browser");
    window.windowTitle = QStringLiteral("Notes");
    window.url = withPassword;
    window.textSnippet = QStringLiteral("Notes on tunnelling");
    context.visibleScreenContext = VisibleScreenContext{42, std::nullopt, QStringLiteral("Browser"), {window}};
    PageContext pageContext = page(QStringLiteral("A page about alpha decay and tunnelling, long enough."));
    pageContext.url = withPassword;

    LogCapture logs;
    capture.selection = outcome(context);
    explain();
    capture.selection = outcome(std::nullopt);
    capture.page = pageContext;
    explain(7);

    const QRegularExpression credential(QStringLiteral("alice|s3cretpw"));
    EXPECT_EQ(panels.log.filter(credential), QStringList());
    EXPECT_TRUE(panels.log.contains(QStringLiteral("url: https://example.org/notes?x=1#top"))) << panels.log.join(u'|').toStdString();
    const auto requests = explainRequests();
    ASSERT_EQ(requests.size(), 2);
    for (const auto& request : requests) EXPECT_FALSE(QString::fromUtf8(request.body).contains(credential)) << request.body.constData();
    EXPECT_EQ(requests.last().json().value("pageUrl").toString(), QStringLiteral("https://example.org/notes?x=1#top"));
    for (const LogRecord& record : logs.records()) EXPECT_FALSE(record.message.contains(credential)) << record.message.toStdString();
}

} // namespace
} // namespace lq
