// Runs every test on a Qt application object so Qt types that need one work; windowing uses the
// offscreen platform so tests never need a display, except the desktop tests, which run on one.
#include <gtest/gtest.h>

#include <cstring>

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

} // namespace

int main(int argc, char** argv)
{
#ifdef LQ_TEST_QPA
    qputenv("QT_QPA_PLATFORM", onlyListsTests(argc, argv) ? "offscreen" : LQ_TEST_QPA);
#else
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
