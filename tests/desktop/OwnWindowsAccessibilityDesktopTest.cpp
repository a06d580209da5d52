// Our own windows as a screen reader meets them: `lumenquill --desktop=x11` in a user's session
// with the accessibility bus, read from this process over D-Bus as AT-SPI clients read it. The
// settings window shows its switches with their roles and states, the permission rows their
// states, the Shortcuts page each recorder after its action; a switch toggled through the action
// interface changes the settings file; at twice the scale the extents are the screen's pixels. An
// answer card shows its answer text, its follow-up field and send button and its hover controls by
// their help texts; a screen reader hears the card's window appear, the keyboard come to its field,
// the answer once it settles and each state once; text set through the editable-text interface is
// typed into the field; its close control pressed through the action interface closes it. The
// recording bar reads its elapsed time. Tab and Shift+Tab walk the install wizard's controls.

#include "DesktopSupport.h"
#include "DesktopUserSession.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>

namespace lq {
namespace {

using desktoptest::pollUntil;
using desktoptest::UserSession;
using desktoptest::XWindows;
using desktoptest::xdotool;

// AT-SPI state bits (AtspiStateType).
constexpr int kStateChecked = 4;
constexpr int kStateEnabled = 8;
constexpr int kStateFocusable = 11;
constexpr int kStateFocused = 12;
constexpr int kStateSelected = 23;

/// One accessible object of another process.
struct Node {
    QString service;
    QString path;
    bool operator==(const Node&) const = default;
};

/// What a screen reader reads of one object.
struct Element {
    Node node;
    QString role; // AT-SPI's role name ("push button", "check box", …)
    QString name;
    QString description;
    std::uint64_t states = 0;
    QRect extents; // in screen coordinates
    bool has(int state) const { return states & (std::uint64_t(1) << state); }
};

/// One event an application sent on the accessibility bus.
struct Event {
    QString service;
    QString path;
    QString kind; // interface and member: "Object.StateChanged", "Window.Activate", "Focus.Focus"
    QString detail; // "focused", "busy", "insert", "accessible-name", …
    int detail1 = 0;
};

/// Records every accessibility event on a bus, once the registry is told what is listened to
/// (an application sends only the kinds some client has asked for).
class EventRecorder final : public QObject {
    Q_OBJECT
public:
    explicit EventRecorder(QDBusConnection bus) : bus_(std::move(bus))
    {
        for (const char* kind : {"Object", "Window", "Focus"})
            bus_.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.") + QLatin1String(kind), QString(), this,
                         SLOT(received(QDBusMessage)));
        for (const char* kind : {"object:", "window:", "focus:"})
            bus_.call(QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
                                                     QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"))
                      << QString::fromLatin1(kind));
    }

    std::vector<Event> events;

    std::vector<Event> of(const Node& node) const
    {
        std::vector<Event> out;
        std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                     [&](const Event& e) { return e.service == node.service && e.path == node.path; });
        return out;
    }
    static QString dump(const std::vector<Event>& list)
    {
        QString out;
        for (const Event& e : list) out += e.path + QLatin1Char(' ') + e.kind + QLatin1Char(':') + e.detail + QLatin1Char(' ') + QString::number(e.detail1) + QLatin1Char('\n');
        return out;
    }

private slots:
    void received(const QDBusMessage& message)
    {
        events.push_back({message.service(), message.path(), message.interface().section(QLatin1Char('.'), -1) + QLatin1Char('.') + message.member(),
                          message.arguments().value(0).toString(), message.arguments().value(1).toInt()});
    }

private:
    QDBusConnection bus_;
};

/// A small AT-SPI client over QtDBus: reads the tree of one application and calls its actions
/// and texts.
class AtspiProbe {
public:
    explicit AtspiProbe(const QString& address)
        : bus_(QDBusConnection::connectToBus(address, QStringLiteral("own-windows-probe")))
    {
    }
    ~AtspiProbe() { QDBusConnection::disconnectFromBus(QStringLiteral("own-windows-probe")); }

    bool connected() const { return bus_.isConnected(); }
    QDBusConnection bus() const { return bus_; }

    /// The application object of process `pid`, when it is on the bus.
    std::optional<Node> application(qint64 pid)
    {
        for (const Node& app : children({QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")})) {
            const QDBusMessage reply = bus_.call(QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
                QStringLiteral("GetConnectionUnixProcessID"))
                                                     << app.service);
            if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toLongLong() == pid) return app;
        }
        return std::nullopt;
    }

