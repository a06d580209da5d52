/*
 * Tests TextPaster, which puts text on a simulated pasteboard, posts a paste keystroke to a target
 * application and later restores the user's earlier pasteboard contents. Each test drives a
 * simulated desktop on a virtual-time scheduler from CaptureTest, and calls finish to run a paste
 * to its outcome. The cases cover restore timing: a 300 ms floor, a 2 s cap, and noticing the read
 * within one poll interval. They also check that a newer copy is never overwritten, that the
 * keystroke carries Command alone, and that pastes and clipboard reads queue through the shared
 * CaptureArbiter. The last cases cover which outcomes leave the pasteboard and keyboard untouched.
 */
#include "CaptureTestSupport.h"

#include "capture/ClipboardSelectionExtractor.h"
#include "capture/TextPaster.h"

namespace lq {
namespace {

using capturetest::CaptureTest;
using capturetest::kUserClip;
using Item = SimPasteboard::Item;

const QString kAnswer = QStringLiteral("the answer");

class TextPasterTest : public CaptureTest {
protected:
    // Adds an editor holding "Dear team,\n" with an empty selection at offset 11, the end of its
    // 11 UTF-16 units, and sets it to read the pasteboard readDelay seconds into a paste.
    SimApplication& addTarget(double readDelay = 0)
    {
        SimApplication& app = addEditor(QStringLiteral("Dear team,\n"), text::Utf16Range{11, 0});
        SimPasteBehavior paste;
        paste.readDelay = Duration(readDelay);
        app.setPasteBehavior(paste);
        return app;
    }

