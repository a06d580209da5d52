// A window forwards real Qt input events to its host: the same path the host's event methods take.

#include "UiTestSupport.h"

#include "ui/Button.h"
#include "ui/ScrollView.h"
#include "ui/TextField.h"
#include "ui/ViewHostWindow.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

using namespace lq::ui;
using namespace lq::ui::testing;

namespace {

// sendEvent delivers at once, so each effect can be checked on the next line.
void send(QWindow& window, QEvent& event) { QGuiApplication::sendEvent(&window, &event); }

void mouse(QWindow& window, QEvent::Type type, QPointF at)
{
    // A release holds no button; a press or move holds the left one. Only a press or a release
    // names the button that changed.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent e(type, at, window.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                  Qt::NoModifier);
    send(window, e);
}

TEST(WindowEvents, PointerWheelAndKeysReachTheViews)
{
    int clicks = 0;
    bool hovered = false;
    lq::Observable<QString> text;
    std::vector<KeyEvent> unhandled;
    ViewHostWindow window([&] {
        std::vector<View> rows;
        // Twenty 40-high rows (800 in all) in a 100-high scroll view leave room to scroll.
        for (int i = 0; i < 20; ++i) rows.push_back(box(qPrintable(QStringLiteral("row%1").arg(i)), 200, 40));
        return VStack(0, HorizontalAlignment::leading(),
                      {Button(box("button", 100, 30), [&] { ++clicks; }).onHover([&](bool in) { hovered = in; }),
                       TextField("Type here", bind(text)).frame(200.0, std::nullopt).accessibilityIdentifier("field"),
                       ScrollView(VStack(0, HorizontalAlignment::leading(), std::move(rows))).frame(200.0, 100.0)})
            .frame(200.0, 200.0, Alignment::topLeading());
    }, ViewHostWindow::Sizing::content);
    // Keys that no view uses reach this handler.
    window.onUnhandledKey = [&](const KeyEvent& k) { unhandled.push_back(k); };
    window.host().observe(text);
    window.host().update();
    ViewHost& host = window.host();

    const QPointF button = host.centerOf("button");
    // A move alone starts the hover.
    mouse(window, QEvent::MouseMove, button);
    EXPECT_TRUE(hovered);
    mouse(window, QEvent::MouseButtonPress, button);
    mouse(window, QEvent::MouseButtonRelease, button);
    EXPECT_EQ(clicks, 1);
    // Leaving the window ends the hover.
    QEvent leave(QEvent::Leave);
    send(window, leave);
    EXPECT_FALSE(hovered);

    const QPointF field = host.centerOf("field");
    // The click gives the field focus, so the keys that follow go to it.
    mouse(window, QEvent::MouseButtonPress, field);
    mouse(window, QEvent::MouseButtonRelease, field);
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));
    send(window, a);
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    send(window, copy); // nothing selected: not used
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    send(window, escape);
    EXPECT_EQ(text.get(), "A");
    // The field takes the typed "A"; Ctrl+C and Escape come back unhandled, in the order they were
    // sent.
    ASSERT_EQ(unhandled.size(), 2u);
    EXPECT_EQ(unhandled[0].key, Qt::Key_C);
    // The unhandled copy key carries no text, though the Qt event it came from had some.
    EXPECT_TRUE(unhandled[0].text.isEmpty());
    EXPECT_EQ(unhandled[1].key, Qt::Key_Escape);

    // One notch down scrolls the rows up.
    host.update();
    const double before = host.frameOf("row0")->y();
    // Fifty below row0's top lies inside the scroll view's 100-high viewport.
    const QPointF list(100, before + 50);
    // An angle delta of −120 is one wheel notch down in Qt's units; the rows should move up by 40,
    // one row's height.
    QWheelEvent wheel(list, window.mapToGlobal(list), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    send(window, wheel);
    host.update();
    EXPECT_EQ(host.frameOf("row0")->y(), before - 40);
}

TEST(WindowEvents, AKeyMonitorSeesKeysFirst)
{
    lq::Observable<QString> text;
    ViewHostWindow window([&] { return TextField("", bind(text)).frame(100.0, 20.0).accessibilityIdentifier("field"); },
                          ViewHostWindow::Sizing::content);
    window.host().observe(text);
    window.host().update();
    // The monitor returns true for Ctrl+L, which stops the key before it reaches the focused
    // field.
    window.keyMonitor = [](const KeyEvent& k) { return k.key == Qt::Key_L && (k.modifiers & Qt::ControlModifier); };
    // Clicking through the host focuses the field just as a window click would.
    window.host().click(window.host().centerOf("field"));
    QKeyEvent swallowed(QEvent::KeyPress, Qt::Key_L, Qt::ControlModifier, QStringLiteral("\x0c"));
    send(window, swallowed);
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_L, Qt::NoModifier, QStringLiteral("l"));
    send(window, typed);
    // Only the plain "l" reached the field.
    EXPECT_EQ(text.get(), "l");
}

} // namespace