    std::vector<Node> children(const Node& node)
    {
        std::vector<Node> out;
        const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
        const QDBusArgument list = reply.arguments().front().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString service;
            QDBusObjectPath path;
            list.beginStructure();
            list >> service >> path;
            list.endStructure();
            out.push_back({service, path.path()});
        }
        list.endArray();
        return out;
    }

    Element read(const Node& node)
    {
        Element e;
        e.node = node;
        e.role = call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRoleName")).arguments().value(0).toString();
        e.name = property(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")).toString();
        e.description = property(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Description")).toString();
        const QDBusMessage state = call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
        if (state.type() == QDBusMessage::ReplyMessage && !state.arguments().isEmpty()) {
            QList<uint> words;
            const QDBusArgument array = state.arguments().front().value<QDBusArgument>();
            array >> words;
            if (words.size() == 2) e.states = std::uint64_t(words[0]) | (std::uint64_t(words[1]) << 32);
        }
        const QDBusMessage extents =
            call(node, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), {QVariant::fromValue(uint(0))});
        if (extents.type() == QDBusMessage::ReplyMessage && !extents.arguments().isEmpty()) {
            int x = 0, y = 0, w = 0, h = 0;
            const QDBusArgument box = extents.arguments().front().value<QDBusArgument>();
            box.beginStructure();
            box >> x >> y >> w >> h;
            box.endStructure();
            e.extents = QRect(x, y, w, h);
        }
        return e;
    }

    /// Every object below `root`, depth first (the root's windows first).
    std::vector<Element> tree(const Node& root, int limit = 4000)
    {
        std::vector<Element> out;
        std::vector<Node> stack{root};
        while (!stack.empty() && int(out.size()) < limit) {
            const Node node = stack.back();
            stack.pop_back();
            if (!(node == root)) out.push_back(read(node));
            auto kids = children(node);
            for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
        }
        return out;
    }

    QString text(const Node& node)
    {
        return call(node, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1}).arguments().value(0).toString();
    }

    /// Sets the text of an editable element, as a screen reader's editing command does.
    bool setText(const Node& node, const QString& text)
    {
        const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.EditableText"), QStringLiteral("SetTextContents"), {text});
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }

    int selections(const Node& node)
    {
        return call(node, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetNSelections")).arguments().value(0).toInt();
    }

    /// Runs the action named `name` (as a screen reader's "activate" does); whether it was there.
    bool doAction(const Node& node, const QString& name)
    {
        const QDBusMessage actions = call(node, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("GetActions"));
        if (actions.type() != QDBusMessage::ReplyMessage || actions.arguments().isEmpty()) return false;
        const QDBusArgument list = actions.arguments().front().value<QDBusArgument>();
        int index = -1, i = 0;
        list.beginArray();
        while (!list.atEnd()) {
            QString action, description, keys;
            list.beginStructure();
            list >> action >> description >> keys;
            list.endStructure();
            if (action == name && index < 0) index = i;
            ++i;
        }
        list.endArray();
        if (index < 0) return false;
        const QDBusMessage done = call(node, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {index});
        return done.type() == QDBusMessage::ReplyMessage && done.arguments().value(0).toBool();
    }

private:
    QDBusMessage call(const Node& node, const QString& interface, const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
        message.setArguments(arguments);
        return bus_.call(message, QDBus::Block, 5000);
    }
    QVariant property(const Node& node, const QString& interface, const QString& name)
    {
        const QDBusMessage reply = call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }

    QDBusConnection bus_;
};

const Element* findIn(const std::vector<Element>& tree, const std::function<bool(const Element&)>& match)
{
    const auto it = std::find_if(tree.begin(), tree.end(), match);
    return it == tree.end() ? nullptr : &*it;
}

const Element* named(const std::vector<Element>& tree, const QString& role, const QString& name)
{
    return findIn(tree, [&](const Element& e) { return e.role == role && e.name == name; });
}

class OwnWindowsAccessibilityDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString failure = session.startServices();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }

    void TearDown() override
    {
        qunsetenv("LQ_DESKTOP_SCALE");
        // The session's accessibility bus ends with it: this process reads the desktop's again.
        probe.reset();
        if (busBefore) qputenv("AT_SPI_BUS_ADDRESS", *busBefore);
        else qunsetenv("AT_SPI_BUS_ADDRESS");
    }

    void launch(bool returning = true)
    {
        if (qEnvironmentVariableIsSet("AT_SPI_BUS_ADDRESS")) busBefore = qgetenv("AT_SPI_BUS_ADDRESS");
        const QString failure = session.launchLumenquill(QStringLiteral(LQ_LUMENQUILL), returning);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        session.useAccessibilityBus();
        probe = std::make_unique<AtspiProbe>(qEnvironmentVariable("AT_SPI_BUS_ADDRESS"));
        ASSERT_TRUE(probe->connected());
        ASSERT_TRUE(pollUntil([&] { return (app = probe->application(session.lumenquillPid())).has_value(); }, 30, 200))
            << "lumenquill joins the accessibility bus";
    }

    /// The windows of lumenquill, by name, as the bus lists them now.
    std::vector<Element> windows() const
    {
        std::vector<Element> out;
        for (const Node& w : probe->children(*app)) out.push_back(probe->read(w));
        return out;
    }

    /// The tree of the first window named `name` (any window when empty), once `ready` holds for it.
    std::vector<Element> windowTree(const QString& name, const std::function<bool(const std::vector<Element>&)>& ready,
                                    double seconds = 30)
    {
        std::vector<Element> tree;
        pollUntil([&] {
            for (const Element& w : windows()) {
                if (!name.isEmpty() && w.name != name) continue;
                tree = probe->tree(w.node);
                if (ready(tree)) return true;
            }
            return false;
        }, seconds, 200);
        return tree;
    }

    static QString dump(const std::vector<Element>& tree)
    {
        QString out;
        for (const Element& e : tree) out += e.role + QStringLiteral(" \"") + e.name + QStringLiteral("\" [") + e.description + QStringLiteral("]\n");
        return out;
    }

    UserSession session;
    XWindows x;
    std::unique_ptr<AtspiProbe> probe;
    std::optional<Node> app;
    std::optional<QByteArray> busBefore;
};

TEST_F(OwnWindowsAccessibilityDesktopTest, TheSettingsWindowReadsAndTogglesThroughTheActionInterface)
{
    launch();
    // A second launch opens the running one's settings window, on its General page.
    session.start(QStringLiteral("second"), QStringLiteral(LQ_LUMENQUILL), {QStringLiteral("--desktop=x11")});
    const QString title = QStringLiteral("Lumenquill Settings");
    std::vector<Element> tree = windowTree(title, [](const auto& t) { return named(t, "check box", "Launch at Login") != nullptr; });
    const Element* launchAtLogin = named(tree, "check box", "Launch at Login");
    ASSERT_TRUE(launchAtLogin) << dump(tree).toStdString() << "windows:\n" << dump(windows()).toStdString();
    const Element* dock = named(tree, "check box", "Show in Taskbar");
    ASSERT_TRUE(dock) << dump(tree).toStdString();
    EXPECT_TRUE(dock->has(kStateEnabled));
    EXPECT_TRUE(dock->has(kStateFocusable));
    const bool dockWasOn = dock->has(kStateChecked);
    // The sidebar's rows, the selected one said so.
    const Element* general = named(tree, "list item", "General");
    ASSERT_TRUE(general) << dump(tree).toStdString();
    EXPECT_TRUE(general->has(kStateSelected));
    // The permission rows' states, each a phrase of its own.
    const int active = int(std::count_if(tree.begin(), tree.end(), [](const Element& e) { return e.name == "Active"; }));
    const int inactive = int(std::count_if(tree.begin(), tree.end(), [](const Element& e) { return e.name == "Inactive"; }));
    EXPECT_EQ(active + inactive, 4) << dump(tree).toStdString();
    EXPECT_TRUE(named(tree, "list item", "Accessibility")) << dump(tree).toStdString();
    // Extents on the screen, inside the window's.
    const std::vector<Element> shown = windows();
    const auto window = std::find_if(shown.begin(), shown.end(), [&](const Element& w) { return w.name == title; });
    ASSERT_NE(window, shown.end());
    EXPECT_FALSE(dock->extents.isEmpty());
    EXPECT_TRUE(window->extents.contains(dock->extents)) << dock->extents.x() << "," << dock->extents.y();

    // Toggled as a screen reader's "activate" does: the setting changes and is written.
    const QString file = session.path(QStringLiteral("config/Lumenquill/defaults.json"));
    ASSERT_TRUE(probe->doAction(dock->node, QStringLiteral("Toggle")) || probe->doAction(dock->node, QStringLiteral("Press")));
    ASSERT_TRUE(pollUntil([&] {
        const Element now = probe->read(dock->node);
        return now.has(kStateChecked) != dockWasOn;
    }, 10)) << "the switch reads its new state";
    EXPECT_TRUE(pollUntil([&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("showInDock");
    }, 10)) << "the settings file holds the new value";

    // The Shortcuts page through its sidebar row: each action's recorder reads its shortcut,
    // after the action's name, with its reset button by its help text.
    const Element* shortcuts = named(tree, "list item", "Shortcuts");
    ASSERT_TRUE(shortcuts);
    ASSERT_TRUE(probe->doAction(shortcuts->node, QStringLiteral("Press")));
    tree = windowTree(title, [](const auto& t) { return named(t, "push button", "Super+2") != nullptr; });
    const auto explain = std::find_if(tree.begin(), tree.end(), [](const Element& e) { return e.name == "Explain Selection"; });
    ASSERT_NE(explain, tree.end()) << dump(tree).toStdString();
    ASSERT_GE(std::distance(explain, tree.end()), std::ptrdiff_t(3));
    EXPECT_EQ((explain + 1)->role, "push button");
    EXPECT_EQ((explain + 1)->name, "Super+2");
    EXPECT_EQ((explain + 2)->name, "Reset to default");
    EXPECT_EQ((explain + 2)->description, "Reset to default");
}


