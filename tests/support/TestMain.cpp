// Runs every test on a Qt application object so Qt types that need one work; windowing uses the
// offscreen platform so tests never need a display, except the desktop tests, which run on one.
#include <gtest/gtest.h>

#include <cstring>

#ifdef LQ_TEST_QPA
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

#ifdef LQ_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

namespace {

// ctest lists the tests of every suite outside the desktop session; listing needs no display.
bool onlyListsTests(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
    return false;
}

#ifdef LQ_TEST_QPA
// A desktop test starts applications (ours, editors, browsers). Killed at its time limit, it would
// leave them running, holding focus and grabs on the display that the next tests need. So the test
// leads a process group of its own, and a watcher forked before any thread exists ends the whole
// group once the test is gone, however it went.
void endChildrenWithTheTest()
{
    if (::setpgid(0, 0) != 0) return;
    const pid_t test = ::getpid();
    if (::fork() != 0) return; // the test itself (or no watcher could be made)

    sigset_t testGone;
    ::sigemptyset(&testGone);
    ::sigaddset(&testGone, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &testGone, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Output pipes stay with the test: ctest must not wait for the watcher to see the test end.
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    if (::getppid() == test) {
        int signal = 0;
        ::sigwait(&testGone, &signal);
    }
    ::kill(-test, SIGKILL);
    ::_exit(0);
}
#endif

} // namespace

int main(int argc, char** argv)
{
#ifdef LQ_TEST_QPA
    if (!onlyListsTests(argc, argv)) endChildrenWithTheTest();
    qputenv("QT_QPA_PLATFORM", onlyListsTests(argc, argv) ? "offscreen" : LQ_TEST_QPA);
#else
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
