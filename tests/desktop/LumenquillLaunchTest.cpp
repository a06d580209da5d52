// The application on a real X11 desktop: `lumenquill --desktop=x11` starts and claims the single
// instance in its runtime directory; a second launch hands over and exits at once, and the running
// one opens its settings window. The runs use a throw-away home, configuration and runtime folder.

#include "DesktopSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lq {
namespace {

using desktoptest::runTool;
using desktoptest::waitUntil;

TEST(LumenquillLaunchTest, ASecondLaunchHandsOverToTheRunningOneWhichOpensItsSettings)
{
    QTemporaryDir home;
    const QString runtime = QDir(home.path()).filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home.path()).filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), QDir(home.path()).filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home.path()).filePath(QStringLiteral("data")));

    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QStringLiteral(LQ_LUMENQUILL), {QStringLiteral("--desktop=x11")});
    ASSERT_TRUE(first.waitForStarted(10000));
    const QString socket = QDir(runtime).filePath(QStringLiteral("com.lumenquill.app.socket"));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(socket); }, 20)) << "the first launch claims the instance";
    EXPECT_EQ(first.state(), QProcess::Running);

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(LQ_LUMENQUILL), {QStringLiteral("--desktop=x11")});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardOutput()).contains(QStringLiteral("already running")));

    EXPECT_TRUE(waitUntil(
        [] {
            return !runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                                        QStringLiteral("^Lumenquill Settings$")})
                        .isEmpty();
        },
        20))
        << "the running instance shows its settings window";
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    if (!first.waitForFinished(10000)) {
        first.kill();
        first.waitForFinished(5000);
    }
}

} // namespace
} // namespace lq
