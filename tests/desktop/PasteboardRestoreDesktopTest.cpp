// The paste and the clipboard reader on the real CLIPBOARD, with our Qt editor as the target and
// xclip as another program: a copy made while a paste waits for its restore stays; another
// program's write during the reader's wait is neither taken nor overwritten; the user's own
// Control+C during the late-copy watch is counted, so their copy stays too.

#include "QtEditorSuite.h"

#include "base/Scheduler.h"
#include "capture/CaptureArbiter.h"
#include "capture/ClipboardSelectionExtractor.h"
#include "capture/TextPaster.h"
#include "platform/linux/x11/LinuxWorkspace.h"
#include "platform/linux/x11/X11KeyboardEvents.h"
#include "platform/linux/x11/X11Pasteboard.h"

#include <QTimer>

#include <csignal>

#include <chrono>
#include <functional>
#include <memory>

namespace lq {
namespace {

using namespace desktoptest;

/// Another program holding a selection with `text` until it is destroyed.
class OtherOwner {
public:
    OtherOwner(const char* selection, const QByteArray& text)
    {
        process_.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QString::fromLatin1(selection),
                                                 QStringLiteral("-quiet"), QStringLiteral("-i")});
        process_.waitForStarted(5000);
        process_.write(text);
        process_.closeWriteChannel();
    }
    ~OtherOwner()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    /// Stops (SIGSTOP) or resumes the program: a stopped owner answers nothing.
    void setStopped(bool stopped) { ::kill(pid_t(process_.processId()), stopped ? SIGSTOP : SIGCONT); }

private:
    QProcess process_;
};

class PasteboardRestoreDesktopTest : public QtEditorSuite<PasteboardRestoreDesktopTest> {
public:
    static constexpr const char* kEditorTitle = "Pasteboard restore editor";

protected:
    void SetUp() override
    {
        QtEditorSuite::SetUp();
        // PRIMARY belongs to another program: the reader has to send its copy key.
        primaryElsewhere = std::make_unique<OtherOwner>("primary", "selected elsewhere");
        ASSERT_TRUE(waitUntil([&] { return pasteboard.primarySelection() == QStringLiteral("selected elsewhere"); }, 10));
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+End")});
        pasteboard.clearContents();
        pasteboard.setString(QStringLiteral("the user's older copy"));
    }

    /// Runs the event loop as the application does (no sleeps between passes, so timers fire on
    /// time) until `done` or `seconds` pass.
    static bool runLoop(const std::function<bool()>& done, double seconds)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < limit)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return done();
    }

    template <class T>
    T finish(Task<T>& task)
    {
        EXPECT_TRUE(runLoop([&] { return task.isReady(); }, 20));
        return task.result();
    }

    /// Runs `action` `seconds` from now on the main thread, while a task is waited for.
    void at(double seconds, std::function<void()> action)
    {
        QTimer::singleShot(int(seconds * 1000), std::move(action));
    }

    void settle() { runLoop([] { return false; }, 2.5); }

    LinuxWorkspace workspace;
    X11KeyboardEvents keyboard;
    X11Pasteboard pasteboard;
    QtScheduler scheduler;
    CaptureArbiter arbiter;
    TextPaster paster{arbiter, pasteboard, keyboard, workspace, scheduler};
    ClipboardSelectionExtractor extractor{pasteboard, keyboard, workspace, scheduler};
    std::unique_ptr<OtherOwner> primaryElsewhere;
    std::unique_ptr<OtherOwner> clipboardElsewhere;
};

TEST_F(PasteboardRestoreDesktopTest, ACopyMadeWhileThePasteWaitsForItsRestoreStays)
{
    at(0.2, [&] { clipboardElsewhere = std::make_unique<OtherOwner>("clipboard", "copied meanwhile"); });
    Task<PasteOutcome> pasting = paster.pasteText(QStringLiteral(" pasted answer"), editor->pid());
    EXPECT_EQ(finish(pasting), PasteOutcome::pasted);
    settle();
    EXPECT_TRUE(editorText().contains(QStringLiteral("pasted answer"))) << editorText().toStdString();
    EXPECT_EQ(pasteboard.string(), QStringLiteral("copied meanwhile"));
    clipboardElsewhere.reset();
}

