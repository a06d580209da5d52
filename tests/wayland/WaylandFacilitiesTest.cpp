// The compositor's facilities on a Wayland desktop (.ci/wayland-session: headless sway), as our
// own client sees them, against a native GTK 3 editor (GDK_BACKEND=wayland) whose accessibility is
// off (NO_AT_BRIDGE=1), so that only the clipboard can give its selection:
// - the copy key through the virtual keyboard takes the exact selection and puts the user's
//   clipboard back; a copy another client makes meanwhile stays (read through a pasteboard that
//   does not tell PRIMARY's owner: GTK drops its selection when it loses PRIMARY, so the copy key
//   runs only where PRIMARY cannot be used); a native terminal never receives it;
// - PRIMARY of the front application is read without any key;
// - a clipboard owner that stops answering costs a read its time-out, and our client keeps
//   answering meanwhile; 500 reads leave no Wayland objects behind;
// - the window list names the native windows with their titles, the front application is the
//   editor and is told as it comes to the front, and a picture of its window is read by tesseract.

#include "DesktopSupport.h"

#include "base/Scheduler.h"
#include "capture/ClipboardSelectionExtractor.h"
#include "platform/linux/x11/LinuxWorkspace.h"
#include "platform/linux/recognition/TesseractTextRecognizer.h"
#include "platform/linux/x11/X11KeyboardEvents.h"
#include "platform/linux/wayland/SwayIpc.h"
#include "platform/linux/wayland/WaylandClient.h"
#include "platform/linux/wayland/WaylandDesktop.h"
#include "platform/linux/wayland/WaylandPasteboard.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <thread>

namespace lq {
namespace {

using desktoptest::waitUntil;

const QString kNote = QStringLiteral("The quick brown fox jumps over the lazy dog.\nSecond line of the note.");

/// One clipboard command of wl-clipboard: wl-copy's text stays on offer while its process runs.
QString wlPaste(bool primary = false)
{
    QProcess paste;
    paste.start(QStringLiteral("wl-paste"), primary ? QStringList{QStringLiteral("--primary"), QStringLiteral("--no-newline")}
                                                    : QStringList{QStringLiteral("--no-newline")});
    paste.waitForFinished(5000);
    return QString::fromUtf8(paste.readAllStandardOutput());
}

void wlCopy(const QStringList& arguments)
{
    QProcess copy;
    copy.start(QStringLiteral("wl-copy"), arguments);
    copy.waitForFinished(5000);
}

class WaylandFacilitiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("SWAYSOCK")) << "runs inside .ci/wayland-session";
        ASSERT_TRUE(files.isValid());
        ASSERT_TRUE(pasteboard().availability()) << pasteboard().availability().reason.toStdString();
        ASSERT_TRUE(desktop.keyboardEvents()->syntheticKeysAvailability());
    }

    void TearDown() override
    {
        for (auto& process : processes) {
            ::kill(pid_t(process->processId()), SIGCONT);
            process->kill();
            process->waitForFinished(3000);
        }
    }

    Pasteboard& pasteboard() { return *desktop.pasteboard(); }

    /// One command for the session's keyboard ("key ctrl+a").
    static bool input(const QString& command)
    {
        QProcess tool;
        tool.start(qEnvironmentVariable("LQ_WAYLAND_INPUT_TOOL"), command.split(QLatin1Char(' ')));
        return tool.waitForFinished(10000) && tool.exitCode() == 0;
    }

    QProcess& start(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        processes.push_back(std::make_unique<QProcess>());
        QProcess& process = *processes.back();
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        process.waitForStarted(5000);
        return process;
    }

    /// sway's node of a process's window, when it has one.
    std::optional<QJsonObject> swayNode(qint64 pid)
    {
        const auto tree = sway.query(swayipc::getTree);
        if (!tree) return std::nullopt;
        std::function<std::optional<QJsonObject>(const QJsonObject&)> find = [&](const QJsonObject& node) -> std::optional<QJsonObject> {
            if (node.value(QStringLiteral("pid")).toInteger() == pid) return node;
            for (const char* children : {"nodes", "floating_nodes"})
                for (const QJsonValue& child : node.value(QLatin1String(children)).toArray())
                    if (auto found = find(child.toObject())) return found;
            return std::nullopt;
        };
        return find(tree->object());
    }

    /// The native editor showing `text`, mapped and focused; its process id.
    qint64 openEditor(const QString& title, const QString& text, const QString& appId = {})
    {
        QFile file(files.filePath(title + QStringLiteral(".txt")));
        if (!file.open(QIODevice::WriteOnly)) return 0;
        file.write(text.toUtf8());
        file.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        QStringList arguments{title, file.fileName()};
        if (!appId.isEmpty()) arguments << appId;
        QProcess& editor = start(QStringLiteral(LQ_GTK_EDITOR), arguments, env);
        const qint64 pid = editor.processId();
        const bool focused = waitUntil([&] {
            const auto node = swayNode(pid);
            return node && node->value(QStringLiteral("focused")).toBool();
        }, 20);
        return focused ? pid : 0;
    }

    /// Selects the editor's whole text; the selection as GTK offers it in PRIMARY.
    QString selectAll()
    {
        QString primary;
        waitUntil([&] {
            input(QStringLiteral("key ctrl+a"));
            primary = wlPaste(true);
            return !primary.isEmpty();
        }, 10);
        return primary;
    }

    /// Puts `text` on the clipboard through another client and waits until we see it.
    bool userCopies(const QString& text)
    {
        wlCopy({text});
        return waitUntil([&] { return pasteboard().string() == text; }, 10);
    }

    std::optional<QString> readSelection(ClipboardSelectionExtractor& reader, qint64 pid)
    {
        Task<std::optional<QString>> reading = reader.readSelection(std::int32_t(pid));
        EXPECT_TRUE(waitUntil([&] { return reading.isReady(); }, 20));
        return reading.isReady() ? reading.result() : std::nullopt;
    }

    QTemporaryDir files;
    std::vector<std::unique_ptr<QProcess>> processes;
    SwayIpc sway{swayipc::findSocket()};
    LinuxWorkspace x11Workspace;
    X11KeyboardEvents x11Keys;
    WaylandDesktop desktop{WaylandDesktop::Session::wlroots, x11Workspace, x11Keys,
                           [this](std::int32_t pid) { return x11Workspace.applicationIdentifier(pid); }};
    QtScheduler scheduler;
    ClipboardSelectionExtractor extractor{*desktop.pasteboard(), *desktop.keyboardEvents(), *desktop.workspace(), scheduler};
    /// A clipboard of its own that does not know whose PRIMARY is whose: the copy key's reader.
    WaylandClient keyClient;
    WaylandPasteboard keyPasteboard{keyClient};
    ClipboardSelectionExtractor keyExtractor{keyPasteboard, *desktop.keyboardEvents(), *desktop.workspace(), scheduler};
};

