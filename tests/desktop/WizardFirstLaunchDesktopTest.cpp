// The packaged program's first launch on the test desktop, as a new user meets it: a fresh home
// with the bundle installed in ~/.local/opt, its keyring, the development backend on loopback as
// the service, `lumenquill --desktop=x11`. The install wizard opens by itself; the permission
// walkthrough settles on what this desktop grants and Return presses its Continue; keys typed
// through the X server's test extension reach the practice exercises through the program's own
// grabs; Return presses the screens' default buttons. What the program stored is read from its
// defaults file, what it asked of the service from the backend's log.

#include "DesktopScreenText.h"
#include "DesktopSupport.h"

#include "backend/BackendEndpoint.h"
#include "main/devbackend/DevBackendThread.h"
#include "platform/linux/freedesktop/LinuxUserDefaults.h"
#include "support/RunProgram.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lq {
namespace {

using desktoptest::runTool;
using desktoptest::waitUntil;
using desktoptest::xdotool;

class WizardFirstLaunchDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        for (const char* folder : {"runtime", "config", "cache", "data", ".local/opt"})
            ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(folder))));
        ::chmod(QFile::encodeName(path(QStringLiteral("runtime"))).constData(), 0700);

        // The bundle as `./run package` lays it out, installed under the new home.
        const QString resources = qEnvironmentVariable("LQ_RESOURCES");
        ASSERT_FALSE(resources.isEmpty()) << "run through ctest, which names the resources folder";
        const QString source = QDir::cleanPath(resources + QStringLiteral("/.."));
        const QString build = QFileInfo(QStringLiteral(LQ_LUMENQUILL)).absoluteDir().absoluteFilePath(QStringLiteral("../.."));
        QByteArray output;
        ASSERT_EQ(runProgram(QStringLiteral("bash"), {source + QStringLiteral("/src/main/package-bundle.sh"), QDir::cleanPath(build),
                                                     path(QStringLiteral("package")), source},
                             &output),
                  0)
            << output.toStdString();
        ASSERT_EQ(runProgram(QStringLiteral("tar"), {QStringLiteral("-xzf"), path(QStringLiteral("package/Lumenquill.tar.gz")),
                                                     QStringLiteral("-C"), path(QStringLiteral(".local/opt"))}),
                  0);
        program = path(QStringLiteral(".local/opt/Lumenquill/bin/lumenquill"));
        ASSERT_TRUE(QFileInfo(program).isExecutable());

        // The development backend is the service this user's defaults name.
        LinuxUserDefaults defaults(defaultsFile());
        ASSERT_TRUE(defaults.setString(BackendEndpoint::kBaseURLKey, backend.baseUrl()));

        // The user's session bus with the accessibility bus and the keyring (unlocked at login, it
        // keeps the device's token): a bus of its own, since one another program left on the shared
        // bus may own the keyring's name without a default collection.
        bus.setProcessEnvironment(userEnvironment());
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(bus.waitForStarted(10000));
        ASSERT_TRUE(waitUntil([&] { return bus.canReadLine(); }, 10)) << "the session bus gives its address";
        busAddress = QString::fromUtf8(bus.readLine()).trimmed();
        accessibilityBus.setProcessEnvironment(userEnvironment());
        accessibilityBus.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
        ASSERT_TRUE(accessibilityBus.waitForStarted(10000));
        keyring.setProcessEnvironment(userEnvironment());
        keyring.setProcessChannelMode(QProcess::MergedChannels);
        keyring.setStandardOutputFile(path(QStringLiteral("keyring.log")));
        keyring.start(QStringLiteral("gnome-keyring-daemon"),
                      {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        ASSERT_TRUE(keyring.waitForStarted(10000));
        keyring.write("lumenquill-desktop");
        keyring.closeWriteChannel();
        const auto gdbus = [&](const QString& destination, const QString& object, const QString& method, const QString& argument) {
            QProcess call;
            call.setProcessEnvironment(userEnvironment());
            call.start(QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("-d"), destination,
                                                 QStringLiteral("-o"), object, QStringLiteral("-m"), method, argument});
            call.waitForFinished(10000);
            return QString::fromUtf8(call.readAllStandardOutput());
        };
        // Asked by name only once it has an owner (an earlier call would have the bus start one).
        for (const char* name : {"org.freedesktop.secrets", "org.a11y.Bus"})
            ASSERT_TRUE(waitUntil([&] { return gdbus(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                     QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QString::fromLatin1(name))
                                                   .contains(QStringLiteral("true")); },
                                  20))
                << name;
        // The user's desktop has accessibility switched on (the permission counts only then).
        QProcess enable;
        enable.setProcessEnvironment(userEnvironment());
        enable.start(QStringLiteral("gdbus"),
                     {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("-d"), QStringLiteral("org.a11y.Bus"),
                      QStringLiteral("-o"), QStringLiteral("/org/a11y/bus"), QStringLiteral("-m"),
                      QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("org.a11y.Status"),
                      QStringLiteral("IsEnabled"), QStringLiteral("<true>")});
        ASSERT_TRUE(enable.waitForFinished(10000));
        ASSERT_TRUE(waitUntil([&] { return gdbus(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                                                 QStringLiteral("org.freedesktop.Secret.Service.ReadAlias"), QStringLiteral("default"))
                                               .contains(QStringLiteral("/collection/")); },
                              20))
            << "the keyring has a default collection";
    }

    void TearDown() override
    {
        for (QProcess* process : {&app, &keyring, &accessibilityBus, &bus}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(10000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    QString path(const QString& relative) const { return QDir(home.path()).filePath(relative); }
    QString defaultsFile() const { return path(QStringLiteral("config/Lumenquill/defaults.json")); }

    /// The new user's session: this home and its folders.
    QProcessEnvironment userEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        if (!busAddress.isEmpty()) env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        return env;
    }

    void launch()
    {
        QProcessEnvironment env = userEnvironment();
        env.insert(QStringLiteral("LQ_LOG_LEVEL"), QStringLiteral("info"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.setStandardOutputFile(path(QStringLiteral("lumenquill.log")));
        app.start(program, {QStringLiteral("--desktop=x11")});
        ASSERT_TRUE(app.waitForStarted(10000));
    }

    /// What the program has logged so far.
    QString log() const
    {
        QFile file(path(QStringLiteral("lumenquill.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    bool logged(const QString& line, double seconds = 20) const
    {
        return waitUntil([&] { return log().contains(line); }, seconds);
    }
    /// The wizard's X window, once mapped.
    QString wizardWindow() const
    {
        QString window;
        waitUntil(
            [&] {
                window = runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                             QStringLiteral("--name"), QStringLiteral("^Welcome to Lumenquill$")})
                             .section(QLatin1Char('\n'), 0, 0);
                return !window.isEmpty();
            },
            30);
        return window;
    }
    bool wizardGone(double seconds) const
    {
        return waitUntil(
            [&] {
                return runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                           QStringLiteral("^Welcome to Lumenquill$")})
                    .isEmpty();
            },
            seconds);
    }
    /// The onboarding state the program stored (the defaults file is re-read on every call).
    std::optional<QString> storedString(const QString& key) const { return LinuxUserDefaults(defaultsFile()).stringValue(key); }
    QVariantMap storedOutcomes() const
    {
        return LinuxUserDefaults(defaultsFile()).dictionaryValue(QStringLiteral("installWizardPracticeOutcomes")).value_or(QVariantMap{});
    }
    int requestsTo(const QString& prefix)
    {
        int n = 0;
        for (const auto& r : backend.server().requests())
            if (QString::fromLatin1(r.path).startsWith(prefix)) ++n;
        return n;
    }
    void typed(const QString& keys) { xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys}); }

    QTemporaryDir home;
    QString program;
    devbackend::DevBackendThread backend;
    QProcess bus;
    QString busAddress;
    QProcess accessibilityBus;
    QProcess keyring;
    QProcess app;
};

TEST_F(WizardFirstLaunchDesktopTest, TheFirstLaunchWalksThroughTheWizardWithRealKeysAndGrants)
{
    launch();
    const QString wizard = wizardWindow();
    ASSERT_FALSE(wizard.isEmpty()) << "the wizard opens on the first launch\n" << log().toStdString();
    EXPECT_TRUE(logged(QStringLiteral("Showing install wizard (resumingAt: welcome)")));
    EXPECT_EQ(storedString(QStringLiteral("installWizardResumeScreen")), QStringLiteral("welcome"));

    // The window is opaque and drawn in the light scheme: its dark text reads on its backdrop
    // (without a compositor a translucent window would show black behind black text).
    QString shown;
    EXPECT_TRUE(waitUntil([&] {
        shown = desktoptest::textOnScreen(desktoptest::windowGeometry(wizard));
        return shown.contains(QStringLiteral("Understand anything on your screen."));
    }, 10)) << shown.toStdString();

    // Accessibility (the accessibility bus, switched on), Input Monitoring (RECORD and XTEST) and Screen
    // Recording (a readable root window) are this desktop's: the walkthrough settles, and only
    // then is the footer's default button "Continue", which Return presses.
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), wizard});
    ASSERT_TRUE(waitUntil([&] {
        typed(QStringLiteral("Return"));
        return waitUntil([&] { return storedString(QStringLiteral("installWizardResumeScreen")) == QStringLiteral("practice"); }, 1);
    }, 15)) << log().toStdString();

    // Super+2 through the program's grab: the explain exercise runs once, against the backend.
    typed(QStringLiteral("super+2"));
    ASSERT_TRUE(waitUntil([&] { return storedOutcomes().value(QStringLiteral("explain")) == QStringLiteral("passed"); }, 30))
        << log().toStdString();
    EXPECT_EQ(requestsTo(QStringLiteral("/api/explain")), 1);
    EXPECT_EQ(log().count(QStringLiteral("Exercise explain done: passed")), 1);

    // Super+1 without a microphone: the screen nudges toward the microphone; nothing is recorded
    // or sent.
    typed(QStringLiteral("super+1"));
    EXPECT_TRUE(desktoptest::showsPhrase(wizard, QStringLiteral("Allow the microphone below"), 15))
        << desktoptest::textOnScreen(desktoptest::windowGeometry(wizard)).toStdString() << log().toStdString();
    EXPECT_FALSE(storedOutcomes().contains(QStringLiteral("ask")));
    EXPECT_EQ(requestsTo(QStringLiteral("/api/transcribe")), 0);
    QDirIterator recordings(path(QStringLiteral("cache")), {QStringLiteral("lumen_recording_*")}, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(recordings.hasNext()) << "no recording: " << recordings.next().toStdString();

    // The preview plays the ask exercise's sample instead; skipping the rest of the practice
    // leads to the recap.
    ASSERT_TRUE(desktoptest::clickPhrase(wizard, QStringLiteral("Watch a preview instead")))
        << desktoptest::textOnScreen(desktoptest::windowGeometry(wizard)).toStdString();
    ASSERT_TRUE(waitUntil([&] { return storedOutcomes().value(QStringLiteral("ask")) == QStringLiteral("previewed"); }, 30))
        << log().toStdString();
    ASSERT_TRUE(desktoptest::clickPhrase(wizard, QStringLiteral("Skip practice")))
        << desktoptest::textOnScreen(desktoptest::windowGeometry(wizard)).toStdString();
    ASSERT_TRUE(waitUntil([&] { return storedString(QStringLiteral("installWizardResumeScreen")) == QStringLiteral("recap"); }, 10))
        << log().toStdString();
    EXPECT_EQ(requestsTo(QStringLiteral("/api/transcribe")), 0);

    // The recap's default button finishes the wizard.
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), wizard});
    waitUntil([] { return false; }, 1);
    typed(QStringLiteral("Return"));
    EXPECT_TRUE(wizardGone(10)) << "Finish closes the wizard";
    EXPECT_TRUE(waitUntil([&] { return LinuxUserDefaults(defaultsFile()).boolValue(QStringLiteral("installWizardCompleted")) == true; }, 10));
    EXPECT_EQ(app.state(), QProcess::Running);
}

} // namespace
} // namespace lq