TEST_F(PasteboardRestoreDesktopTest, AnotherProgramsWriteDuringTheReadersWaitIsNeitherTakenNorOverwritten)
{
    at(0.3, [&] { clipboardElsewhere = std::make_unique<OtherOwner>("clipboard", "from another program"); });
    Task<std::optional<QString>> reading = extractor.readSelection(editor->pid());
    EXPECT_EQ(finish(reading), std::nullopt);
    settle();
    EXPECT_EQ(pasteboard.string(), QStringLiteral("from another program"));
    clipboardElsewhere.reset();
}

// The editor has nothing selected, so our copy key changes nothing; during the watch after the
// wait the user selects everything and copies with Control+C: that copy is theirs and stays.
TEST_F(PasteboardRestoreDesktopTest, TheUsersControlCDuringTheLateCopyWatchIsCounted)
{
    // The wait ends 0.91 s after the start and the watch 0.6 s later.
    at(1.15, [] { xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+a"),
                           QStringLiteral("ctrl+c")}); });
    Task<std::optional<QString>> reading = extractor.readSelection(editor->pid());
    EXPECT_EQ(finish(reading), std::nullopt);
    settle();
    EXPECT_EQ(pasteboard.string(), editorText());
    EXPECT_NE(pasteboard.string(), QStringLiteral("the user's older copy"));
}

// A target that answers our copy key a moment later, at another point of the wait each press (0 to
// 200 ms): the selection is read every time and the user's clipboard comes back every time.
TEST_F(PasteboardRestoreDesktopTest, TwoHundredPressesOfASlowCopyNeverLoseTheUsersClipboard)
{
    const QString words = QStringLiteral("slow words to copy");
    RealApp slow(QStringLiteral(LQ_TEST_EDITOR), {QStringLiteral("Slow copy editor"), words, QStringLiteral("200")},
                 qtEnvironment());
    slow.activate();
    ASSERT_TRUE(waitUntil([&] {
        const auto front = workspace.frontmostApplication();
        return front && front->processIdentifier == slow.pid();
    }, 20));
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+a")});
    // Selecting gave the editor PRIMARY: another program takes it back, so the copy key is needed.
    ASSERT_TRUE(waitUntil([&] { return pasteboard.primarySelectionOwner() == slow.pid(); }, 10));
    primaryElsewhere = std::make_unique<OtherOwner>("primary", "selected elsewhere");
    ASSERT_TRUE(waitUntil([&] { return pasteboard.primarySelection() == QStringLiteral("selected elsewhere"); }, 10));

    int misses = 0;
    int losses = 0;
    for (int press = 0; press < 200; ++press) {
        const QString users = QStringLiteral("the user's copy %1").arg(press);
        pasteboard.clearContents();
        pasteboard.setString(users);
        Task<std::optional<QString>> reading = extractor.readSelection(slow.pid());
        if (finish(reading) != words) ++misses;
        if (pasteboard.string() != users) ++losses;
    }
    EXPECT_EQ(losses, 0);
    EXPECT_EQ(misses, 0);
}

// The user's clipboard belongs to a program that hangs: its contents cannot be saved, so the reader
// neither takes the clipboard nor sends its copy key. Once the program answers again (late, to
// requests we gave up on) it still holds them.
TEST_F(PasteboardRestoreDesktopTest, AHungClipboardOwnersContentsAreNeverReplaced)
{
    const std::int64_t ours = pasteboard.changeCount();
    OtherOwner hung("clipboard", "held by a hung program");
    // The change count follows owners as XFixes announces them, on the watcher's thread: the
    // program's contents can be read a moment before its taking the clipboard is counted.
    ASSERT_TRUE(waitUntil([&] {
        return pasteboard.changeCount() > ours && pasteboard.string() == QStringLiteral("held by a hung program");
    }, 10));
    const std::int64_t before = pasteboard.changeCount();
    hung.setStopped(true);
    Task<std::optional<QString>> reading = extractor.readSelection(editor->pid());
    EXPECT_EQ(finish(reading), std::nullopt);
    settle();
    EXPECT_EQ(pasteboard.changeCount(), before);
    EXPECT_NE(pasteboard.ownerProcessIdentifier(), std::int32_t(QCoreApplication::applicationPid()));
    hung.setStopped(false);
    EXPECT_TRUE(waitUntil([&] { return pasteboard.string() == QStringLiteral("held by a hung program"); }, 10));
}

} // namespace
} // namespace lq
