#pragma once
// Real applications on the test desktop (.ci/desktop-session provides the X display, D-Bus and
// the accessibility bus), started and stopped by the tests, and the ways tests drive them.

#include "platform/Accessibility.h"
#include "platform/AccessibilityNames.h"

#include <QCoreApplication>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRasterWindow>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <thread>

namespace lq::desktoptest {

/// An ordinary application window that counts the presses it receives.
class PressCounter : public QRasterWindow {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void paintEvent(QPaintEvent*) override {}
};

/// Polls `done` until it holds or `seconds` pass: real applications answer in their own time.
/// Work posted to the main thread (tap callbacks) runs meanwhile.
inline bool waitUntil(const std::function<bool()>& done, double seconds)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

/// Runs a command-line tool to its end (at most 20 s); its standard output.
inline QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(1000);
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline void xdotool(const QStringList& arguments) { runTool(QStringLiteral("xdotool"), arguments); }

/// A left click at `globalQt` (Qt's global coordinates, the X screen's on this desktop).
inline void click(QPoint globalQt)
{
    xdotool({QStringLiteral("mousemove"), QString::number(globalQt.x()), QString::number(globalQt.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

/// One application process for the length of a test suite.
class RealApp {
public:
    RealApp(const QString& program, const QStringList& arguments, const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& key : extra.keys()) env.insert(key, extra.value(key));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, arguments);
        process_.waitForStarted(10000);
    }
    ~RealApp()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }

    std::int32_t pid() const { return std::int32_t(process_.processId()); }
    bool running() const { return process_.state() == QProcess::Running; }

    /// The X window of the process, once mapped.
    QString window()
    {
        if (window_.isEmpty()) {
            waitUntil(
                [&] {
                    window_ = runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                  QStringLiteral("--pid"), QString::number(pid())})
                                  .section(QLatin1Char('\n'), 0, 0);
                    return !window_.isEmpty();
                },
                20);
        }
        return window_;
    }

    /// Raises the window and gives it the keyboard focus.
    void activate()
    {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window()});
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window()});
    }

private:
    QProcess process_;
    QString window_;
};

/// The GTK demo application with the accessibility bridge loaded.
inline QProcessEnvironment gtkEnvironment()
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("GTK_MODULES"), QStringLiteral("gail:atk-bridge"));
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("0"));
    return env;
}

/// Our own Qt editor on the X display, with its accessibility bridge on.
inline QProcessEnvironment qtEnvironment()
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
    return env;
}

/// Breadth first through "AXChildren" for the first element `matches` accepts.
inline std::optional<AXElement> findElement(Accessibility& ax, const AXElement& root,
                                            const std::function<bool(const AXElement&)>& matches, int budget = 3000)
{
    std::deque<AXElement> queue{root};
    while (!queue.empty() && budget-- > 0) {
        AXElement e = queue.front();
        queue.pop_front();
        if (matches(e)) return e;
        for (auto& child : ax.attribute(e, AXAttribute::children).elements().value_or(std::vector<AXElement>{})) {
            queue.push_back(child);
        }
    }
    return std::nullopt;
}

} // namespace lq::desktoptest