TEST_F(WaylandFacilitiesTest, TheCopyKeyTakesTheExactSelectionAndPutsTheUsersClipboardBack)
{
    const qint64 editor = openEditor(QStringLiteral("Copy key"), kNote);
    ASSERT_NE(editor, 0) << "the editor maps with the focus";
    ASSERT_EQ(selectAll(), kNote);
    ASSERT_TRUE(userCopies(QStringLiteral("the user's earlier clipboard")));
    const std::int64_t before = keyPasteboard.changeCount();

    EXPECT_EQ(readSelection(keyExtractor, editor), kNote);
    EXPECT_GT(keyPasteboard.changeCount(), before) << "the selection came through the clipboard";
    EXPECT_TRUE(waitUntil([&] { return wlPaste() == QStringLiteral("the user's earlier clipboard"); }, 5)) << wlPaste().toStdString();
    const auto front = desktop.workspace()->frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->processIdentifier, editor);
}

TEST_F(WaylandFacilitiesTest, ACopyAnotherClientMakesDuringTheCaptureStays)
{
    const qint64 editor = openEditor(QStringLiteral("Meanwhile"), kNote);
    ASSERT_NE(editor, 0);
    ASSERT_EQ(selectAll(), kNote);
    ASSERT_TRUE(userCopies(QStringLiteral("earlier")));
    ASSERT_TRUE(waitUntil([&] { return keyPasteboard.string() == QStringLiteral("earlier"); }, 5));
    const std::int64_t before = keyPasteboard.changeCount();

    // Once the editor's copy has landed (our clear, then its copy), another client copies.
    Task<std::optional<QString>> reading = keyExtractor.readSelection(std::int32_t(editor));
    ASSERT_TRUE(waitUntil([&] { return keyPasteboard.changeCount() >= before + 2; }, 10));
    wlCopy({QStringLiteral("made meanwhile")});
    ASSERT_TRUE(waitUntil([&] { return reading.isReady(); }, 20));
    // The editor's copy may be taken (it came first) or left (two changes are no selection);
    // the other client's text never is.
    EXPECT_NE(reading.result(), QStringLiteral("made meanwhile"));
    if (reading.result()) {
        EXPECT_EQ(reading.result(), kNote);
    }
    // The restore never replaces it, not even late.
    waitUntil([] { return false; }, double(ClipboardSelectionExtractor::lateCopyGraceMs) / 1000 + 0.5);
    EXPECT_EQ(wlPaste(), QStringLiteral("made meanwhile"));
}

