/*
 * Tests the simulated pasteboard together with editor applications that react to synthesised
 * Command shortcuts. addEditor opens a frontmost editor over a fixed three-line text with a chosen
 * selection and copy and paste behaviour. postCommand sends the shortcut as a key-down and key-up
 * pair. The tests then check the pasteboard's types, data and change count, or the editor's pastes
 * and body text, at chosen scheduler times. A final test covers the pasteboard's own rules on type
 * order, unreadable types and change counts.
 */
#include "SimTestSupport.h"
#include "platform/AccessibilityNames.h"
#include "platform/VirtualKeys.h"

#include "platform/RichText.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimWorkspace.h"
#include "support/SimElements.h"

namespace lq {
namespace {

using simtest::SimDesktopTest;

const QString kUserClip = QStringLiteral("what the user copied before");

class SimPasteboardTest : public SimDesktopTest {
protected:
    SimApplication& addEditor(const SimCopyBehavior& copy, std::optional<text::Utf16Range> selection,
                              const SimPasteBehavior& paste = {})
    {
        // In this text "first line\n" fills offsets 0 to 10 and "The " fills 11 to 14, so a range
        // starting at 15 with length 5 selects "quick".
        SimApplicationSetup setup =
            testing::editorSetup(QStringLiteral("first line\nThe quick brown fox\nlast line"), selection);
        setup.copy = copy;
        setup.paste = paste;
        SimApplication& app = desktop.addApplication(setup);
        desktop.workspace().activate(app.pid());
        scheduler.runUntilIdle();
        return app;
    }

    /// Posts Command+<key> the way the capture code does: both events from a session source,
    /// flags set to Command alone.
    void postCommand(std::uint16_t keyCode)
    {
        auto& events = desktop.keyboardEvents();
        auto source = events.createEventSource(EventSourceState::combinedSession);
        // Both events get their flags overwritten with Command alone, so any modifiers held in the
        // session state do not reach the application. A failed ASSERT_TRUE returns from this
        // helper only, not from the test.
        for (bool down : {true, false}) {
            auto event = events.createKeyboardEvent(source, keyCode, down);
            ASSERT_TRUE(event);
            event->flags = EventFlags::maskCommand;
            events.post(*event, EventTapLocation::session);
        }
    }

    // This is read through the Pasteboard interface; tests that need the sim's own setters go
    // through desktop.pasteboard().
    Pasteboard& pasteboard = desktop.pasteboard();
};

// What one synthesised Command+C leaves on the pasteboard, and when.
TEST_F(SimPasteboardTest, CommandCCopiesAsTheApplicationDoes)
{
    using Source = SimCopyBehavior::Source;
    using Format = SimCopyBehavior::Format;
    const std::optional<text::Utf16Range> quick = text::Utf16Range{15, 5};
    const std::optional<text::Utf16Range> caretInLine2 = text::Utf16Range{13, 0};
    struct Case {
        const char* name;
        SimCopyBehavior copy;
        std::optional<text::Utf16Range> selection;
        double checkAt;
        std::optional<QString> expectedText; // none: the pasteboard still holds the user's clip
        QString expectedType;
    };
    // The copy delay is 0.7 s. Checking at 0.69 still finds the user's clip and an unchanged
    // count, while checking at 0.7 finds "quick". With lineWhenEmpty and only a caret, the whole
    // line "The quick brown fox" is copied.
    const Case cases[] = {
        {"at once", {Source::selection, Format::plain, Duration(0), {}}, quick, 0, QStringLiteral("quick"), PasteboardType::string},
        {"late, before it arrives", {Source::selection, Format::plain, Duration(0.7), {}}, quick, 0.69, std::nullopt, {}},
        {"late, once it arrives", {Source::selection, Format::plain, Duration(0.7), {}}, quick, 0.7, QStringLiteral("quick"), PasteboardType::string},
        {"never", {Source::nothing, Format::plain, Duration(0), {}}, quick, 5, std::nullopt, {}},
        {"nothing selected", {Source::selection, Format::plain, Duration(0), {}}, caretInLine2, 5, std::nullopt, {}},
        {"rich text only", {Source::selection, Format::rtfOnly, Duration(0), {}}, quick, 0, QStringLiteral("quick"), PasteboardType::rtf},
        {"HTML only", {Source::selection, Format::htmlOnly, Duration(0), {}}, quick, 0, QStringLiteral("quick"), PasteboardType::html},
        {"the caret's line when nothing is selected", {Source::lineWhenEmpty, Format::plain, Duration(0), {}}, caretInLine2, 0,
         QStringLiteral("The quick brown fox"), PasteboardType::string},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimApplication& editor = addEditor(c.copy, c.selection);
        // Each case starts from the user's clip, so "no copy" can be told apart from "copied".
        desktop.pasteboard().setContents({{PasteboardType::string, kUserClip.toUtf8()}});
        const auto countBefore = pasteboard.changeCount();
        const Instant start = scheduler.now();

        postCommand(8);
        scheduler.advanceTo(start + Duration(c.checkAt));

        if (!c.expectedText) {
            EXPECT_EQ(pasteboard.changeCount(), countBefore);
            EXPECT_EQ(pasteboard.string(), kUserClip);
        } else {
            // One copy is exactly one ownership change, and the only type on the board is the one
            // the behaviour writes.
            EXPECT_EQ(pasteboard.changeCount(), countBefore + 1);
            EXPECT_EQ(pasteboard.types(), QStringList{c.expectedType});
            const QByteArray data = pasteboard.data(c.expectedType).value_or(QByteArray());
            std::optional<QString> text = QString::fromUtf8(data);
            // Rich text and HTML are reduced to plain text before comparing, and trimmed so that
            // whitespace around the text does not count.
            if (c.expectedType == PasteboardType::rtf) text = richtext::plainTextFromRtf(data);
            if (c.expectedType == PasteboardType::html) text = richtext::plainTextFromHtml(data);
            EXPECT_EQ(text.value_or(QString()).trimmed(), *c.expectedText);
        }
        desktop.terminate(editor.pid());
        scheduler.advance(Duration(10)); // lets any late copy of this case land before the next
    }
}

TEST_F(SimPasteboardTest, CommandCWithAnotherModifierHeldCopiesNothing)
{
    addEditor({}, text::Utf16Range{15, 5});
    pasteboard.setString(kUserClip);
    auto& events = desktop.keyboardEvents();
    // With Shift held, a session-sourced Command+C key-down reaches the editor as Shift+Command
    // and copies nothing. postCommand then replaces the flags and the copy of "quick" goes
    // through.
    events.setHeldModifiers(EventFlags::maskShift);

    // Events made from the session's state carry the held Shift unless their flags are replaced.
    auto source = events.createEventSource(EventSourceState::combinedSession);
    auto down = events.createKeyboardEvent(source, VirtualKey::c, true);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->flags, EventFlags::maskShift);
    down->flags |= EventFlags::maskCommand;
    events.post(*down, EventTapLocation::session);
    scheduler.runUntilIdle();
    EXPECT_EQ(pasteboard.string(), kUserClip);

