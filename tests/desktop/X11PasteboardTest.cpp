// The X11 pasteboard against the real CLIPBOARD: a GTK application's copy (sent as synthetic
// Control+C) read back with its change, our own writes served to other clients and counted once
// (large ones in pieces), password managers' contents never posted again, PRIMARY as the current
// selection, and a hung owner costing a read its deadline while the main thread runs on.

#include "DesktopSupport.h"
#include "platform/AccessibilityNames.h"
#include "platform/VirtualKeys.h"

#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/x11/X11KeyboardEvents.h"
#include "platform/linux/x11/X11Pasteboard.h"

#include "platform/linux/x11/X11EventWatcher.h"
#include "platform/linux/x11/X11SelectionOwner.h"
#include "platform/linux/x11/X11SelectionTransfer.h"

#include <QGuiApplication>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace lq {
namespace {

using namespace desktoptest;


/// The bytes of `property` on `window`, deleted as they are read; none when it is not there.
std::optional<QByteArray> takeProperty(Display* display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* bytes = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after, &bytes)
            != Success
        || !bytes)
        return std::nullopt;
    QByteArray result(reinterpret_cast<const char*>(bytes), int(count * (format / 8)));
    XFree(bytes);
    return result;
}

/// What another X client receives when it asks for `selection` converted to `target`; none when
/// the owner refuses. Events are processed while waiting.
std::optional<QByteArray> convertSelection(const char* selection, const char* target)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom(display, "LQ_TEST_SELECTION", False);
    XConvertSelection(display, XInternAtom(display, selection, False), XInternAtom(display, target, False), property,
                      window, CurrentTime);
    XFlush(display);
    std::optional<QByteArray> result;
    bool answered = false;
    waitUntil(
        [&] {
            XEvent event;
            while (!answered && XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
                answered = true;
                if (event.xselection.property != None) result = takeProperty(display, window, property);
            }
            return answered;
        },
        10);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return result;
}

/// Another client owning CLIPBOARD: a selection owner on a connection and thread of its own.
class OtherClipboardOwner {
public:
    OtherClipboardOwner() { watcher_.start([this](const XEvent& event) { owner_.handle(event); }); }
    ~OtherClipboardOwner() { watcher_.stop(); }
    bool own(std::vector<X11SelectionOwner::Item> items, std::int64_t contents) { return owner_.own(std::move(items), contents); }

private:
    X11EventWatcher watcher_;
    X11SelectionOwner owner_{watcher_, "CLIPBOARD", {}};
};

/// A desktop's clipboard manager: owns CLIPBOARD_MANAGER and, asked to SAVE_TARGETS, takes a
/// copy of CLIPBOARD's text before it answers. Runs on a thread and connection of its own.
class ClipboardManager {
public:
    ClipboardManager()
    {
        display_ = XOpenDisplay(nullptr);
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display_, atom("CLIPBOARD_MANAGER"), window_, CurrentTime);
        XSync(display_, False);
        thread_ = std::thread([this] { serve(); });
    }
    ~ClipboardManager()
    {
        if (thread_.joinable()) thread_.join();
        XCloseDisplay(display_);
    }
    bool isOwner() { return XGetSelectionOwner(display_, atom("CLIPBOARD_MANAGER")) == window_; }
    /// What it saved, once it has answered (waits for its thread).
    std::optional<QByteArray> saved()
    {
        if (thread_.joinable()) thread_.join();
        return saved_;
    }

private:
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }
    /// The next event of `type` for our window within the deadline.
    std::optional<XEvent> next(int type, std::chrono::steady_clock::time_point deadline)
    {
        XEvent event;
        while (std::chrono::steady_clock::now() < deadline) {
            if (XCheckTypedWindowEvent(display_, window_, type, &event)) return event;
            if (XCheckTypedEvent(display_, type, &event)) return event;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
    void serve()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const std::optional<XEvent> request = next(SelectionRequest, deadline);
        if (!request || request->xselectionrequest.target != atom("SAVE_TARGETS")) return;
        const Atom property = atom("LQ_TEST_SAVED");
        XConvertSelection(display_, atom("CLIPBOARD"), atom("UTF8_STRING"), property, window_, CurrentTime);
        XFlush(display_);
        if (const std::optional<XEvent> converted = next(SelectionNotify, deadline); converted && converted->xselection.property)
            saved_ = takeProperty(display_, window_, property);
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request->xselectionrequest.requestor;
        reply.xselection.selection = request->xselectionrequest.selection;
        reply.xselection.target = request->xselectionrequest.target;
        reply.xselection.property = request->xselectionrequest.property;
        reply.xselection.time = request->xselectionrequest.time;
        XSendEvent(display_, reply.xselection.requestor, False, NoEventMask, &reply);
        XFlush(display_);
    }

    Display* display_ = nullptr;
    Window window_ = 0;
    std::thread thread_;
    std::optional<QByteArray> saved_;
};