// A native terminal is told by the desktop entry its app_id names (category TerminalEmulator):
// it gets no Control+C, so the user's clipboard is not even touched.
TEST_F(WaylandFacilitiesTest, ANativeTerminalNeverReceivesTheCopyKey)
{
    // The editor under an app_id of its own whose entry names another program: only the app_id
    // can tell.
    QTemporaryDir data;
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("applications")));
    QFile entry(data.filePath(QStringLiteral("applications/org.lumenquill.TestTerminal.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Test Terminal\nExec=some-other-terminal\n"
                "Categories=System;TerminalEmulator;\n");
    entry.close();
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());

    const qint64 terminal = openEditor(QStringLiteral("Terminal"), kNote, QStringLiteral("org.lumenquill.TestTerminal"));
    ASSERT_NE(terminal, 0);
    ASSERT_EQ(selectAll(), kNote);
    ASSERT_TRUE(userCopies(QStringLiteral("the user's clipboard")));
    ASSERT_TRUE(waitUntil([&] { return keyPasteboard.string() == QStringLiteral("the user's clipboard"); }, 5));
    const std::int64_t before = keyPasteboard.changeCount();

    EXPECT_TRUE(desktop.workspace()->isTerminalEmulator(std::int32_t(terminal)));
    EXPECT_EQ(readSelection(keyExtractor, terminal), std::nullopt);
    EXPECT_EQ(keyPasteboard.changeCount(), before) << "nothing cleared, no key sent";
    EXPECT_EQ(wlPaste(), QStringLiteral("the user's clipboard"));
    qputenv("XDG_DATA_HOME", savedData);
}

TEST_F(WaylandFacilitiesTest, PrimaryOfTheFrontApplicationIsReadWithoutAnyKey)
{
    const qint64 editor = openEditor(QStringLiteral("Primary"), kNote);
    ASSERT_NE(editor, 0);
    ASSERT_EQ(selectAll(), kNote);
    ASSERT_TRUE(userCopies(QStringLiteral("untouched")));
    ASSERT_TRUE(waitUntil([&] { return pasteboard().primarySelectionOwner() == std::int32_t(editor); }, 5));
    const std::int64_t before = pasteboard().changeCount();

    EXPECT_EQ(readSelection(extractor, editor), kNote);
    EXPECT_EQ(pasteboard().changeCount(), before) << "no copy key, nothing cleared";
    EXPECT_EQ(wlPaste(), QStringLiteral("untouched"));
}

TEST_F(WaylandFacilitiesTest, AStoppedClipboardOwnerCostsAReadItsTimeOutAndNothingElse)
{
    QProcess& owner = start(QStringLiteral("wl-copy"), {QStringLiteral("--foreground"), QStringLiteral("from a stopped owner")});
    ASSERT_TRUE(waitUntil([&] { return pasteboard().string() == QStringLiteral("from a stopped owner"); }, 10));
    ASSERT_EQ(::kill(pid_t(owner.processId()), SIGSTOP), 0);

    const auto start = std::chrono::steady_clock::now();
    auto hung = std::async(std::launch::async, [&] { return pasteboard().dataWithin(PasteboardType::string, Duration(0.5)); });
    // Meanwhile the client answers other calls at once: PRIMARY, the types, a write of ours.
    waitUntil([] { return false; }, 0.1);
    const auto during = std::chrono::steady_clock::now();
    pasteboard().primarySelection();
    EXPECT_TRUE(pasteboard().types().contains(PasteboardType::string));
    EXPECT_LT(std::chrono::steady_clock::now() - during, std::chrono::milliseconds(400));

    EXPECT_EQ(hung.get(), std::nullopt);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(450));
    EXPECT_LT(took, std::chrono::milliseconds(1500));
}

