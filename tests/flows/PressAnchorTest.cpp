// Where each flow opens its card when the desktop did not see the pointer at the press (a native
// window of a Wayland session): over the target's front window as the simulated window list
// places it, and at the pointer where it was seen or the target has no window on the list.

#include "flows/AskFlowCoordinator.h"
#include "flows/ExplainFlowCoordinator.h"
#include "flows/PressAnchor.h"
#include "panel/OverlayPlacementEngine.h"
#include "flows/TranscribeFlowCoordinator.h"

#include "FlowTestSupport.h"
#include "base/BlockingPool.h"
#include "capture/TextCaptureService.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimWindowList.h"

namespace lq {
namespace {

using testing::pumpUntil;

constexpr std::int32_t kNoWindows = 4242;
/// The editor's window in screen space (y up from the bottom of the 900-point display).
const QRectF kWindowFrame(100, 250, 800, 500);

class PressAnchorTest : public testing::FlowFixture {
protected:
    PressAnchorTest()
    {
        SimWindowSetup window;
        window.name = QStringLiteral("editor");
        window.title = QStringLiteral("notes.txt");
        window.bounds = QRectF(100, 150, 800, 500); // window-server space: (100, 250) up from the bottom
        SimApplicationSetup editor;
        editor.bundleIdentifier = QStringLiteral("org.example.Editor");
        editor.name = QStringLiteral("Editor");
        editor.windows = {window};
        target = desktop.addApplication(editor).pid();
        windowFrames = [this](std::int32_t pid) {
            return runBlocking([this, pid] { return TextCaptureService::frontWindowFrame(desktop.windowList(), desktop.screens(), pid); });
        };
    }

    TranscribeFlowServices transcribeServices()
    {
        return {.scheduler = scheduler,
                .apiClient = client,
                .audioCaptureService = recorder,
                .overlayManager = panels,
                .pasteText = {},
                .microphoneStatus = [this] { return microphoneStatus; },
                .showMicrophonePermissionAlert = {},
                .startCancelShortcut = [] {},
                .stopCancelShortcut = [] {},
                .shortcutInEffect = {},
                .seesPointer = [this] { return pointerSeen; },
                .frontWindowFrame = environment().frontWindowFrame};
    }

    /// Presses `flow`'s shortcut for `pid`; the anchor of the card it opens.
    std::optional<AnchorContext> press(const QString& flow, std::int32_t pid)
    {
        const std::size_t before = panels.anchors.size();
        std::optional<ExplainFlowCoordinator> explain;
        std::optional<AskFlowCoordinator> ask;
        std::optional<TranscribeFlowCoordinator> transcribe;
        // Refused: the card that says Accessibility is needed, or that the session is not ready,
        // opens at the same place.
        trusted = !flow.endsWith(QStringLiteral(" refused"));
        sessionReady = !flow.endsWith(QStringLiteral(" not ready"));
        if (flow.startsWith(QStringLiteral("explain"))) {
            explain.emplace(services(), environment());
            explain->handleExplainShortcut(pid);
        } else if (flow.startsWith(QStringLiteral("ask"))) {
            ask.emplace(services(), environment());
            ask->startAsk(pid, pressed);
        } else {
            transcribe.emplace(transcribeServices());
            transcribe->startRecording(pressed, pid);
        }
        const bool opened = pumpUntil(scheduler, [&] { return panels.anchors.size() > before; });
        recorder.cancelRecording();
        scheduler.runUntilIdle();
        if (!opened) return std::nullopt;
        return panels.anchors.back();
    }