class X11PasteboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ax = new AtspiAccessibility;
        gtk = new RealApp(QStringLiteral("gtk3-widget-factory"), {}, gtkEnvironment());
    }
    static void TearDownTestSuite()
    {
        delete gtk;
        delete ax;
    }

    /// Selects the first three characters of the GTK demo's text view; their text.
    QString selectInGtk()
    {
        const AXElement app = ax->applicationElement(gtk->pid());
        std::optional<AXElement> view;
        waitUntil([&] { return (view = findElement(*ax, app, [](const AXElement& e) {
                                    return ax->attribute(e, AXAttribute::role).string() == AXRole::textArea
                                        && !ax->attribute(e, AXAttribute::value).string().value_or(QString()).isEmpty();
                                })).has_value(); },
                  30);
        if (!view) return {};
        gtk->activate();
        ax->setAttribute(*view, AXAttribute::focused, AXValue::boolean(true));
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+Home"),
                 QStringLiteral("shift+Right"), QStringLiteral("shift+Right"), QStringLiteral("shift+Right")});
        waitUntil([&] { return ax->attribute(*view, AXAttribute::selectedTextRange).range() == text::Utf16Range{0, 3}; }, 10);
        return ax->attribute(*view, AXAttribute::selectedText).string().value_or(QString());
    }

    /// The copy key as the capture sends it (Control+C on Linux).
    void copyWithKeys()
    {
        const auto source = keyboard.createEventSource(EventSourceState::combinedSession);
        auto down = keyboard.createKeyboardEvent(source, VirtualKey::c, true);
        auto up = keyboard.createKeyboardEvent(source, VirtualKey::c, false);
        ASSERT_TRUE(down && up);
        down->flags = up->flags = keyboard.editingModifier();
        keyboard.post(*down, EventTapLocation::hid);
        keyboard.post(*up, EventTapLocation::hid);
    }

    X11Pasteboard pasteboard;
    X11KeyboardEvents keyboard;

    static inline AtspiAccessibility* ax = nullptr;
    static inline RealApp* gtk = nullptr;
};

TEST_F(X11PasteboardTest, SyntheticCopyPutsTheGtkSelectionOnTheClipboardAndAdvancesTheCount)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString selected = selectInGtk();
    ASSERT_EQ(selected.size(), 3);
    // The selection is PRIMARY before anything is copied.
    EXPECT_TRUE(waitUntil([&] { return pasteboard.primarySelection() == selected; }, 10))
        << pasteboard.primarySelection().value_or(QStringLiteral("(none)")).toStdString();

    const std::int64_t cleared = pasteboard.clearContents();
    ASSERT_EQ(pasteboard.changeCount(), cleared);
    ASSERT_FALSE(pasteboard.string().has_value());

    copyWithKeys();
    ASSERT_TRUE(waitUntil([&] { return pasteboard.string() == selected && pasteboard.changeCount() > cleared; }, 10))
        << pasteboard.string().value_or(QStringLiteral("(none)")).toStdString();
    // One copy by another application is one change; our own taking of CLIPBOARD counted once.
    EXPECT_EQ(pasteboard.changeCount(), cleared + 1);
    // GTK owns CLIPBOARD through a hidden window without a process id; its client's windows have one.
    EXPECT_EQ(pasteboard.ownerProcessIdentifier(), gtk->pid());
    EXPECT_EQ(pasteboard.contentsWereRead(cleared), false) << "the pasteboard changed since";
    EXPECT_TRUE(pasteboard.types().contains(PasteboardType::string));
    EXPECT_EQ(pasteboard.data(PasteboardType::string), selected.toUtf8());
}

TEST_F(X11PasteboardTest, WrittenTypesAreServedToOtherClientsUnderTheirMimeTypes)
{
    const std::int64_t cleared = pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.setString(QStringLiteral("plain é")));
    ASSERT_TRUE(pasteboard.setData("<b>bold</b>", PasteboardType::html));
    ASSERT_TRUE(pasteboard.setData("{\\rtf1 x}", PasteboardType::rtf));

    EXPECT_EQ(pasteboard.types(), (QStringList{PasteboardType::string, PasteboardType::html, PasteboardType::rtf}));
    EXPECT_EQ(convertSelection("CLIPBOARD", "UTF8_STRING"), QStringLiteral("plain é").toUtf8());
    EXPECT_EQ(convertSelection("CLIPBOARD", "text/html"), QByteArray("<b>bold</b>"));
    EXPECT_EQ(convertSelection("CLIPBOARD", "text/rtf"), QByteArray("{\\rtf1 x}"));
    // Posting type after type is still the one change clearContents made.
    EXPECT_EQ(pasteboard.changeCount(), cleared);
}