TEST_F(WaylandFacilitiesTest, FiveHundredReadsLeaveNoWaylandObjectsBehind)
{
    // Another client of our own writes; ours reads what it wrote each time.
    WaylandClient writerClient;
    WaylandPasteboard writer(writerClient);
    auto& reader = static_cast<WaylandPasteboard&>(pasteboard());
    for (int i = 0; i < 500; ++i) {
        const std::int64_t seen = reader.changeCount();
        writer.clearContents();
        writer.setString(QStringLiteral("copy %1").arg(i));
        const QString expected = QStringLiteral("copy %1").arg(i);
        // Each read is a round trip through the writer, one time-out long at most: the text the
        // wait saw is the one judged, not a read made again on a loaded machine.
        QString read;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < limit) {
            if (reader.changeCount() > seen && (read = reader.string().value_or(QString())) == expected) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(read, expected);
    }
    // The clipboard's offer and PRIMARY's, no more, once the compositor's last cancellations are
    // in: a leak keeps hundreds.
    EXPECT_TRUE(waitUntil([&] { return reader.liveObjects() <= 2u && writer.liveObjects() <= 3u; }, 10))
        << reader.liveObjects() << " offers, " << writer.liveObjects() << " sources";
}

TEST_F(WaylandFacilitiesTest, TheWindowListNamesNativeWindowsAndAPictureOfOneIsRecognised)
{
    // Each native window's application is told as it comes to the front.
    std::vector<qint64> activated;
    const Subscription activations = desktop.workspace()->observeDidActivateApplication(
        [&](const RunningApplication& app) { activated.push_back(app.processIdentifier); });
    const qint64 first = openEditor(QStringLiteral("First native window"), QStringLiteral("Nothing to read here"));
    const qint64 second = openEditor(QStringLiteral("Recognition sample"), QStringLiteral("Lumenquill reads windows\nOrange harbour lights"));
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);

    std::optional<QVariantList> listed;
    const auto entryOf = [&](qint64 pid) -> QVariantMap {
        for (const QVariant& entry : listed.value_or(QVariantList()))
            if (entry.toMap().value(WindowInfoKey::ownerPID).toLongLong() == pid) return entry.toMap();
        return {};
    };
    ASSERT_TRUE(waitUntil([&] {
        listed = desktop.windowList()->copyWindowInfo(WindowListOption::onScreenOnly);
        return !entryOf(first).isEmpty() && !entryOf(second).isEmpty();
    }, 10));
    EXPECT_EQ(entryOf(first).value(WindowInfoKey::name).toString(), QStringLiteral("First native window"));
    EXPECT_EQ(entryOf(second).value(WindowInfoKey::name).toString(), QStringLiteral("Recognition sample"));
    EXPECT_EQ(listed->front().toMap().value(WindowInfoKey::ownerPID).toLongLong(), second) << "the active window first";
    const auto front = desktop.workspace()->frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->processIdentifier, second);
    EXPECT_TRUE(waitUntil([&] { return !activated.empty() && activated.back() == second; }, 5));

    // The window as listed now: sway tiles a new window beside the first and then adds its
    // title bar, and on a busy machine a listing may come between the two.
    const auto shareable = [&]() -> std::optional<ShareableWindow> {
        auto content = desktop.screenCapture()->shareableContent(true, true);
        if (!std::holds_alternative<ShareableContent>(content)) return std::nullopt;
        for (const ShareableWindow& candidate : std::get<ShareableContent>(content).windows)
            if (candidate.owningProcessIdentifier == second) return candidate;
        return std::nullopt;
    };
    const auto firstListed = shareable();
    ASSERT_TRUE(firstListed.has_value());
    // Recognised once the window has drawn itself at its tiled size; the picture is of the window
    // as it is listed while it is taken.
    TesseractTextRecognizer recognizer;
    QString text;
    QString sizes;
    const bool recognised = waitUntil([&] {
        const auto before = shareable();
        if (!before) return false;
        auto captured = desktop.screenCapture()->captureImage(*before, {});
        if (!std::holds_alternative<CapturedImage>(captured)) {
            text = std::get<ScreenCaptureError>(captured).localizedDescription;
            return false;
        }
        const auto after = shareable();
        if (!after || after->frame != before->frame) return false; // still settling
        const CapturedImage& picture = std::get<CapturedImage>(captured);
        const auto shown = [](const QRectF& r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); };
        sizes = QStringLiteral("picture %1x%2, frame %3 (first listed %4)").arg(picture.width).arg(picture.height)
                    .arg(shown(after->frame), shown(firstListed->frame));
        if (QSize(picture.width, picture.height) != after->frame.size().toSize()) return false;
        const auto observations = recognizer.recognizeText(picture, TextRecognitionLevel::accurate, true, {});
        text.clear();
        for (const TextObservation& line : observations.value_or(std::vector<TextObservation>()))
            text += line.topCandidate.value_or(QString()) + QLatin1Char('\n');
        return text.contains(QStringLiteral("Orange harbour lights"));
    }, 15);
    EXPECT_TRUE(recognised) << sizes.toStdString() << "\n" << text.toStdString();
}

} // namespace
} // namespace lq
