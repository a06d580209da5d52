// A small Qt text editor for the desktop tests: one window titled argv[1] whose text area holds
// argv[2]. It prints "ready" once the window is shown, so a test knows when to look for it. With
// argv[3] (milliseconds) it answers the copy key later, as a slow application does: the first
// press at once, each further one a tenth of argv[3] later than the one before, then again.
// With argv[3] "terminal" the window holds a terminal panel instead, as an editor or a file
// manager embeds one: an element of the terminal role that prints "interrupt" at every Control+C
// (the running program's SIGINT) and puts argv[2] on PRIMARY at its first drag, "<argv[2]> N" at
// its Nth, each ending in a NUL. With LQ_TEST_EDITOR_MAXIMIZED set the window opens maximized.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

class TerminalPanel : public QWidget {
public:
    TerminalPanel(QString selection, QWidget* parent) : QWidget(parent), selection_(std::move(selection))
    {
        setObjectName(QStringLiteral("terminal"));
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_C && (event->modifiers() & Qt::ControlModifier)) {
            std::puts("interrupt");
            std::fflush(stdout);
        }
        event->accept();
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        setFocus();
        pressedAt_ = event->position().toPoint();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A drag selects; a click only moves the focus here.
        if ((event->position().toPoint() - pressedAt_).manhattanLength() <= 10) return;
        QString text = selection_;
        if (++drags_ > 1) text += QLatin1Char(' ') + QString::number(drags_);
        QGuiApplication::clipboard()->setText(text + QChar(u'\0'), QClipboard::Selection);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
    }

private:
    QString selection_;
    QPoint pressedAt_;
    int drags_ = 0;
};

QAccessibleInterface* terminalAccessible(const QString&, QObject* object)
{
    if (object && object->isWidgetType() && object->objectName() == QLatin1String("terminal"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Terminal);
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    QMainWindow window;
    const bool terminal = argc > 3 && std::strcmp(argv[3], "terminal") == 0;
    QWidget* focus = nullptr;
    if (terminal) {
        QAccessible::installFactory(terminalAccessible);
        focus = new TerminalPanel(QString::fromUtf8(argv[2]), &window);
    } else {
        auto* editor = new Editor(argc > 3 ? std::atoi(argv[3]) : 0, &window);
        editor->setPlainText(QString::fromUtf8(argv[2]));
        focus = editor;
    }
    window.setCentralWidget(focus);
    window.setWindowTitle(QString::fromUtf8(argv[1]));
    window.resize(480, 240);
    window.move(600, 100);
    // A native Wayland window cannot place itself: covering the screen, it is where a test clicks.
    if (qEnvironmentVariableIsSet("LQ_TEST_EDITOR_MAXIMIZED")) window.showMaximized();
    else window.show();
    window.activateWindow();
    focus->setFocus();
    QTimer::singleShot(0, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return app.exec();
}
