// A small Qt text editor for the desktop tests: one window titled argv[1] whose text area holds
// argv[2]. It prints "ready" once the window is shown, so a test knows when to look for it. With
// argv[3] (milliseconds) it answers the copy key later, as a slow application does: the first
// press at once, each further one a tenth of argv[3] later than the one before, then again.
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

class Editor : public QPlainTextEdit {
public:
    explicit Editor(int largestCopyDelayMs, QWidget* parent) : QPlainTextEdit(parent), largestDelayMs_(largestCopyDelayMs) {}

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (largestDelayMs_ > 0 && event->matches(QKeySequence::Copy)) {
            const int delay = largestDelayMs_ * (copies_++ % 11) / 10;
            QTimer::singleShot(delay, this, [this] { copy(); });
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

private:
    int largestDelayMs_;
    int copies_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    QMainWindow window;
    auto* editor = new Editor(argc > 3 ? std::atoi(argv[3]) : 0, &window);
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