    SimDesktop desktop{scheduler};
    std::int32_t target = 0;
    const AnchorContext pressed{std::nullopt, std::nullopt, QPointF(300, 400), QDateTime()};
};

// One rule for every card opened at a press: only an unseen pointer gives way, and only to a
// window the list places.
TEST_F(PressAnchorTest, AnUnseenPointerGivesWayToTheTargetsFrontWindowInEveryFlow)
{
    capture.selection = outcome(std::nullopt); // nothing selected: the explain flow takes the page road
    capture.page = page(QStringLiteral("Alpha particles are helium nuclei emitted by heavy atoms."));
    const QPointF windowCentre(500, 500), pointer(300, 400);
    struct Case {
        bool seen;
        bool hasWindow;
        QPointF expected;
    } const cases[] = {
        {false, true, windowCentre},
        {true, true, pointer},
        {false, false, pointer},
    };
    for (const char* flow : {"explain page", "explain refused", "ask", "ask refused", "ask not ready", "transcribe"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(flow) + (c.seen ? ", seen" : ", unseen") + (c.hasWindow ? ", a window" : ", no window"));
            pointerSeen = c.seen;
            const std::optional<AnchorContext> anchor = press(QString::fromLatin1(flow), c.hasWindow ? target : kNoWindows);
            ASSERT_TRUE(anchor) << "no card opened";
            EXPECT_EQ(anchor->mouseAtTrigger, c.expected);
            EXPECT_EQ(anchor->pointerSeen, c.seen);
            EXPECT_EQ(anchor->focusedWindowFrame, c.hasWindow ? std::optional(kWindowFrame) : std::nullopt);
            EXPECT_FALSE(anchor->selectionRect);
        }
    }
}

// A refusal waits for the window list as long as the rule does and no longer: its card opens the
// moment the list answers, and the step offered with it (the settings) comes with the card.
TEST_F(PressAnchorTest, AnAskRefusalOpensOverTheWindowOnceTheSlowListAnswers)
{
    static constexpr double kListAnswersAfter = 0.4;
    windowFrames = [this](std::int32_t pid) -> Task<std::optional<QRectF>> {
        co_await scheduler.sleep(Duration(kListAnswersAfter));
        co_return TextCaptureService::frontWindowFrame(desktop.windowList(), desktop.screens(), pid);
    };
    pointerSeen = false;
    trusted = false;
    AskFlowCoordinator ask(services(), environment());
    ask.startAsk(target, pressed);
    scheduler.runUntilIdle();
    scheduler.advance(Duration(kListAnswersAfter - 0.01));
    EXPECT_TRUE(panels.anchors.empty()) << "no card at the stale pointer before the list answers";
    EXPECT_EQ(settingsOpened, 0);
    scheduler.advance(Duration(0.01));
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return !panels.anchors.empty(); })) << "the card opens as the list answers";
    EXPECT_EQ(panels.anchors.back().mouseAtTrigger, QPointF(500, 500));
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_FALSE(ask.isStarting) << "a refused press starts nothing";
}

// A press whose pointer the desktop did not see opens its card where the window alone puts it:
// the same place wherever Xwayland last saw the pointer, never over the window's middle line, in
// the work area with its margin; over the window a pointer that was seen keeps the card off its line.
TEST_F(PressAnchorTest, AStalePointerNeverPlacesTheCard)
{
    const QRectF v = desktop.screens().screens().front().visibleFrame;
    std::optional<PanelPlacement> first;
    for (const QPointF stale : {QPointF(20, 20), QPointF(700, 450), QPointF(1400, 860), QPointF(500, 500)}) {
        SCOPED_TRACE(QStringLiteral("pointer last seen at %1,%2").arg(stale.x()).arg(stale.y()).toStdString());
        for (const bool seen : {false, true}) {
            const AnchorContext at{std::nullopt, std::nullopt, stale, QDateTime()};
            const Task<AnchorContext> anchored = anchorForUnseenPointer(at, seen, target, windowFrames);
            ASSERT_TRUE(pumpUntil(scheduler, [&] { return anchored.isReady(); }));
            const auto placed = OverlayPlacementEngine::placePanel(desktop.screens(), 300, anchored.result(), {}, {});
            ASSERT_TRUE(placed);
            const QRectF w = placed->windowFrame;
            const double top = placed->direction == PanelGrowthDirection::down ? w.bottom() - 40 : w.y() + 64 + placed->fit;
            const QRectF card(w.x() + 40, top - placed->fit, 480, placed->fit);
            EXPECT_TRUE(v.adjusted(8, 8, -8, -8).contains(card));
            const double line = seen ? stale.y() : kWindowFrame.center().y();
            EXPECT_FALSE(card.intersects(QRectF(kWindowFrame.x(), line - 12, kWindowFrame.width(), 24)));
            if (seen) continue;
            if (!first) first = placed;
            EXPECT_EQ(*placed, *first) << "the stale pointer moved the card";
        }
    }
}

// A card anchored to a rectangle of its own (the install wizard's, in practice) keeps it, and
// the window list is not asked.
TEST_F(PressAnchorTest, AnAnchorWithARectangleKeepsItsPointer)
{
    int asked = 0;
    AnchorContext beside = pressed;
    beside.selectionRect = QRectF(600, 300, 200, 100);
    const Task<AnchorContext> placed = anchorForUnseenPointer(beside, false, target, [&](std::int32_t) {
        ++asked;
        return Task<std::optional<QRectF>>::fromValue(QRectF(0, 0, 100, 100));
    });
    ASSERT_TRUE(placed.isReady());
    EXPECT_EQ(placed.result().mouseAtTrigger, pressed.mouseAtTrigger);
    EXPECT_EQ(asked, 0);
}

} // namespace
} // namespace lq
