// The clipboard selection reader on the real desktop with a terminal in front: xterm's own PRIMARY
// is read without any key, PRIMARY of another application is not used, and the terminal's
// program never receives an interrupt (no synthetic Control+C reaches a terminal).

#include "DesktopSupport.h"

#include "base/Scheduler.h"
#include "capture/ClipboardSelectionExtractor.h"
#include "platform/linux/x11/LinuxWorkspace.h"
#include "platform/linux/x11/X11KeyboardEvents.h"
#include "platform/linux/x11/X11Pasteboard.h"

#include <QFile>
#include <QTemporaryDir>

namespace lq {
namespace {

using namespace desktoptest;

// Each test starts xterm running a shell whose INT trap appends to a file in a temporary
// directory, and builds the extractor on the desktop's own pasteboard, keyboard and workspace, so
// both the text read and any interrupt the read causes can be checked.
class ClipboardSelectionDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The interrupts file lives in this directory, so without it `interrupted()` could never
        // turn true.
        ASSERT_TRUE(dir.isValid());
        // The trap writes a line for every interrupt the terminal's program receives.
        const QString script = QStringLiteral("trap 'echo INT >> %1' INT; echo 'terminal words here'; "
                                              "while :; do sleep 0.2; done")
                                   .arg(interrupts());
        // The shell echoes "terminal words here", so the first word on screen is "terminal", which
        // `selectFirstWord` double-clicks.
        terminal = std::make_unique<RealApp>(QStringLiteral("xterm"),
                                             QStringList{QStringLiteral("-geometry"), QStringLiteral("60x10+40+40"),
                                                         QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                         script});
        // An empty window id means xterm never mapped, and the `--window` moves below would have
        // nothing to aim at.
        ASSERT_FALSE(terminal->window().isEmpty());
        terminal->activate();
        // Both tests read from the terminal's pid, so the workspace must report it frontmost
        // before any test begins.
        ASSERT_TRUE(waitUntil([&] {
            const auto front = workspace.frontmostApplication();
            return front && front->processIdentifier == terminal->pid();
        }, 10));
    }

    QString interrupts() const { return dir.filePath(QStringLiteral("interrupts")); }
    // The trap only appends, so the file exists exactly when at least one interrupt arrived.
    bool interrupted() const { return QFile::exists(interrupts()); }

    /// Double-clicks the first word of the terminal: xterm then owns PRIMARY with it.
    void selectFirstWord()
    {
        // Point (20,8) inside the window lies on the first word of the echoed line; two clicks 80
        // ms apart make xterm select that word.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), terminal->window(), QStringLiteral("20"),
                 QStringLiteral("8"), QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                 QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    }

    std::optional<QString> readSelection()
    {
        Task<std::optional<QString>> reading = extractor.readSelection(terminal->pid());
        EXPECT_TRUE(waitUntil([&] { return reading.isReady(); }, 20));
        // A read that never finishes yields nullopt after the failed expectation above.
        return reading.isReady() ? reading.result() : std::nullopt;
    }

    QTemporaryDir dir;
    LinuxWorkspace workspace;
    X11KeyboardEvents keyboard;
    X11Pasteboard pasteboard;
    QtScheduler scheduler;
    std::vector<QString> notes;
    // `notes` is declared before the extractor, so the sink's capture is built first; only the
    // detail is kept, empty when absent.
    ClipboardSelectionExtractor extractor{pasteboard, keyboard, workspace, scheduler,
                                          CaptureNoteSink([this](CaptureLimitation::Kind, std::optional<QString> detail) {
                                              notes.push_back(detail.value_or(QString()));
                                          })};
    std::unique_ptr<RealApp> terminal;
};

TEST_F(ClipboardSelectionDesktopTest, ATerminalIsATerminalAndItsOwnPrimaryIsReadWithoutKeys)
{
    EXPECT_TRUE(workspace.isTerminalEmulator(terminal->pid()));
    // A known clipboard and its change count let the test prove no copy key was sent.
    pasteboard.clearContents();
    pasteboard.setString(QStringLiteral("the user's clipboard"));
    const std::int64_t clipboardCount = pasteboard.changeCount();

    selectFirstWord();
    // Reading before xterm owns PRIMARY would test nothing of the terminal path.
    ASSERT_TRUE(waitUntil([&] { return pasteboard.primarySelectionOwner() == terminal->pid(); }, 10))
        << "xterm did not take PRIMARY";
    EXPECT_EQ(readSelection(), QStringLiteral("terminal"));
    // Exactly one note is expected, the one saying the text came from PRIMARY without a copy key.
    EXPECT_EQ(notes, std::vector<QString>{QStringLiteral("Selection was captured from the primary selection, without a "
                                                         "copy key: no surrounding document text was available.")});

    // The result is ignored: this only gives a late interrupt time to land before the check.
    waitUntil([&] { return interrupted(); }, 1);
    EXPECT_FALSE(interrupted()) << "the terminal's program received an interrupt";
    EXPECT_EQ(pasteboard.changeCount(), clipboardCount);
    EXPECT_EQ(pasteboard.string(), QStringLiteral("the user's clipboard"));
}

TEST_F(ClipboardSelectionDesktopTest, PrimaryOfAnotherApplicationIsNotUsedAndTheTerminalGetsNoKey)
{
    QProcess other;
    // With `-quiet`, xclip stays in the foreground and keeps owning PRIMARY until it is killed.
    other.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("primary"), QStringLiteral("-quiet"),
                                          QStringLiteral("-i")});
    ASSERT_TRUE(other.waitForStarted(5000));
    other.write("selected elsewhere");
    other.closeWriteChannel();
    ASSERT_TRUE(waitUntil([&] { return pasteboard.primarySelection() == QStringLiteral("selected elsewhere"); }, 10));

    // PRIMARY now belongs to xclip, not to the terminal being read, so nothing is returned.
    EXPECT_EQ(readSelection(), std::nullopt);
    waitUntil([&] { return interrupted(); }, 1);
    EXPECT_FALSE(interrupted()) << "the terminal's program received an interrupt";
    other.kill();
    other.waitForFinished(5000);
}

} // namespace
} // namespace lq