// Our contents count as read when another client asks for their data, not when we read them
// ourselves or when a client only asks which types there are.
TEST_F(X11PasteboardTest, OwnContentsCountAsReadOnceAnotherClientAsksForTheirData)
{
    const std::int64_t ours = pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.setString(QStringLiteral("to paste")));
    EXPECT_EQ(pasteboard.ownerProcessIdentifier(), std::int32_t(QCoreApplication::applicationPid()));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("to paste"));
    EXPECT_EQ(pasteboard.contentsWereRead(ours), false);
    ASSERT_TRUE(convertSelection("CLIPBOARD", "TARGETS").has_value());
    EXPECT_EQ(pasteboard.contentsWereRead(ours), false);

    EXPECT_EQ(convertSelection("CLIPBOARD", "UTF8_STRING"), QByteArray("to paste"));
    EXPECT_EQ(pasteboard.contentsWereRead(ours), true);
    // That reader was not the GTK application; its own paste is.
    EXPECT_EQ(pasteboard.contentsWereReadBy(ours, gtk->pid()), false);
    ASSERT_EQ(selectInGtk().size(), 3);
    const auto source = keyboard.createEventSource(EventSourceState::combinedSession);
    auto down = keyboard.createKeyboardEvent(source, VirtualKey::v, true);
    auto up = keyboard.createKeyboardEvent(source, VirtualKey::v, false);
    ASSERT_TRUE(down && up);
    down->flags = up->flags = keyboard.editingModifier();
    keyboard.post(*down, EventTapLocation::hid);
    keyboard.post(*up, EventTapLocation::hid);
    EXPECT_TRUE(waitUntil([&] { return pasteboard.contentsWereReadBy(ours, gtk->pid()) == true; }, 10));

    // New contents of ours start unread; the earlier ones are no longer on the pasteboard.
    const std::int64_t next = pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.setString(QStringLiteral("again")));
    EXPECT_EQ(pasteboard.contentsWereRead(next), false);
    EXPECT_EQ(pasteboard.contentsWereRead(ours), false);
}

// The clipboard's owner is the X server's to say: another client's copy wins over an update of
// our contents and over a restore made only if unchanged, also before our watcher has counted it.
TEST_F(X11PasteboardTest, AnotherClientsCopyWinsOverOurUpdatesAndOurConditionalClears)
{
    const std::optional<std::int64_t> ours = pasteboard.clearContentsIfUnchanged(pasteboard.changeCount());
    ASSERT_TRUE(ours.has_value()) << "nothing changed since the count";
    ASSERT_TRUE(pasteboard.setString(QStringLiteral("ours")));
    ASSERT_EQ(convertSelection("CLIPBOARD", "UTF8_STRING"), QByteArray("ours"));

    OtherClipboardOwner other;
    ASSERT_TRUE(other.own({{"UTF8_STRING", "theirs"}}, 1));
    pasteboard.setString(QStringLiteral("an update of ours"));
    EXPECT_FALSE(pasteboard.clearContentsIfUnchanged(*ours).has_value());
    EXPECT_EQ(convertSelection("CLIPBOARD", "UTF8_STRING"), QByteArray("theirs"));

    // Once counted, their contents are the ones a restore may replace; a plain clear always takes it.
    ASSERT_TRUE(waitUntil([&] { return pasteboard.changeCount() > *ours; }, 5));
    const std::optional<std::int64_t> restored = pasteboard.clearContentsIfUnchanged(pasteboard.changeCount());
    ASSERT_TRUE(restored.has_value());
    ASSERT_TRUE(pasteboard.setString(QStringLiteral("restored")));
    EXPECT_EQ(convertSelection("CLIPBOARD", "UTF8_STRING"), QByteArray("restored"));
    ASSERT_TRUE(other.own({{"UTF8_STRING", "theirs again"}}, 2));
    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.setString(QStringLiteral("a paste of ours")));
    EXPECT_EQ(convertSelection("CLIPBOARD", "UTF8_STRING"), QByteArray("a paste of ours"));
}