    SimPasteboard& pasteboard = desktop.pasteboard();
    // The paster shares this arbiter, so work started through arbiter.run, such as a clipboard
    // read, and pastes run one after another rather than overlapping.
    CaptureArbiter arbiter;
    TextPaster paster{arbiter, pasteboard, desktop.keyboardEvents(), desktop.workspace(), scheduler};
};

// The application gets the text whenever it reads within 2 s; the user's contents come back once
// it has, not before 300 ms.
TEST_F(TextPasterTest, RestoresTheUsersContentsOnceTheApplicationHasRead)
{
    // restoredAfter is the virtual time, in seconds from the paste's start, at which the saved
    // contents are expected back; pasted is what the application is expected to have read.
    struct Case {
        const char* name;
        std::vector<Item> before;
        double readDelay;
        double restoredAfter;
        QString pasted;
    };
    // The last case traces the 2 s cap. The application would read at 3 s, but the restore comes
    // at 2 s, so it reads the user's own text instead of kAnswer, and the outcome is still pasted.
    const Case cases[] = {
        {"reads at once", kUserClip, 0, 0.3, kAnswer},
        {"reads at 500 ms", kUserClip, 0.5, 0.5, kAnswer},
        {"empty pasteboard stays empty", {}, 0, 0.3, kAnswer},
        {"reads after 3 s", kUserClip, 3.0, 2.0, QStringLiteral("what the user copied")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimApplication& app = addTarget(c.readDelay);
        pasteboard.setContents(c.before);
        const Instant start = scheduler.now();
        auto paste = paster.pasteText(kAnswer, app.pid());
        EXPECT_EQ(finish(paste), PasteOutcome::pasted);
        // The read is noticed at the next look, at most one poll interval later.
        const double elapsed = (scheduler.now() - start).count();
        // For the 0.5 s case the restore may land anywhere from 0.5 s to 0.5 s plus
        // readPollInterval; the 1e-3 margin absorbs rounding in the duration arithmetic.
        EXPECT_GE(elapsed, c.restoredAfter - 1e-3);
        EXPECT_LE(elapsed, c.restoredAfter + TextPaster::readPollInterval.count() + 1e-3);
        // Contents must come back exactly, so an empty pasteboard must end empty rather than keep
        // kAnswer.
        EXPECT_EQ(pasteboard.contents(), c.before);
        // Advancing 3 s lets the slow application in the last case make its late read, so pastes()
        // shows what it finally got.
        scheduler.advance(Duration(3));
        EXPECT_EQ(app.pastes(), (std::vector<std::optional<QString>>{c.pasted}));
    }
}

// A copy made by anyone while the paste waits for its restore is newer than the saved contents:
// it stays, whenever the restore comes.
TEST_F(TextPasterTest, ACopyDuringThePasteWindowSurvivesTheRestore)
{
    // Contents written by another writer at copyAt seconds, while the paste is still waiting to
    // restore.
    const std::vector<Item> theirs = {{PasteboardType::string, QByteArray("copied meanwhile")}};
    struct Case {
        const char* name;
        double readDelay;
        double copyAt;
    };
    // The copy lands before the floor, before a slow application's read, and just after a read at
    // 0.5 s, before that read has been noticed.
    const Case cases[] = {
        {"before the 300 ms floor", 0, 0.2},
        {"while a slow application has not read yet", 3.0, 0.2},
        {"after the application read", 0.5, 0.52},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimApplication& app = addTarget(c.readDelay);
        pasteboard.setContents(kUserClip);
        // Scheduled before the paste starts, so it fires at copyAt on the virtual clock while
        // finish or advance runs the scheduler.
        scheduler.after(Duration(c.copyAt), [&] { pasteboard.setContents(theirs, 4242); });
        auto paste = paster.pasteText(kAnswer, app.pid());
        EXPECT_EQ(finish(paste), PasteOutcome::pasted);
        // Runs past any restore, even the 2 s cap, before checking that the other writer's
        // contents remain.
        scheduler.advance(Duration(3));
        EXPECT_EQ(pasteboard.contents(), theirs);
    }
}

TEST_F(TextPasterTest, SendsCommandVAloneEvenWithShiftHeld)
{
    SimApplication& app = addTarget();
    // The user is holding Shift while the paste is sent.
    desktop.keyboardEvents().setHeldModifiers(EventFlags::maskShift);
    auto paste = paster.pasteText(kAnswer, app.pid());
    finish(paste);
    // Exactly two events are expected. Each must carry code 9, only the Command flag, and an event
    // source in the HID-system state, so the held Shift does not reach the paste.
    const auto posted = desktop.keyboardEvents().postedKeyEvents();
    ASSERT_EQ(posted.size(), 2u);
    for (const auto& event : posted) {
        EXPECT_EQ(event.keyCode, 9);
        EXPECT_EQ(event.flags, EventFlags::maskCommand);
        ASSERT_TRUE(event.source);
        EXPECT_EQ(event.source->state, EventSourceState::hidSystem);
    }
    EXPECT_EQ(app.pastes(), (std::vector<std::optional<QString>>{kAnswer}));
}

// Pastes and clipboard reads queue behind each other: every snapshot sees the user's contents.
TEST_F(TextPasterTest, QueuesBehindOtherPasteboardOperations)
{
    // The copy takes 0.4 s, so both pastes are requested while it is still running.
    SimCopyBehavior slowCopy;
    slowCopy.delay = Duration(0.4);
    // Range {4, 5} selects "quick", which the copy is expected to return.
    SimApplication& app = addEditor(QStringLiteral("The quick brown fox"), text::Utf16Range{4, 5}, slowCopy);
    pasteboard.setContents(kUserClip);
    ClipboardSelectionExtractor extractor(pasteboard, desktop.keyboardEvents(), desktop.workspace(), scheduler, sink);

    // The read goes through the arbiter, so the two pastes queue behind it in call order.
    auto copy = arbiter.run([&] { return extractor.readSelection(app.pid()); });
    auto first = paster.pasteText(QStringLiteral("one"), app.pid());
    auto second = paster.pasteText(QStringLiteral("two"), app.pid());
    // Finishing the second paste also finishes the copy and the first paste queued ahead of it.
    finish(second);
    ASSERT_TRUE(copy.isReady());
    EXPECT_EQ(copy.result(), QStringLiteral("quick"));
    // The user's contents are back after all three operations, so no paste saved another paste's
    // text as the user's.
    EXPECT_EQ(pasteboard.contents(), kUserClip);
    EXPECT_EQ(app.pastes(), (std::vector<std::optional<QString>>{QStringLiteral("one"), QStringLiteral("two")}));
    std::vector<int> keys;
    for (const auto& event : desktop.keyboardEvents().postedKeyEvents()) keys.push_back(event.keyCode);
    // Two code-8 events from the copy come first, then two code-9 events for each paste.
    EXPECT_EQ(keys, (std::vector<int>{8, 8, 9, 9, 9, 9}));
}

TEST_F(TextPasterTest, TouchesNothingWhenTheTargetIsNotInFrontOrInputIsSecure)
{
    SimApplication& behind = addTarget();
    SimApplication& front = addTarget();
    pasteboard.setContents(kUserClip);
    // An unchanged change count shows that neither refused paste wrote to the pasteboard.
    const auto changeCount = pasteboard.changeCount();

    // Both refusals happen before any keystroke or pasteboard write. The first is a target that is
    // not in front; the second is secure input with the front target.
    auto notFront = paster.pasteText(kAnswer, behind.pid());
    EXPECT_EQ(finish(notFront), PasteOutcome::targetNotFrontmost);
    desktop.keyboardEvents().setSecureEventInput(true);
    auto secure = paster.pasteText(kAnswer, front.pid());
    EXPECT_EQ(finish(secure), PasteOutcome::secureInput);

    EXPECT_TRUE(desktop.keyboardEvents().postedKeyEvents().empty());
    EXPECT_EQ(pasteboard.changeCount(), changeCount);
}

// A paste meant for one application never lands in another: a target behind is brought to the
// front first; one that quit gets nothing typed, and the text waits on the
// pasteboard instead of the user's contents.
TEST_F(TextPasterTest, IntoAnApplicationActivatesItOrLeavesTheTextOnThePasteboard)
{
    // inFront activates the target explicitly, behind leaves it unactivated next to other, and
    // quit terminates it before the paste.
    enum class Target { inFront, behind, quit };
    struct Case {
        const char* name;
        Target target;
        PasteOutcome outcome;
    };
    const Case cases[] = {
        {"in front", Target::inFront, PasteOutcome::pasted},
        {"behind another application", Target::behind, PasteOutcome::pasted},
        {"quit meanwhile", Target::quit, PasteOutcome::leftOnPasteboard},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimApplication& target = addTarget();
        SimApplication& other = addTarget();
        if (c.target == Target::inFront) desktop.workspace().activate(target.pid());
        if (c.target == Target::quit) desktop.terminate(target.pid());
        pasteboard.setContents(kUserClip);
        // A baseline is taken because applications and key events from earlier cases remain, so
        // only this paste's keystrokes are compared.
        const std::size_t keysBefore = desktop.keyboardEvents().postedKeyEvents().size();
        const Instant start = scheduler.now();

        // pasteIntoApplication brings the target forward before pasting, where pasteText instead
        // refuses a target not in front.
        auto paste = paster.pasteIntoApplication(kAnswer, target.pid());
        EXPECT_EQ(finish(paste), c.outcome);
        if (c.outcome == PasteOutcome::pasted) {
            EXPECT_EQ(desktop.workspace().frontmostApplication()->processIdentifier, target.pid());
            EXPECT_EQ(target.pastes().back(), kAnswer);
            EXPECT_TRUE(other.pastes().empty());
            EXPECT_EQ(pasteboard.contents(), kUserClip);
        } else {
            EXPECT_EQ(desktop.keyboardEvents().postedKeyEvents().size(), keysBefore) << "nothing is typed";
            EXPECT_TRUE(other.pastes().empty());
            EXPECT_EQ(pasteboard.string(), kAnswer);
            // Giving up on a quit target takes no longer than activationWait, and the answer is
            // left on the pasteboard instead of the user's contents.
            EXPECT_LE((scheduler.now() - start).count(), TextPaster::activationWait.count() + 1e-3);
        }
    }
}

} // namespace
} // namespace lq
