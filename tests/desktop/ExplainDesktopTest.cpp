// The explain shortcut end to end on the real desktop, as a returning user meets it: a selection
// in a GTK text view or a Chromium page, Super+2 typed through the X server's test extension,
// `lumenquill --desktop=x11` reading the selection and the document over AT-SPI (and the page
// script over the browser's debugging port), the development backend receiving the request,
// the answer panel mapped, Escape unmapping it.

#include "DesktopBrowsers.h"
#include "DesktopSupport.h"
#include "DesktopUserSession.h"
#include "platform/AccessibilityNames.h"

#include "platform/linux/atspi/AtspiAccessibility.h"
#include "support/RunProgram.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <csignal>

namespace lq {
namespace {

using desktoptest::pollUntil;
using desktoptest::UserSession;
using desktoptest::XWindows;
using desktoptest::xdotool;

class ExplainDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString failure = session.startServices();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }

    void launch()
    {
        const QString failure = session.launchLumenquill(QStringLiteral(LQ_LUMENQUILL));
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }

    /// The explain requests the backend has received.
    QList<QJsonObject> explainRequests()
    {
        QList<QJsonObject> bodies;
        for (const auto& request : session.backend().requests())
            if (request.path.startsWith("/api/explain")) bodies.append(request.json());
        return bodies;
    }

    bool panelShown(bool shown, double seconds)
    {
        return pollUntil([&] { return windows.windowsOf(session.lumenquillPid(), true).empty() != shown; }, seconds);
    }