TEST_F(OwnWindowsAccessibilityDesktopTest, AtTwiceTheScaleExtentsAreInTheScreensPixels)
{
    // As on a high-density screen: every length of our windows doubles on the screen, and a
    // screen reader's magnifier or pointer goes by the screen's pixels.
    qputenv("LQ_DESKTOP_SCALE", "2");
    launch();
    session.start(QStringLiteral("second"), QStringLiteral(LQ_LUMENQUILL), {QStringLiteral("--desktop=x11")});
    const QString title = QStringLiteral("Lumenquill Settings");
    const std::vector<Element> tree = windowTree(title, [](const auto& t) { return named(t, "check box", "Show in Taskbar") != nullptr; });
    const Element* dock = named(tree, "check box", "Show in Taskbar");
    ASSERT_TRUE(dock) << dump(tree).toStdString();
    const Element* general = named(tree, "list item", "General");
    ASSERT_TRUE(general) << dump(tree).toStdString();

    // The settings window as the X server has it.
    QRect shown;
    for (unsigned long w : x.windowsOf(session.lumenquillPid(), true)) {
        const QRect g = x.geometry(w);
        if (g.width() * g.height() > shown.width() * shown.height()) shown = g;
    }
    ASSERT_FALSE(shown.isEmpty());
    const std::vector<Element> all = windows();
    const auto window = std::find_if(all.begin(), all.end(), [&](const Element& w) { return w.name == title; });
    ASSERT_NE(window, all.end());
    const auto text = [](const QRect& r) {
        return QString::asprintf("%d,%d %dx%d", r.x(), r.y(), r.width(), r.height()).toStdString();
    };
    EXPECT_EQ(window->extents.size(), shown.size()) << text(window->extents) << " on the screen " << text(shown);
    EXPECT_TRUE(shown.contains(dock->extents)) << text(dock->extents) << " in " << text(shown);
    EXPECT_TRUE(shown.contains(general->extents)) << text(general->extents) << " in " << text(shown);
    // The sidebar is 176 points wide: its rows span most of 352 pixels.
    EXPECT_GT(general->extents.width(), 250) << text(general->extents);
}

TEST_F(OwnWindowsAccessibilityDesktopTest, TabWalksTheWizardsControlsInReadingOrderAndRound)
{
    // A new user: the install wizard opens on its welcome screen, with the keyboard; this desktop
    // grants the first permissions at once, so the screen offers the microphone and Continue.
    launch(false);
    const auto wizard = [](const std::vector<Element>& t) { return named(t, "push button", "Continue") != nullptr; };
    std::vector<Element> tree = windowTree(QString(), wizard, 40);
    ASSERT_TRUE(wizard(tree)) << dump(tree).toStdString() << session.log(QStringLiteral("lumenquill")).toStdString();
    const auto focused = [&]() -> QString {
        for (const Element& w : windows()) {
            const std::vector<Element> t = probe->tree(w.node);
            if (!wizard(t)) continue;
            for (const Element& e : t)
                if (e.has(kStateFocused)) return e.name;
        }
        return QStringLiteral("<none>");
    };
    // Each key moves the keyboard on: the screen's controls in reading order, then the window's
    // own close button (its chrome, as a title bar's comes after the content), then round again.
    const auto walk = [&](const QString& key, int steps) {
        QStringList order;
        for (int i = 0; i < steps; ++i) {
            const QString before = focused();
            xdotool({QStringLiteral("key"), key});
            QString now = before;
            pollUntil([&] { return (now = focused()) != before; }, 5, 100);
            order << now;
        }
        return order.join(QStringLiteral(", ")).toStdString();
    };
    EXPECT_EQ(walk(QStringLiteral("Tab"), 4), "Allow, Continue, Close, Allow");
    EXPECT_EQ(walk(QStringLiteral("shift+Tab"), 3), "Close, Continue, Allow");
}

