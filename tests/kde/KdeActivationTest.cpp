// Native Wayland windows coming to the front on KDE Plasma (LQ_WAYLAND_COMPOSITOR=kwin
// .ci/wayland-session), told as sway tells them: KWin's window list marks the window it activates,
// and the workspace announces that window's application, so that the application the user left
// for ours is known whichever kind of window it has.

#include "DesktopUserSession.h"
#include "platform/linux/wayland/WaylandDesktop.h"
#include "platform/linux/x11/LinuxWorkspace.h"
#include "platform/linux/x11/X11KeyboardEvents.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

namespace lq {
namespace {

using desktoptest::pollUntil;

class KdeActivationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE")) << "runs inside LQ_WAYLAND_COMPOSITOR=kwin .ci/wayland-session";
        ASSERT_TRUE(files.isValid());
    }

    /// Whether this process is of the compositor's user. KWin names a client by its program,
    /// which it cannot read of another user's process, and lists its windows only to a program
    /// it can name.
    static bool ofTheCompositorsUser()
    {
        return QFileInfo(qEnvironmentVariable("WAYLAND_DISPLAY")).ownerId() == ::getuid();
    }

    /// Runs this test again as the compositor's user; its output, and whether it passed.
    static std::pair<bool, QString> runAsTheCompositorsUser()
    {
        const QFileInfo display(qEnvironmentVariable("WAYLAND_DISPLAY"));
        QTemporaryDir home;
        QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                               | QFile::WriteOther | QFile::ExeOther);
        const QString user = QString::number(display.ownerId());
        const QString test = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=") + user, QStringLiteral("--regid=") + user, QStringLiteral("--clear-groups"),
                     QStringLiteral("--inh-caps=-all"), QStringLiteral("env"), QStringLiteral("HOME=") + home.path(),
                     QStringLiteral("XDG_RUNTIME_DIR=") + display.absolutePath(), QCoreApplication::applicationFilePath(),
                     QStringLiteral("--gtest_filter=KdeActivationTest.") + test});
        const bool finished = child.waitForFinished(120000);
        return {finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                QString::fromUtf8(child.readAll())};
    }

    void TearDown() override
    {
        for (auto& editor : editors) {
            editor->kill();
            editor->waitForFinished(3000);
        }
    }

    /// A native GTK editor window titled `title`; its process id.
    qint64 openNativeEditor(const QString& title)
    {
        const QString path = files.filePath(title + QStringLiteral(".txt"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return 0;
        file.write("A line of text.\n");
        file.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        editors.push_back(std::make_unique<QProcess>());
        editors.back()->setProcessEnvironment(env);
        editors.back()->start(QStringLiteral(LQ_GTK_EDITOR), {title, path});
        return editors.back()->waitForStarted(5000) ? editors.back()->processId() : 0;
    }

    QTemporaryDir files;
    LinuxWorkspace x11Workspace;
    X11KeyboardEvents x11Keys;
    WaylandDesktop desktop{WaylandDesktop::Session::kde, x11Workspace, x11Keys,
                           [](std::int32_t) -> std::optional<QString> { return std::nullopt; }};
    std::vector<std::unique_ptr<QProcess>> editors;
};

TEST_F(KdeActivationTest, EachNativeWindowComingToTheFrontIsAnnouncedOnce)
{
    if (!ofTheCompositorsUser()) {
        const auto [passed, output] = runAsTheCompositorsUser();
        EXPECT_TRUE(passed && output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }
    ASSERT_TRUE(desktop.windowList()->availability()) << desktop.windowList()->availability().reason.toStdString();
    std::vector<qint64> activated;
    const Subscription activations = desktop.workspace()->observeDidActivateApplication(
        [&](const RunningApplication& app) { activated.push_back(app.processIdentifier); });

    const qint64 first = openNativeEditor(QStringLiteral("First native window"));
    ASSERT_NE(first, 0);
    EXPECT_TRUE(pollUntil([&] { return !activated.empty() && activated.back() == first; }, 20))
        << "the first window, mapped and active";
    const qint64 second = openNativeEditor(QStringLiteral("Second native window"));
    ASSERT_NE(second, 0);
    EXPECT_TRUE(pollUntil([&] { return !activated.empty() && activated.back() == second; }, 20))
        << "the second window, in front of the first";
    EXPECT_EQ(std::count(activated.begin(), activated.end(), second), 1);
    EXPECT_EQ(desktop.workspace()->frontmostApplication().value_or(RunningApplication{}).processIdentifier, second);
}

} // namespace
} // namespace lq