    /// Once the answer has arrived, Escape closes the panel: the windows shown for it unmap.
    bool escapeClosesThePanel()
    {
        const bool answered = pollUntil([&] {
            for (const auto& request : session.backend().requests())
                if (request.path.startsWith("/api/explain") && request.replyComplete) return true;
            return false;
        }, 30);
        const auto panels = windows.windowsOf(session.lumenquillPid(), true);
        pollUntil([&] { return false; }, 5); // the answer has been revealed
        // On X11 a finished answer leaves the keyboard with the user's application, so Escape
        // reaches the panels while the pointer rests on a card: the part of the panel that takes
        // the pointer, wherever the placement put the card in its window.
        for (unsigned long panel : panels) {
            const QRect card = windows.inputBounds(panel);
            if (card.isEmpty()) continue;
            xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(panel),
                     QString::number(card.center().x()), QString::number(card.center().y())});
            break;
        }
        // As a user's hand would, the key comes a moment after the pointer arrives: the key is
        // reserved once the application has seen the pointer enter the card.
        pollUntil([&] { return false; }, 1);
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        const bool closed = pollUntil([&] {
            const auto shown = windows.windowsOf(session.lumenquillPid(), true);
            return std::none_of(panels.begin(), panels.end(),
                                [&](unsigned long w) { return std::find(shown.begin(), shown.end(), w) != shown.end(); });
        }, 10);
        return answered && closed;
    }

    /// Every window of the mapped panels lies within the screen's area for windows.
    void expectPanelsWithinTheScreen()
    {
        const QRect area = windows.workArea();
        for (unsigned long panel : windows.windowsOf(session.lumenquillPid(), true)) {
            const QRect window = windows.geometry(panel);
            EXPECT_TRUE(area.contains(window)) << "window " << window.x() << "," << window.y() << " " << window.width() << "x"
                                               << window.height() << " on " << area.width() << "x" << area.height();
        }
    }

    /// The user's own accessibility bus, as the program sees it.
    std::unique_ptr<AtspiAccessibility> accessibility()
    {
        session.useAccessibilityBus();
        return std::make_unique<AtspiAccessibility>();
    }

    /// A Qt editor (started with `program` and `arguments`, its accessibility switched on) showing
    /// `document`: its first lines are selected, Super+2 pressed, and the request that goes out
    /// carries the whole document as read by the document walk.
    void expectQtEditorDocumentFromTheWalk(const QString& program, const QStringList& arguments, const QString& document,
                                           const QStringList& hiddenTexts = {})
    {
        QProcess& editor = session.start(QStringLiteral("editor"), program, arguments, desktoptest::qtEnvironment());
        auto ax = accessibility();
        const AXElement app = ax->applicationElement(std::int32_t(editor.processId()));
        std::optional<AXElement> area;
        ASSERT_TRUE(pollUntil([&] {
            area = desktoptest::findElement(*ax, app, [&](const AXElement& e) {
                return ax->attribute(e, AXAttribute::role).string() == AXRole::textArea
                    && ax->attribute(e, AXAttribute::value).string().value_or(QString()).startsWith(document.left(20));
            });
            return area.has_value();
        }, 30, 200)) << "the editor's text area";
        launch();

        const QPointF at = ax->attribute(*area, AXAttribute::position).point().value_or(QPointF());
        const QSizeF size = ax->attribute(*area, AXAttribute::size).size().value_or(QSizeF());
        xdotool({QStringLiteral("mousemove"), QString::number(int(at.x() + size.width() / 2)), QString::number(int(at.y() + 20)),
                 QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_TRUE(pollUntil([&] {
            xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+Home"), QStringLiteral("shift+Down"),
                     QStringLiteral("shift+Down")});
            return ax->attribute(*area, AXAttribute::selectedText).string().value_or(QString()).size() > 20;
        }, 15, 300));

        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("super+2")});
        ASSERT_TRUE(pollUntil([&] { return !explainRequests().isEmpty(); }, 20)) << session.log(QStringLiteral("lumenquill")).toStdString();
        const QJsonObject body = explainRequests().front();
        EXPECT_TRUE(body.value(QStringLiteral("context")).toString().contains(QStringLiteral("source=ax_selection")));
        const QJsonObject diagnostics = body.value(QStringLiteral("contextSnapshot")).toObject().value(QStringLiteral("diagnostics")).toObject();
        // The walk's document, not only the text the selection read carried along.
        EXPECT_GE(diagnostics.value(QStringLiteral("pageContentLength")).toInt(-1), document.trimmed().size() * 9 / 10)
            << QJsonDocument(body.value(QStringLiteral("contextSnapshot")).toObject()).toJson().toStdString();
        // What the editor keeps hidden (its closed bars and docks) is not part of it.
        const QString context = body.value(QStringLiteral("context")).toString();
        for (const QString& hidden : hiddenTexts) EXPECT_FALSE(context.contains(hidden)) << hidden.toStdString();
        ASSERT_TRUE(panelShown(true, 10)) << "the answer panel maps";
        EXPECT_TRUE(escapeClosesThePanel()) << session.log(QStringLiteral("lumenquill")).toStdString();
    }

    static QString notes()
    {
        QString text;
        for (int i = 0; i < 40; ++i)
            text += QStringLiteral("Line %1 of the notes: rivers run to the sea, yet the sea is not full.\n").arg(i);
        return text + QStringLiteral("The notes end with this line.\n");
    }

    UserSession session;
    XWindows windows;
};

