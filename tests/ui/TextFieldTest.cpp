// Input methods reach the focused text field through a window: Qt's queries are answered from the
// field, commits edit its text like typing, and compositions show at the caret until committed.

#include "UiTestSupport.h"

#include "ui/TextField.h"
#include "ui/ViewHostWindow.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>

using namespace lq::ui;
using namespace lq::ui::testing;

namespace {

// A window with two fields below a bar (so that window and field coordinates differ) and a
// selectable text, which takes the focus but no input-method text.
struct FieldWindow {
    lq::Observable<QString> text;
    lq::Observable<QString> other;
    std::vector<QString> written;
    std::vector<QString> submitted;
    bool disabled = false;
    int resets = 0;
    bool notified = false;
    ViewHostWindow window{[this] {
        return VStack(0, HorizontalAlignment::leading(),
                      {box("bar", 240, 40),
                       TextField("Ask", bind(text))
                           .onSubmit([this] { submitted.push_back(text.get()); })
                           .disabled(disabled)
                           .frame(200.0, std::nullopt)
                           .accessibilityIdentifier("field")
                           .padding(Edges::leading, 30),
                       TextField("Other", bind(other)).frame(200.0, std::nullopt).accessibilityIdentifier("other"),
                       Text("Selectable words").textSelection(true).accessibilityIdentifier("words")});
    }, ViewHostWindow::Sizing::content};
    lq::Subscription watch = text.observe([this](const QString& v) { written.push_back(v); });

    FieldWindow()
    {
        host().observe(text);
        host().observe(other);
        // Keep the window's own handling (it talks to Qt's input method) and record the calls.
        host().onInputMethodReset = [this, inner = host().onInputMethodReset] {
            ++resets;
            if (inner) inner();
        };
        host().onInputMethodChange = [this, inner = host().onInputMethodChange] {
            notified = true;
            if (inner) inner();
        };
        frame();
    }