    postCommand(8);
    scheduler.runUntilIdle();
    EXPECT_EQ(pasteboard.string(), QStringLiteral("quick"));
}

// Command+V: the application reads the pasteboard after its read delay, whatever is on it then.
TEST_F(SimPasteboardTest, CommandVPastesWhatThePasteboardHoldsWhenTheApplicationReadsIt)
{
    struct Case {
        const char* name;
        double readDelay;
        QString expectedPaste;
    };
    const Case cases[] = {
        {"reads before the restore", 0.1, QStringLiteral("the answer")},
        {"reads after the restore", 0.5, kUserClip},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The user's clip is put back at 0.3 s. An editor reading at 0.1 s pastes "the answer" and
        // one reading at 0.5 s pastes the clip. Either paste replaces "quick" in the body.
        SimApplication& editor = addEditor({}, text::Utf16Range{15, 5}, {Duration(c.readDelay), true});
        pasteboard.clearContents();
        pasteboard.setString(QStringLiteral("the answer"));
        const Instant start = scheduler.now();

        postCommand(9);
        scheduler.advanceTo(start + Duration(0.3));
        pasteboard.clearContents();
        pasteboard.setString(kUserClip);
        scheduler.advance(Duration(1));

        EXPECT_EQ(editor.pastes(), (std::vector<std::optional<QString>>{c.expectedPaste}));
        EXPECT_EQ(editor.text(editor.element(QStringLiteral("body"))),
                  QStringLiteral("first line\nThe ") + c.expectedPaste + QStringLiteral(" brown fox\nlast line"));
        desktop.terminate(editor.pid());
    }
}

TEST_F(SimPasteboardTest, KeepsTypesInOrderAndCanRefuseToReadOne)
{
    auto& sim = desktop.pasteboard();
    sim.setContents({{PasteboardType::string, QByteArrayLiteral("plain")}, {PasteboardType::png, QByteArrayLiteral("\x89PNG")}});
    // The png type stays listed but its data reads as empty, while the string still reads.
    sim.setUnreadable(PasteboardType::png);
    const auto count = pasteboard.changeCount();

    EXPECT_EQ(pasteboard.types(), (QStringList{PasteboardType::string, PasteboardType::png}));
    EXPECT_FALSE(pasteboard.data(PasteboardType::png));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("plain"));
    EXPECT_TRUE(pasteboard.setData(QByteArrayLiteral("{\\rtf1 x}"), PasteboardType::rtf));
    EXPECT_EQ(pasteboard.changeCount(), count); // adding data does not change ownership
    // clearContents returns the new change count and leaves no types and no string.
    EXPECT_EQ(pasteboard.clearContents(), count + 1);
    EXPECT_TRUE(pasteboard.types().isEmpty());
    EXPECT_FALSE(pasteboard.string());
}

} // namespace
} // namespace lq