TEST_F(ExplainDesktopTest, AGtkTextViewSelectionGoesOutWithTheWholeDocumentAndThePanelMaps)
{
    QProcess& gtk = session.start(QStringLiteral("gtk"), QStringLiteral("gtk3-widget-factory"), {}, desktoptest::gtkEnvironment());
    auto ax = accessibility();
    const AXElement app = ax->applicationElement(std::int32_t(gtk.processId()));
    std::optional<AXElement> view;
    ASSERT_TRUE(pollUntil([&] {
        view = desktoptest::findElement(*ax, app, [&](const AXElement& e) {
            return ax->attribute(e, AXAttribute::role).string() == AXRole::textArea
                && ax->attribute(e, AXAttribute::value).string().value_or(QString()).startsWith(QStringLiteral("Lorem ipsum"));
        });
        return view.has_value();
    }, 30, 200)) << "the GTK demo's text view";
    const QString document = ax->attribute(*view, AXAttribute::value).string().value_or(QString());
    launch();

    // The user clicks into the text and selects its first three lines with the keyboard.
    const QPointF at = ax->attribute(*view, AXAttribute::position).point().value_or(QPointF());
    const QSizeF size = ax->attribute(*view, AXAttribute::size).size().value_or(QSizeF());
    xdotool({QStringLiteral("mousemove"), QString::number(int(at.x() + size.width() / 2)), QString::number(int(at.y() + 20)),
             QStringLiteral("click"), QStringLiteral("1")});
    QString selected;
    ASSERT_TRUE(pollUntil([&] {
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+Home"), QStringLiteral("shift+Down"),
                 QStringLiteral("shift+Down"), QStringLiteral("shift+Down")});
        selected = ax->attribute(*view, AXAttribute::selectedText).string().value_or(QString());
        return selected.size() > 20;
    }, 15, 300));

    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("super+2")});
    ASSERT_TRUE(pollUntil([&] { return !explainRequests().isEmpty(); }, 20)) << session.log(QStringLiteral("lumenquill")).toStdString();
    const QJsonObject body = explainRequests().front();
    EXPECT_EQ(body.value(QStringLiteral("selection")).toString(), selected.trimmed());
    const QString context = body.value(QStringLiteral("context")).toString();
    EXPECT_TRUE(context.contains(QStringLiteral("source=ax_selection"))) << context.left(400).toStdString();
    // The whole document: its last line too, far below the selection.
    const QString lastLine = document.trimmed().section(QLatin1Char('\n'), -1).trimmed();
    EXPECT_TRUE(context.contains(QStringLiteral("[TIER3_OFFSCREEN]"))) << context.toStdString();
    EXPECT_TRUE(context.contains(lastLine.left(40))) << lastLine.toStdString();

    ASSERT_TRUE(panelShown(true, 10)) << "the answer panel maps";
    // Below the selection the card has room to grow down; its window keeps to the screen.
    expectPanelsWithinTheScreen();
    EXPECT_TRUE(escapeClosesThePanel()) << session.log(QStringLiteral("lumenquill")).toStdString();
}