    ViewHost& host() { return window.host(); }
    void send(QEvent& event) { QGuiApplication::sendEvent(&window, &event); }
    /// The next frame: the host evaluates what changed.
    void frame()
    {
        QEvent e(QEvent::UpdateRequest);
        send(e);
    }
    QRectF frameOf(const char* id)
    {
        frame();
        return *host().frameOf(QString::fromUtf8(id));
    }
    void click(const char* id)
    {
        const QPointF at = frameOf(id).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, window.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        send(press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, window.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        send(release);
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& typed = {})
    {
        QKeyEvent e(QEvent::KeyPress, key, modifiers, typed);
        send(e);
    }
    QVariant query(Qt::InputMethodQuery q)
    {
        frame();
        QInputMethodQueryEvent e(q);
        send(e);
        return e.value(q);
    }
    /// A composition with its caret at `cursor` (absent: hidden).
    void compose(const QString& preedit, std::optional<int> cursor)
    {
        QList<QInputMethodEvent::Attribute> attributes{
            {QInputMethodEvent::Cursor, cursor.value_or(0), cursor ? 1 : 0, QVariant()}};
        QInputMethodEvent e(preedit, attributes);
        send(e);
    }
    void commit(const QString& committed, int replacementStart = 0, int replacementLength = 0)
    {
        QInputMethodEvent e;
        e.setCommitString(committed, replacementStart, replacementLength);
        send(e);
    }
    /// What the field shows (its text and a composition), as accessibility reads it.
    QString shown(const char* id = "field")
    {
        frame();
        return host().accessibilityItem(QString::fromUtf8(id))->value;
    }
};

TEST(InputMethods, AreOnExactlyWhileAnEnabledFieldHasTheFocusAndReadItsCaret)
{
    FieldWindow w;
    EXPECT_FALSE(w.query(Qt::ImEnabled).toBool());
    EXPECT_FALSE(w.query(Qt::ImCursorRectangle).isValid());

    w.notified = false;
    w.click("field");
    EXPECT_TRUE(w.query(Qt::ImEnabled).toBool());
    EXPECT_TRUE(w.notified); // Qt is told that the window now takes input-method text
    const QRectF field = w.frameOf("field");
    const QRectF empty = w.query(Qt::ImCursorRectangle).toRectF();
    EXPECT_GT(empty.height(), 0);
    EXPECT_TRUE(field.contains(empty.center())) << "caret " << empty.x() << "," << empty.y();
    EXPECT_NEAR(empty.left(), field.left(), 1); // window coordinates, not the field's own

    for (const QChar c : QStringLiteral("hello")) w.key(Qt::Key_unknown, Qt::NoModifier, QString(c));
    w.key(Qt::Key_Left, Qt::ShiftModifier);
    w.key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(w.query(Qt::ImSurroundingText).toString(), "hello");
    EXPECT_EQ(w.query(Qt::ImCursorPosition).toInt(), 3);
    EXPECT_EQ(w.query(Qt::ImAnchorPosition).toInt(), 5);
    EXPECT_EQ(w.query(Qt::ImCurrentSelection).toString(), "lo");
    EXPECT_EQ(w.query(Qt::ImTextBeforeCursor).toString(), "hel");
    EXPECT_EQ(w.query(Qt::ImHints).toInt(), int(Qt::ImhNone));
    const QRectF caret = w.query(Qt::ImCursorRectangle).toRectF();
    EXPECT_GT(caret.left(), empty.left());
    EXPECT_LT(caret.left(), w.query(Qt::ImAnchorRectangle).toRectF().left());
    EXPECT_TRUE(field.contains(caret.center()));

    // Focus on a selectable text: a key target, but not one that takes input-method text.
    w.click("words");
    EXPECT_TRUE(w.host().isFocused("words"));
    EXPECT_FALSE(w.query(Qt::ImEnabled).toBool());
    EXPECT_FALSE(w.query(Qt::ImSurroundingText).isValid());
}

TEST(InputMethods, ACompositionShowsAtTheCaretUntilCommitted)
{
    FieldWindow w;
    w.text.set("ab");
    w.click("field");
    w.key(Qt::Key_End);
    w.key(Qt::Key_Left);
    const QRectF before = w.query(Qt::ImCursorRectangle).toRectF();
    const auto writes = w.written.size();

    w.compose(QStringLiteral("かな"), 1);
    EXPECT_EQ(w.shown(), QStringLiteral("aかなb"));
    EXPECT_EQ(w.text.get(), "ab");
    EXPECT_EQ(w.written.size(), writes);
    EXPECT_EQ(w.query(Qt::ImSurroundingText).toString(), "ab"); // the composition is not text yet
    EXPECT_EQ(w.query(Qt::ImCursorPosition).toInt(), 1);
    EXPECT_GT(w.query(Qt::ImCursorRectangle).toRectF().left(), before.left()); // after "か"

    // Return belongs to the input method while it composes.
    w.key(Qt::Key_Return);
    EXPECT_TRUE(w.submitted.empty());

    w.compose(QStringLiteral("仮名"), std::nullopt); // the input method converts and hides the caret
    EXPECT_EQ(w.shown(), QStringLiteral("a仮名b"));
    w.commit(QStringLiteral("仮名"));
    EXPECT_EQ(w.text.get(), QStringLiteral("a仮名b"));
    EXPECT_EQ(w.written.size(), writes + 1);
    EXPECT_EQ(w.shown(), QStringLiteral("a仮名b"));
    EXPECT_EQ(w.query(Qt::ImCursorPosition).toInt(), 3);
    w.key(Qt::Key_Return);
    EXPECT_EQ(w.submitted, (std::vector<QString>{QStringLiteral("a仮名b")}));
    EXPECT_EQ(w.resets, 0); // a commit leaves nothing for the input method to drop
}

TEST(InputMethods, ACompositionWiderThanTheFieldScrollsIntoView)
{
    FieldWindow w;
    w.text.set(QString(60, u'm'));
    w.click("field");
    w.key(Qt::Key_End);
    w.key(Qt::Key_Home);
    const QRectF field = w.frameOf("field");
    w.compose(QString(40, u'w'), 40);
    const QRectF caret = w.query(Qt::ImCursorRectangle).toRectF();
    EXPECT_TRUE(field.contains(caret.center())) << caret.x() << " in " << field.left() << "-" << field.right();
}

struct CommitCase {
    const char* name;
    QString text;
    int leftPresses; // from the end
    bool selectAll;
    QString commit;
    int replacementStart;
    int replacementLength;
    QString expected;
    int cursor;
};

TEST(InputMethods, CommitsReplaceTheirRangeAroundTheCaret)
{
    const CommitCase cases[] = {
        {"insert", "ab", 0, false, "c", 0, 0, "abc", 3},
        {"replace the character before", "ab", 0, false, "c", -1, 1, "ac", 2},
        {"replace both", "ab", 0, false, "x", -2, 2, "x", 1},
        {"remove after the caret", "abc", 2, false, "", 0, 1, "ac", 1},
        {"remove before the caret", "abc", 1, false, "", -2, 1, "bc", 1},
        {"range clamped to the text", "ab", 0, false, "c", -5, 1, "cb", 1},
        {"replace the selection", "ab", 0, true, "z", 0, 0, "z", 1},
        {"one line", "ab", 0, false, "c\nd", 0, 0, "abc d", 5},
    };
    for (const CommitCase& c : cases) {
        SCOPED_TRACE(c.name);
        FieldWindow w;
        w.text.set(c.text);
        w.click("field");
        w.key(Qt::Key_End);
        for (int i = 0; i < c.leftPresses; ++i) w.key(Qt::Key_Left);
        if (c.selectAll) w.key(Qt::Key_A, Qt::ControlModifier);
        const auto writes = w.written.size();
        w.commit(c.commit, c.replacementStart, c.replacementLength);
        EXPECT_EQ(w.text.get(), c.expected);
        EXPECT_EQ(w.written.size(), writes + 1);
        EXPECT_EQ(w.query(Qt::ImCursorPosition).toInt(), c.cursor);
    }
}

TEST(InputMethods, LosingTheFocusDropsTheCompositionAndResetsTheInputMethod)
{
    FieldWindow w;
    w.click("field");
    w.compose(QStringLiteral("にほ"), 2);
    EXPECT_EQ(w.shown(), QStringLiteral("にほ"));
    w.click("other");
    EXPECT_EQ(w.resets, 1);
    EXPECT_EQ(w.shown(), "");
    EXPECT_TRUE(w.written.empty());
    // What the input method sends next goes to the newly focused field.
    w.commit("x");
    EXPECT_EQ(w.other.get(), "x");
    EXPECT_EQ(w.text.get(), "");

    // A press inside the composing field keeps the composed text as it shows.
    w.click("field");
    w.compose(QStringLiteral("にほ"), 2);
    w.click("field");
    EXPECT_EQ(w.text.get(), QStringLiteral("にほ"));
    EXPECT_EQ(w.shown(), QStringLiteral("にほ"));
    EXPECT_EQ(w.resets, 2); // leaving "other" had nothing to drop
}

TEST(InputMethods, DisabledFieldsTakeNoInputMethodText)
{
    FieldWindow w;
    w.text.set("kept");
    w.click("field");
    w.key(Qt::Key_End);
    w.compose(QStringLiteral("にほ"), 2);
    w.disabled = true;
    w.host().invalidate();
    EXPECT_FALSE(w.query(Qt::ImEnabled).toBool());
    EXPECT_EQ(w.resets, 1); // the composition of a field that was disabled is dropped
    w.compose(QStringLiteral("ご"), 1);
    w.commit("x", -1, 1);
    EXPECT_EQ(w.shown(), "kept");
    EXPECT_EQ(w.text.get(), "kept");
    w.key(Qt::Key_Return);
    EXPECT_TRUE(w.submitted.empty());
}

} // namespace