TEST_F(X11PasteboardTest, PasswordManagersContentsAreListedWithTheirHintAndNeverPostedAgain)
{
    // A password manager's copy, as KDE's and KeePassXC's mark it, by another client.
    OtherClipboardOwner manager;
    ASSERT_TRUE(manager.own({{"text/plain;charset=utf-8", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}}, 1));
    EXPECT_TRUE(pasteboard.types().contains(PasteboardHint::concealed));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("hunter2"));

    // Restoring such a snapshot leaves the clipboard empty for everyone.
    for (const QString& hint : {PasteboardHint::concealed, PasteboardHint::transient}) {
        SCOPED_TRACE(hint.toStdString());
        pasteboard.clearContents();
        ASSERT_TRUE(pasteboard.setString(QStringLiteral("hunter2")));
        ASSERT_TRUE(pasteboard.setData("secret", hint));
        ASSERT_TRUE(pasteboard.setData("<i>hunter2</i>", PasteboardType::html));
        EXPECT_TRUE(pasteboard.types().isEmpty());
        EXPECT_FALSE(pasteboard.string().has_value());
        EXPECT_FALSE(convertSelection("CLIPBOARD", "UTF8_STRING").has_value());
    }

    // The next ordinary write posts again.
    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.setString(QStringLiteral("fine")));
    EXPECT_EQ(convertSelection("CLIPBOARD", "UTF8_STRING"), QByteArray("fine"));
}

// Contents still ours when the program goes stay on the clipboard: the desktop's clipboard manager
// is asked to keep them, and is served them, before the pasteboard is gone.
TEST_F(X11PasteboardTest, ContentsStillOursGoToTheClipboardManagerWhenThePasteboardGoes)
{
    ClipboardManager manager;
    ASSERT_TRUE(manager.isOwner());
    {
        X11Pasteboard going;
        going.clearContents();
        ASSERT_TRUE(going.setString(QStringLiteral("kept after we go")));
        ASSERT_EQ(convertSelection("CLIPBOARD", "UTF8_STRING"), QByteArray("kept after we go"));
    }
    EXPECT_EQ(manager.saved(), QByteArray("kept after we go"));
}

// Contents larger than one request go out by INCR and come back whole.
TEST_F(X11PasteboardTest, LargeContentsTravelInPiecesBothWays)
{
    QString large;
    for (int i = 0; large.size() < 1'200'000; ++i) large += QStringLiteral("line %1 of a long text é\n").arg(i);
    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.setString(large));
    // Another client (a connection of its own) reads it through the X server.
    const auto converted = x11selection::convert("CLIPBOARD", "UTF8_STRING", Duration(10));
    ASSERT_TRUE(converted.has_value());
    EXPECT_EQ(converted->bytes.size(), large.toUtf8().size());
    EXPECT_EQ(converted->bytes, large.toUtf8());
}

// A client that owns CLIPBOARD and is stopped answers nothing: a read on a worker gives up at its
// deadline, and the main thread's timer keeps firing while the read is pending.
TEST_F(X11PasteboardTest, AStoppedClipboardOwnerCostsAReadItsDeadlineAndNothingElse)
{
    QProcess owner;
    owner.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-quiet"),
                                          QStringLiteral("-i")});
    ASSERT_TRUE(owner.waitForStarted(5000));
    owner.write("held by xclip");
    owner.closeWriteChannel();
    ASSERT_TRUE(waitUntil([&] { return pasteboard.string() == QStringLiteral("held by xclip"); }, 10));
    ::kill(pid_t(owner.processId()), SIGSTOP);

    int ticks = 0;
    int ticksWhilePending = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    struct Reads {
        QStringList types;
        std::optional<QByteArray> within;
        std::optional<QByteArray> data;
    };
    auto reads = std::async(std::launch::async, [this] {
        return Reads{pasteboard.types(), pasteboard.dataWithin(PasteboardType::string, Duration(0.2)),
                     pasteboard.data(PasteboardType::string)};
    });
    const bool done = waitUntil([&] {
        const bool ready = reads.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        if (!ready) ticksWhilePending = ticks;
        return ready;
    }, 20);
    ::kill(pid_t(owner.processId()), SIGCONT);
    owner.kill();
    owner.waitForFinished(5000);
    ASSERT_TRUE(done);
    EXPECT_GT(ticksWhilePending, 0) << "the main thread ran while the read waited";
    const Reads result = reads.get();
    EXPECT_TRUE(result.types.isEmpty());
    EXPECT_FALSE(result.within.has_value());
    EXPECT_FALSE(result.data.has_value());
}

} // namespace
} // namespace lq