// A finished answer over a GTK editor that has the keyboard: each of 20 presses into the
// follow-up field, typed into at once, sends a follow-up and leaves the editor's text as it was,
// also when we are too busy to see the press before the typing ends; the same with a compositor.
TEST_F(ExplainDesktopTest, APressIntoTheFollowUpFieldTakesTheKeyboardAtOnce)
{
    QProcess& gtk = session.start(QStringLiteral("gtk"), QStringLiteral("gtk3-widget-factory"), {}, desktoptest::gtkEnvironment());
    auto ax = accessibility();
    const AXElement app = ax->applicationElement(std::int32_t(gtk.processId()));
    std::optional<AXElement> view;
    ASSERT_TRUE(pollUntil([&] {
        view = desktoptest::findElement(*ax, app, [&](const AXElement& e) {
            return ax->attribute(e, AXAttribute::role).string() == AXRole::textArea
                && ax->attribute(e, AXAttribute::value).string().value_or(QString()).startsWith(QStringLiteral("Lorem ipsum"));
        });
        return view.has_value();
    }, 30, 200)) << "the GTK demo's text view";
    const auto editorText = [&] { return ax->attribute(*view, AXAttribute::value).string().value_or(QString()); };
    const QString document = editorText();
    const std::vector<unsigned long> editorWindows = windows.windowsOf(gtk.processId(), true);
    ASSERT_FALSE(editorWindows.empty());
    launch();

    const QPointF at = ax->attribute(*view, AXAttribute::position).point().value_or(QPointF());
    const QSizeF size = ax->attribute(*view, AXAttribute::size).size().value_or(QSizeF());
    xdotool({QStringLiteral("mousemove"), QString::number(int(at.x() + size.width() / 2)), QString::number(int(at.y() + 20)),
             QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(pollUntil([&] {
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+Home"),
                 QStringLiteral("shift+Down")});
        return ax->attribute(*view, AXAttribute::selectedText).string().value_or(QString()).size() > 10;
    }, 15, 300));
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("super+2")});

    // Newest first, a body parsed only for a finished answer, every 50 ms: the log grows by a
    // request a press, and parsing every body every 10 ms competed with the application for two cores.
    const auto answered = [&](const std::optional<QString>& question) {
        return pollUntil([&] {
            const auto requests = session.backend().requests();
            for (auto request = requests.crbegin(); request != requests.crend(); ++request) {
                if (!request->path.startsWith("/api/explain") || !request->replyComplete) continue;
                const QJsonObject body = request->json();
                if (question ? body.value(QStringLiteral("question")).toString() == *question : !body.contains("question"))
                    return true;
            }
            return false;
        }, 30, 50);
    };
    ASSERT_TRUE(answered(std::nullopt)) << session.log(QStringLiteral("lumenquill")).toStdString();
    ASSERT_TRUE(panelShown(true, 10));

    int sent = 0;
    for (const bool composited : {false, true}) {
        if (composited) {
            session.start(QStringLiteral("picom"), QStringLiteral("picom"), {QStringLiteral("--backend"), QStringLiteral("xrender")});
            ASSERT_TRUE(pollUntil([&] { return windows.compositorRuns(); }, 20)) << "picom takes the compositor selection";
        }
        for (int press = 0; press < 20; ++press) {
            SCOPED_TRACE((composited ? "composited, press " : "press ") + std::to_string(press));
            // The user's editor has the keyboard, as after typing in it.
            xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(editorWindows.front())});
            ASSERT_TRUE(pollUntil([&] { return windows.activeWindow() == editorWindows.front(); }, 10));
            // The answer is revealed (its field takes typing from then on) once the card stops growing.
            unsigned long panel = 0;
            QRect card;
            int unchanged = 0;
            ASSERT_TRUE(pollUntil([&] {
                QRect now;
                for (unsigned long w : windows.windowsOf(session.lumenquillPid(), true))
                    if (!(now = windows.inputBounds(w)).isEmpty()) panel = w;
                unchanged = !now.isEmpty() && now == card ? unchanged + 1 : 0;
                card = now;
                return unchanged >= 8;
            }, 30, 100)) << "the card stops growing";
            expectPanelsWithinTheScreen();
            // The follow-up field sits in the card's bottom bar, right of the context chip. The
            // pointer comes onto the card first, as a hand brings it there before pressing.
            const QString question = QStringLiteral("follow up %1").arg(++sent);
            // A short answer: what is tested is where the keys go, and the built-in answer's stream
            // and reveal took most of each press's time (on two cores the test ran 118 of its 120 s).
            session.backend().enqueue(QStringLiteral("/api/explain"),
                                      devbackend::DevBackendReply::answer({QStringLiteral("Answered: "), question}));
            xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(panel),
                     QString::number(card.left() + card.width() * 3 / 5), QString::number(card.bottom() - 24)});
            ASSERT_TRUE(pollUntil([&] { return windows.acceptsFocus(panel); }, 10)) << "the card offers the keyboard";
            // Once per round we are too busy to see the press and the typing until they are over:
            // the window manager gives the card the keyboard at the press, so no key reaches the editor.
            const bool busy = press == 0;
            if (busy) ::kill(pid_t(session.lumenquillPid()), SIGSTOP);
            xdotool({QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("type"), QStringLiteral("--delay"),
                     QStringLiteral("15"), question});
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            if (busy) ::kill(pid_t(session.lumenquillPid()), SIGCONT);
            EXPECT_TRUE(answered(question)) << session.log(QStringLiteral("lumenquill")).right(2000).toStdString();
            EXPECT_EQ(editorText(), document);
        }
    }
}

