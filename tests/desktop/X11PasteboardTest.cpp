// The X11 pasteboard against the real CLIPBOARD: a GTK application's copy (sent as synthetic
// Control+C) read back with its change, our own writes served to other clients and counted once,
// password managers' contents never posted again, PRIMARY as the current selection.

#include "DesktopSupport.h"
#include "platform/AccessibilityNames.h"
#include "platform/VirtualKeys.h"

#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/X11KeyboardEvents.h"
#include "platform/linux/X11Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace lq {
namespace {

using namespace desktoptest;


/// What another X client receives when it asks for `selection` converted to `target`; none when
/// the owner refuses. Qt answers on the main thread, so events are processed while waiting.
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
                if (event.xselection.property == None) break;
                Atom type = None;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* bytes = nullptr;
                if (XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                                       &after, &bytes)
                        == Success
                    && bytes) {
                    result = QByteArray(reinterpret_cast<const char*>(bytes), int(count * (format / 8)));
                    XFree(bytes);
                }
            }
            return answered;
        },
        10);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return result;
}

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

    /// Command+C as the capture sends it (Control+C on Linux).
    void copyWithKeys()
    {
        const auto source = keyboard.createEventSource(EventSourceState::combinedSession);
        auto down = keyboard.createKeyboardEvent(source, VirtualKey::c, true);
        auto up = keyboard.createKeyboardEvent(source, VirtualKey::c, false);
        ASSERT_TRUE(down && up);
        down->flags = up->flags = EventFlags::maskCommand;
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

    // New contents of ours start unread; the earlier ones are no longer on the pasteboard.
    const std::int64_t next = pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.setString(QStringLiteral("again")));
    EXPECT_EQ(pasteboard.contentsWereRead(next), false);
    EXPECT_EQ(pasteboard.contentsWereRead(ours), false);
}

TEST_F(X11PasteboardTest, PasswordManagersContentsAreListedWithTheirHintAndNeverPostedAgain)
{
    // A password manager's copy, as KDE's and KeePassXC's mark it.
    auto* mime = new QMimeData;
    mime->setText(QStringLiteral("hunter2"));
    mime->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
    QGuiApplication::clipboard()->setMimeData(mime);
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

} // namespace
} // namespace lq
