// A small Qt text editor for the desktop tests: one window titled argv[1] whose text area holds
// argv[2]. It prints "ready" once the window is shown, so a test knows when to look for it.
#include <QApplication>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    QMainWindow window;
    auto* editor = new QPlainTextEdit(&window);
    editor->setPlainText(QString::fromUtf8(argv[2]));
    window.setCentralWidget(editor);
    window.setWindowTitle(QString::fromUtf8(argv[1]));
    window.resize(480, 240);
    window.move(600, 100);
    window.show();
    window.activateWindow();
    editor->setFocus();
    QTimer::singleShot(0, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return app.exec();
}