TEST_F(ExplainDesktopTest, AChromiumPageSelectionGoesOutWithThePageTextOfItsScript)
{
    QString article = QStringLiteral("<!doctype html><title>Rivers</title><body style='margin:40px'>"
                                     "<p style='font-size:32px'>Rivers run to the sea, yet the sea is not full. "
                                     "Rivers run to the sea, yet the sea is not full. Rivers run to the sea, yet the sea is "
                                     "not full. Rivers run to the sea, yet the sea is not full.</p>");
    for (int i = 0; i < 30; ++i)
        article += QStringLiteral("<p>Paragraph %1 tells of the water's long way home, of banks and bends and stones.</p>").arg(i);
    article += QStringLiteral("<p>The last paragraph of the page is here.</p></body>");
    QFile page(session.path(QStringLiteral("rivers.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(article.toUtf8());
    page.close();
    launch();

    QProcess& chromium = session.start(
        QStringLiteral("chromium"), QStringLiteral("chromium"),
        {QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"), QStringLiteral("--remote-debugging-port=0"),
         QStringLiteral("--user-data-dir=") + session.path(QStringLiteral("chromium-profile")), QStringLiteral("--window-position=0,0"),
         QStringLiteral("--window-size=1000,700"), QUrl::fromLocalFile(page.fileName()).toString()});
    std::vector<unsigned long> browserWindows;
    ASSERT_TRUE(pollUntil([&] {
        browserWindows = windows.windowsOf(chromium.processId(), true);
        return !browserWindows.empty();
    }, 30, 200));
    // Wait for the page, then select its first paragraph with a triple click.
    ASSERT_TRUE(pollUntil([&] {
        return desktoptest::runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Rivers")})
            .size() > 0;
    }, 30, 200));
    const QString window = QString::number(browserWindows.front());
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("300"), QStringLiteral("260"),
             QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"), QStringLiteral("1")});

    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("super+2")});
    ASSERT_TRUE(pollUntil([&] { return !explainRequests().isEmpty(); }, 30)) << session.log(QStringLiteral("lumenquill")).toStdString();
    const QJsonObject body = explainRequests().front();
    EXPECT_TRUE(body.value(QStringLiteral("selection")).toString().contains(QStringLiteral("Rivers run to the sea")))
        << body.value(QStringLiteral("selection")).toString().toStdString();
    const QJsonObject snapshot = body.value(QStringLiteral("contextSnapshot")).toObject();
    EXPECT_EQ(snapshot.value(QStringLiteral("extractionMethod")).toString(), QStringLiteral("js_injection"))
        << session.log(QStringLiteral("lumenquill")).toStdString();
    EXPECT_TRUE(body.value(QStringLiteral("context")).toString().contains(QStringLiteral("The last paragraph of the page is here.")))
        << body.value(QStringLiteral("context")).toString().toStdString();

    ASSERT_TRUE(panelShown(true, 10)) << "the answer panel maps";
    EXPECT_TRUE(escapeClosesThePanel()) << session.log(QStringLiteral("lumenquill")).toStdString();
}

// The walk reads a Qt application's document as it reads a GTK one: our Qt 6 editor, and a Qt 5 one.
TEST_F(ExplainDesktopTest, AQtEditorsDocumentReachesTheRequestThroughTheDocumentWalk)
{
    expectQtEditorDocumentFromTheWalk(QStringLiteral(LQ_TEST_EDITOR), {QStringLiteral("Notes"), notes()}, notes());
}

TEST_F(ExplainDesktopTest, AQt5EditorsDocumentReachesTheRequestThroughTheDocumentWalk)
{
    QFile file(session.path(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(notes().toUtf8());
    file.close();
    expectQtEditorDocumentFromTheWalk(QStringLiteral("featherpad"), {QStringLiteral("--standalone"), file.fileName()}, notes(),
                                      {QStringLiteral("Go to line:"), QStringLiteral("Replace with:")});
}

// Qt's plain text editors measure every paragraph at the view's top line: a sentence selected
// further down, by dragging as a hand does, gets its card beside it, not over it.
TEST_F(ExplainDesktopTest, AQt5EditorsCardStandsBesideASelectionBelowItsFirstLine)
{
    QFile file(session.path(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(notes().toUtf8());
    file.close();
    QProcess& editor = session.start(QStringLiteral("editor"), QStringLiteral("featherpad"),
                                     {QStringLiteral("--standalone"), file.fileName()}, desktoptest::qtEnvironment());
    auto ax = accessibility();
    const AXElement app = ax->applicationElement(std::int32_t(editor.processId()));
    std::optional<AXElement> area;
    ASSERT_TRUE(pollUntil([&] {
        area = desktoptest::findElement(*ax, app, [&](const AXElement& e) {
            return ax->attribute(e, AXAttribute::role).string() == AXRole::textArea;
        });
        return area.has_value();
    }, 30, 200)) << "the editor's text area";
    launch();

    // The fourth line, selected by the keyboard and found on screen by its highlight.
    const QPointF at = ax->attribute(*area, AXAttribute::position).point().value_or(QPointF());
    xdotool({QStringLiteral("mousemove"), QString::number(int(at.x() + 40)), QString::number(int(at.y() + 5)),
             QStringLiteral("click"), QStringLiteral("1")});
    const QString line = notes().section(QLatin1Char('\n'), 3, 3);
    ASSERT_TRUE(pollUntil([&] {
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+Home"), QStringLiteral("Down"),
                 QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("shift+End")});
        return ax->attribute(*area, AXAttribute::selectedText).string() == line;
    }, 15, 300));
    // Qt's highlight (the Fusion palette's) shows where the line really is.
    const auto marked = desktoptest::findMarkedOnScreen(10, qRgb(48, 140, 198));
    ASSERT_TRUE(marked) << "the selected line on screen";
    // The pointer rests where a hand that dragged across the line would have left it.
    xdotool({QStringLiteral("mousemove"), QString::number(marked->to.x()), QString::number(marked->to.y())});

    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("super+2")});
    ASSERT_TRUE(pollUntil([&] { return !explainRequests().isEmpty(); }, 20)) << session.log(QStringLiteral("lumenquill")).toStdString();
    const QString fault = desktoptest::cardPlacementFault(windows, session.lumenquillPid(), marked->bounds);
    EXPECT_TRUE(fault.isEmpty()) << fault.toStdString() << "\n" << session.log(QStringLiteral("lumenquill")).toStdString();
}

// VTE reports its selection's range rows away from its text once lines have scrolled into its
// scrollback (after `clear`): the sentence dragged over in Xfce Terminal goes out as PRIMARY
// holds it, marked where it stands in the terminal's text, its card beside it, and no copy key
// reaches the shell.
TEST_F(ExplainDesktopTest, AVteTerminalsDraggedSentenceGoesOutExactlyAndMarkedInItsText)
{
    const QString sentence = QStringLiteral("Tides at the northern pier rise faster than the charts predict.");
    QFile file(session.path(QStringLiteral("harbour.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("Harbour notes\n\nThe lighthouse keeper logs every passing ship.\n%1\nFishermen mend their "
                              "nets on the quay.\n").arg(sentence).toUtf8());
    file.close();
    QProcess& terminal = session.start(
        QStringLiteral("terminal"), QStringLiteral("xfce4-terminal"),
        {QStringLiteral("--disable-server"), QStringLiteral("-x"), QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("seq 3; clear; cat '%1'; trap 'echo INTERRUPTED' INT; while :; do sleep 1; done").arg(file.fileName())});
    auto ax = accessibility();
    const AXElement app = ax->applicationElement(std::int32_t(terminal.processId()));
    std::optional<AXElement> area;
    ASSERT_TRUE(pollUntil([&] {
        area = desktoptest::findElement(*ax, app, [&](const AXElement& e) {
            return ax->attribute(e, AXAttribute::role).string() == AXRole::textArea
                && ax->attribute(e, AXAttribute::value).string().value_or(QString()).contains(QStringLiteral("Fishermen"));
        });
        return area.has_value();
    }, 30, 200)) << "the terminal's text";
    launch();

    const QString shown = ax->attribute(*area, AXAttribute::value).string().value_or(QString());
    const text::Utf16Range range{shown.indexOf(sentence), sentence.size()};
    const auto bounds = ax->parameterizedAttribute(*area, AXParameterizedAttribute::boundsForRange, AXValue(range)).rect();
    ASSERT_TRUE(bounds && bounds->width() > 100) << "the sentence's place";
    const int y = int(bounds->center().y());
    xdotool({QStringLiteral("mousemove"), QString::number(int(bounds->left()) + 2), QString::number(y), QStringLiteral("mousedown"),
             QStringLiteral("1"), QStringLiteral("mousemove"), QString::number(int(bounds->center().x())), QString::number(y),
             QStringLiteral("mousemove"), QString::number(int(bounds->right()) - 2), QString::number(y), QStringLiteral("mouseup"),
             QStringLiteral("1")});
    QByteArray primary;
    ASSERT_TRUE(pollUntil([&] {
        runProgram(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("primary")}, &primary);
        return QString::fromUtf8(primary) == sentence;
    }, 10, 100)) << "the drag's selection: " << primary.toStdString();

    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("super+2")});
    ASSERT_TRUE(pollUntil([&] { return !explainRequests().isEmpty(); }, 20)) << session.log(QStringLiteral("lumenquill")).toStdString();
    const QJsonObject body = explainRequests().front();
    EXPECT_EQ(body.value(QStringLiteral("selection")).toString().toStdString(), sentence.toStdString());
    const QString context = body.value(QStringLiteral("context")).toString();
    EXPECT_TRUE(context.contains(QStringLiteral("\u27e6SELECTION_START\u27e7") + sentence + QStringLiteral("\u27e6SELECTION_END\u27e7")))
        << context.toStdString();
    // The card stands beside the sentence.
    const QString fault = desktoptest::cardPlacementFault(windows, session.lumenquillPid(), bounds->toRect(), 80);
    EXPECT_TRUE(fault.isEmpty()) << fault.toStdString() << "\n" << session.log(QStringLiteral("lumenquill")).toStdString();
    EXPECT_FALSE(ax->attribute(*area, AXAttribute::value).string().value_or(QString()).contains(QStringLiteral("INTERRUPTED")));
}

