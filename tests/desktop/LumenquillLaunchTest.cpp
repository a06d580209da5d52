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

/// A throw-away home, configuration and runtime folder for one run.
QProcessEnvironment throwAwayHome(const QTemporaryDir& home)
{
    const QString runtime = QDir(home.path()).filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home.path()).filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), QDir(home.path()).filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home.path()).filePath(QStringLiteral("data")));
    return env;
}

TEST(LumenquillLaunchTest, ASecondLaunchHandsOverToTheRunningOneWhichOpensItsSettings)
{
    QTemporaryDir home;
    const QProcessEnvironment env = throwAwayHome(home);
    const QString runtime = env.value(QStringLiteral("XDG_RUNTIME_DIR"));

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

// --trigger only hands an action over: with no running instance, or an action it does not know,
// it says so and ends with status 2, and no instance is started in its place.
TEST(LumenquillLaunchTest, ATriggerWithNoRunningInstanceOrAnUnknownActionEndsWithStatus2AndStartsNothing)
{
    QTemporaryDir home;
    const QProcessEnvironment env = throwAwayHome(home);
    const struct {
        QStringList arguments;
        QString says;
    } cases[] = {
        {{QStringLiteral("--trigger"), QStringLiteral("explain")}, QStringLiteral("Lumenquill is not running")},
        {{QStringLiteral("--trigger"), QStringLiteral("explode")}, QStringLiteral("--trigger is explain, transcribe, ask or cancel")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QProcess trigger;
        trigger.setProcessEnvironment(env);
        trigger.start(QStringLiteral(LQ_LUMENQUILL), c.arguments);
        ASSERT_TRUE(trigger.waitForFinished(20000));
        EXPECT_EQ(trigger.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(trigger.exitCode(), 2);
        EXPECT_TRUE(QString::fromUtf8(trigger.readAllStandardError()).contains(c.says));
        EXPECT_TRUE(QDir(env.value(QStringLiteral("XDG_RUNTIME_DIR"))).isEmpty()) << "no instance claimed the socket";
        EXPECT_FALSE(QDir(env.value(QStringLiteral("XDG_CONFIG_HOME"))).exists()) << "nothing was set up";
    }
}

// The X server goes away under the running application (every connection of its many threads
// breaks at once): it ends once, by exiting, never by a crash in a second teardown.
TEST(LumenquillLaunchTest, AnXServerGoingAwayEndsTheApplicationWithoutACrash)
{
    QProcess server; // a display of its own: the session's must stay
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                          QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForReadyRead(20000)) << "Xvfb tells its display number";
    const QString display = QStringLiteral(":") + QString::fromLatin1(server.readLine().trimmed());

    QTemporaryDir home;
    QProcessEnvironment env = throwAwayHome(home);
    env.insert(QStringLiteral("DISPLAY"), display);
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(LQ_LUMENQUILL), {QStringLiteral("--desktop=x11")});
    ASSERT_TRUE(app.waitForStarted(10000));
    // Up with its windows: the install wizard of a first launch is shown 0.3 s after the start.
    const QString socket = QDir(env.value(QStringLiteral("XDG_RUNTIME_DIR"))).filePath(QStringLiteral("com.lumenquill.app.socket"));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(socket); }, 20));
    QProcessEnvironment onServer = QProcessEnvironment::systemEnvironment();
    onServer.insert(QStringLiteral("DISPLAY"), display);
    ASSERT_TRUE(waitUntil(
        [&] {
            QProcess search;
            search.setProcessEnvironment(onServer);
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"),
                                                     QString::number(app.processId())});
            return search.waitForFinished(5000) && !search.readAllStandardOutput().trimmed().isEmpty();
        },
        20))
        << "the application shows a window";

    server.kill();
    server.waitForFinished(5000);
    ASSERT_TRUE(app.waitForFinished(20000)) << "the application ends";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "ended by a signal (a crash): " << app.exitCode();
}

} // namespace
} // namespace lq