TEST_F(OwnWindowsAccessibilityDesktopTest, AnAnswerCardReadsItsAnswerAndClosesThroughItsCloseControl)
{
    // A selection in a GTK text view, explained with Super+2.
    session.start(QStringLiteral("gtk"), QStringLiteral("gtk3-widget-factory"), {}, desktoptest::gtkEnvironment());
    launch();
    std::optional<Element> view;
    const auto gtkApp = [&]() -> std::optional<Node> {
        for (const Node& a : probe->children({QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")}))
            if (probe->read(a).name.contains(QStringLiteral("gtk3-widget-factory"))) return a;
        return std::nullopt;
    };
    ASSERT_TRUE(pollUntil([&] {
        const auto gtk = gtkApp();
        if (!gtk) return false;
        for (const Element& e : probe->tree(*gtk))
            if (e.role == "text" && probe->text(e.node).startsWith(QStringLiteral("Lorem ipsum"))) {
                view = e;
                return true;
            }
        return false;
    }, 30, 300)) << "the GTK demo's text view";
    xdotool({QStringLiteral("mousemove"), QString::number(view->extents.center().x()), QString::number(view->extents.top() + 20),
             QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(pollUntil([&] {
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+Home"), QStringLiteral("shift+Down"),
                 QStringLiteral("shift+Down")});
        return probe->selections(view->node) > 0;
    }, 15, 300)) << "the first lines selected";
    EventRecorder heard(probe->bus());
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("super+2")});

    // The answer, settled: its text as shown, its follow-up field and button, its hover controls.
    std::vector<Element> tree = windowTree(QString(), [&](const auto& t) {
        const Element* doc = findIn(t, [&](const Element& e) { return e.role == "document"; });
        return doc && !doc->has(3 /* busy */) && probe->text(doc->node).contains(QStringLiteral("What the development backend received"));
    }, 60);
    const Element* answer = findIn(tree, [](const Element& e) { return e.role == "document"; });
    ASSERT_TRUE(answer) << dump(tree).toStdString() << session.log(QStringLiteral("lumenquill")).toStdString();
    const QString text = probe->text(answer->node);
    EXPECT_TRUE(text.contains(QStringLiteral("What the development backend received:"))) << text.toStdString();
    EXPECT_TRUE(findIn(tree, [](const Element& e) { return e.role == "heading" && e.name.startsWith(QStringLiteral("EXPLAINING")); }))
        << dump(tree).toStdString();
    EXPECT_TRUE(findIn(tree, [](const Element& e) { return e.role == "list item" && e.name.contains(QStringLiteral("Mode:")); }))
        << dump(tree).toStdString();
    const Element* send = named(tree, "push button", "Send follow-up");
    ASSERT_TRUE(send) << dump(tree).toStdString();
    const Element* field = findIn(tree, [](const Element& e) { return e.role == "text" && e.has(kStateFocusable); });
    ASSERT_TRUE(field) << "the follow-up field";

    // What a screen reader heard meanwhile: the card's window appearing, the keyboard coming to
    // its field, the answer once it settled (not at every chunk), each state of the card once.
    const Element* status = named(tree, "panel", "Answer");
    ASSERT_TRUE(status) << dump(tree).toStdString();
    pollUntil([] { return false; }, 0.5); // events sent with the last change are on their way
    std::vector<Event> ours;
    std::copy_if(heard.events.begin(), heard.events.end(), std::back_inserter(ours), [&](const Event& e) { return e.service == app->service; });
    const std::string heardText = EventRecorder::dump(ours).toStdString();
    const auto count = [&](const Node& node, const QString& kind, const QString& detail, int detail1 = -1) {
        const auto list = heard.of(node);
        return std::count_if(list.begin(), list.end(), [&](const Event& e) {
            return e.kind == kind && e.detail == detail && (detail1 < 0 || e.detail1 == detail1);
        });
    };
    const std::vector<Element> shown = windows();
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const Element& w) { return count(w.node, "Object.StateChanged", "showing", 1) > 0; }))
        << heardText;
    EXPECT_GE(count(field->node, "Object.StateChanged", "focused", 1), 1) << heardText;
    EXPECT_EQ(count(answer->node, "Object.TextChanged", "insert"), 1) << heardText;
    // Loading, then answered: told once each, whatever the number of chunks between.
    const auto told = count(status->node, "Object.PropertyChange", "accessible-name");
    EXPECT_GE(told, 1) << heardText;
    EXPECT_LE(told, 2) << heardText;
    EXPECT_EQ(probe->read(status->node).name, "Answer");

    // Text set through the editable-text interface is typed into the field: it reads it, and the
    // send button, disabled while the field was empty, can be pressed.
    EXPECT_FALSE(send->has(kStateEnabled));
    ASSERT_TRUE(probe->setText(field->node, QStringLiteral("And in French?")));
    EXPECT_TRUE(pollUntil([&] { return probe->text(field->node) == QStringLiteral("And in French?"); }, 10)) << probe->text(field->node).toStdString();
    EXPECT_TRUE(pollUntil([&] { return probe->read(send->node).has(kStateEnabled); }, 10)) << "the send button can be pressed";
    EXPECT_TRUE(named(tree, "push button", "Copy answer")) << dump(tree).toStdString();
    const Element* close = named(tree, "push button", "Dismiss (Esc)");
    ASSERT_TRUE(close) << dump(tree).toStdString();
    EXPECT_EQ(close->description, "Dismiss (Esc)");

    // Its close control pressed as a screen reader activates it: the card goes.
    ASSERT_FALSE(x.windowsOf(session.lumenquillPid(), true).empty());
    ASSERT_TRUE(probe->doAction(close->node, QStringLiteral("Press")));
    EXPECT_TRUE(pollUntil([&] { return x.windowsOf(session.lumenquillPid(), true).empty(); }, 15)) << "the card's window unmaps";
}