// GTK 4 marks only its windows as showing and places its elements within its window: the
// editor's selection is read where the focus is, marked in its document, not copied, and the
// document leaves out what the window does not show.
// A terminal panel inside another application (a Qt window whose focused element has the
// terminal role, its process no terminal emulator) never gets the copy key, which would interrupt
// its program: with nothing selected the press goes on without it, and each drag's selection
// comes from PRIMARY, which the Qt owner keeps across drags, the NUL it puts at its end left out.
TEST_F(ExplainDesktopTest, ATerminalPanelOfAnotherApplicationNeverGetsTheCopyKey)
{
    const QString selection = QStringLiteral("the tide turns.");
    QProcess& panel = session.start(QStringLiteral("panel"), QStringLiteral(LQ_TEST_EDITOR),
                                    {QStringLiteral("Panel"), selection, QStringLiteral("terminal")}, desktoptest::qtEnvironment());
    auto ax = accessibility();
    const AXElement app = ax->applicationElement(std::int32_t(panel.processId()));
    std::optional<AXElement> terminal;
    ASSERT_TRUE(pollUntil([&] {
        terminal = desktoptest::findElement(*ax, app, [&](const AXElement& e) {
            return ax->attribute(e, AXAttribute::subrole).string() == AXSubrole::terminal;
        });
        return terminal.has_value();
    }, 30, 200)) << "the terminal panel's element";
    launch();
    const QPointF at = ax->attribute(*terminal, AXAttribute::position).point().value_or(QPointF());
    const QSizeF size = ax->attribute(*terminal, AXAttribute::size).size().value_or(QSizeF());
    const int x = int(at.x() + size.width() / 4);
    const int y = int(at.y() + size.height() / 2);
    const auto interrupted = [&] { return session.log(QStringLiteral("panel")).contains(QStringLiteral("interrupt")); };

    // A click: nothing selected, and the panel shows no text: the press ends in a card saying
    // so, without the key.
    xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("super+2")});
    ASSERT_TRUE(panelShown(true, 30)) << session.log(QStringLiteral("lumenquill")).toStdString();
    EXPECT_FALSE(interrupted()) << "the copy key reached the terminal";
    // Escape with the pointer resting on the card closes it.
    for (unsigned long shown : windows.windowsOf(session.lumenquillPid(), true)) {
        const QRect card = windows.inputBounds(shown);
        if (card.isEmpty()) continue;
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(shown),
                 QString::number(card.center().x()), QString::number(card.center().y())});
        break;
    }
    pollUntil([&] { return false; }, 1); // as a hand would, the key a moment after the pointer arrives
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(panelShown(false, 10)) << "the card closes";

    // Two drags: each selection goes to PRIMARY, and from there to its press's request.
    for (const QString& dragged : {selection, selection + QStringLiteral(" 2")}) {
        SCOPED_TRACE(dragged.toStdString());
        const qsizetype sent = explainRequests().size();
        xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("mousedown"), QStringLiteral("1")});
        xdotool({QStringLiteral("mousemove"), QString::number(x + 120), QString::number(y), QStringLiteral("mouseup"), QStringLiteral("1")});
        ASSERT_TRUE(pollUntil([&] { return desktoptest::primarySelection().startsWith(dragged); }, 10)) << "the drag's PRIMARY";
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("super+2")});
        ASSERT_TRUE(pollUntil([&] { return explainRequests().size() > sent; }, 30)) << session.log(QStringLiteral("lumenquill")).toStdString();
        EXPECT_EQ(explainRequests().at(sent).value(QStringLiteral("selection")).toString(), dragged);
        EXPECT_FALSE(interrupted()) << "the copy key reached the terminal";
        ASSERT_TRUE(escapeClosesThePanel()) << session.log(QStringLiteral("lumenquill")).toStdString();
    }

    // The panel does take a Control+C as an interrupt: the checks above could have seen one.
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+c")});
    EXPECT_TRUE(pollUntil(interrupted, 10)) << "the panel never saw Control+C";
}

TEST_F(ExplainDesktopTest, AGtk4EditorsSelectionIsReadFromItsFocusedText)
{
    QFile file(session.path(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(notes().toUtf8());
    file.close();
    QProcess& editor = session.start(QStringLiteral("editor"), QStringLiteral("gnome-text-editor"), {file.fileName()});
    auto ax = accessibility();
    const AXElement app = ax->applicationElement(std::int32_t(editor.processId()));
    std::optional<AXElement> area;
    ASSERT_TRUE(pollUntil([&] {
        area = desktoptest::findElement(*ax, app, [&](const AXElement& e) {
            return ax->attribute(e, AXAttribute::role).string() == AXRole::textArea
                && ax->attribute(e, AXAttribute::value).string().value_or(QString()).startsWith(notes().left(20));
        });
        return area.has_value();
    }, 30, 200)) << "the editor's text";
    launch();

    const QString line = notes().section(QLatin1Char('\n'), 3, 3);
    ASSERT_TRUE(pollUntil([&] {
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+Home"), QStringLiteral("Down"),
                 QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("shift+End")});
        return ax->attribute(*area, AXAttribute::selectedText).string() == line;
    }, 15, 300)) << "the fourth line selected";
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("super+2")});
    ASSERT_TRUE(pollUntil([&] { return !explainRequests().isEmpty(); }, 20)) << session.log(QStringLiteral("lumenquill")).toStdString();
    const QJsonObject body = explainRequests().back();
    EXPECT_EQ(body.value(QStringLiteral("selection")).toString().toStdString(), line.toStdString());
    const QString context = body.value(QStringLiteral("context")).toString();
    EXPECT_TRUE(context.contains(QStringLiteral("source=ax_selection"))) << context.toStdString();
    // Neither its widgets' type names nor its closed bars and the start page behind the document.
    for (const QString& hidden : {QStringLiteral("GtkMenuButton"), QStringLiteral("Could Not Open File"),
                                  QStringLiteral("Start or Open a Document")})
        EXPECT_FALSE(context.contains(hidden)) << hidden.toStdString();
    EXPECT_TRUE(context.contains(QStringLiteral("\u27e6SELECTION_START\u27e7") + line + QStringLiteral("\u27e6SELECTION_END\u27e7")));
    ASSERT_TRUE(panelShown(true, 10)) << "the answer panel maps";
    expectPanelsWithinTheScreen();
}

} // namespace
} // namespace lq