TEST_F(OwnWindowsAccessibilityDesktopTest, TheRecordingBarReadsItsElapsedTime)
{
    // A microphone of the session's own: a private sound server whose input hears silence.
    session.start(QStringLiteral("pulseaudio"), QStringLiteral("pulseaudio"),
                  {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                   QStringLiteral("-n"), QStringLiteral("--load=module-native-protocol-unix"),
                   QStringLiteral("--load=module-null-sink sink_name=lq_speaker"),
                   QStringLiteral("--load=module-remap-source master=lq_speaker.monitor source_name=lq_microphone")});
    ASSERT_TRUE(pollUntil([&] { return QFile::exists(session.path(QStringLiteral("runtime/pulse/native"))); }, 20))
        << session.log(QStringLiteral("pulseaudio")).toStdString();
    // An application in front, whose window the question is about.
    session.start(QStringLiteral("gtk"), QStringLiteral("gtk3-widget-factory"), {}, desktoptest::gtkEnvironment());
    launch();
    ASSERT_TRUE(pollUntil([&] { return x.activeWindow() != 0; }, 20));
    session.start(QStringLiteral("ask"), QStringLiteral(LQ_LUMENQUILL), {QStringLiteral("--trigger"), QStringLiteral("ask")});

    // One phrase for the whole bar, its seconds counting.
    const QRegularExpression phrase(QStringLiteral("^Recording, 0:0([1-9]) elapsed$"));
    const auto bar = [&](const std::vector<Element>& t) {
        return findIn(t, [&](const Element& e) { return phrase.match(e.name).hasMatch(); });
    };
    std::vector<Element> tree = windowTree(QString(), [&](const auto& t) { return bar(t) != nullptr; }, 40);
    ASSERT_TRUE(bar(tree)) << dump(tree).toStdString() << session.log(QStringLiteral("lumenquill")).toStdString();
    const int first = phrase.match(bar(tree)->name).captured(1).toInt();
    EXPECT_TRUE(pollUntil([&] { return phrase.match(probe->read(bar(tree)->node).name).captured(1).toInt() > first; }, 10))
        << "the same element reads the next second";
}

} // namespace
} // namespace lq

#include "OwnWindowsAccessibilityDesktopTest.moc"
