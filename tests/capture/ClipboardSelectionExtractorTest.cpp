#include "CaptureTestSupport.h"
#include "platform/VirtualKeys.h"

#include "capture/ClipboardSelectionExtractor.h"
#include "platform/RichText.h"

#include <functional>
#include <memory>

namespace lq {
namespace {

using capturetest::CaptureTest;
using capturetest::kUserClip;
using Item = SimPasteboard::Item;
using Source = SimCopyBehavior::Source;
using Format = SimCopyBehavior::Format;

const QString kEditorText = QStringLiteral("first line\nThe quick brown fox\nlast line");
const text::Utf16Range kQuick{15, 5};

class ClipboardSelectionExtractorTest : public CaptureTest {
protected:
    struct Read {
        std::optional<QString> text;
        Duration elapsed;
        /// When the read told that nothing was copied, before its watch for a late copy.
        std::optional<Duration> nothingCopiedAfter;
    };
    Read read(std::optional<std::int32_t> target)
    {
        const Instant start = scheduler.now();
        auto told = std::make_shared<std::optional<Duration>>();
        auto task = extractor.readSelection(target, true, [this, told, start] { *told = scheduler.now() - start; });
        auto text = finish(task);
        return {text, scheduler.now() - start, *told};
    }

    std::vector<CaptureLimitation::Kind> noteKinds() const
    {
        std::vector<CaptureLimitation::Kind> kinds;
        for (const auto& note : notes()) kinds.push_back(note.kind);
        return kinds;
    }

    SimPasteboard& pasteboard = desktop.pasteboard();
    ClipboardSelectionExtractor extractor{pasteboard, desktop.keyboardEvents(), desktop.workspace(), scheduler, sink};
};

// When the application copies decides what is read, how long it takes and whether the user's
// pasteboard needs a second restore; it ends as it was in every case. That nothing was copied is
// told when the wait ends, before the watch for a late copy.
TEST_F(ClipboardSelectionExtractorTest, ReadsACopyThatArrivesInTimeAndUndoesALateOne)
{
    struct Case {
        const char* name;
        std::optional<double> copyDelay; // none: never copies
        std::optional<QString> expected;
        double elapsed;
        std::optional<double> nothingCopiedAfter;
    };
    const Case cases[] = {
        {"at once", 0.0, QStringLiteral("quick"), 0.11, std::nullopt},
        {"at 700 ms", 0.7, QStringLiteral("quick"), 0.71, std::nullopt},
        {"at 1000 ms", 1.0, std::nullopt, 1.01, 0.91},
        {"never", std::nullopt, std::nullopt, 1.51, 0.91},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimCopyBehavior copy;
        copy.source = c.copyDelay ? Source::selection : Source::nothing;
        copy.delay = Duration(c.copyDelay.value_or(0));
        SimApplication& app = addEditor(kEditorText, kQuick, copy);
        pasteboard.setContents(kUserClip);
        const auto notesBefore = notes().size();

        const Read result = read(app.pid());
        EXPECT_EQ(result.text, c.expected);
        EXPECT_NEAR(result.elapsed.count(), c.elapsed, 1e-3);
        EXPECT_EQ(result.nothingCopiedAfter.has_value(), c.nothingCopiedAfter.has_value());
        if (c.nothingCopiedAfter && result.nothingCopiedAfter) {
            EXPECT_NEAR(result.nothingCopiedAfter->count(), *c.nothingCopiedAfter, 1e-3);
        }
        EXPECT_EQ(pasteboard.contents(), kUserClip);
        EXPECT_EQ(notes().size() - notesBefore, c.expected ? 1u : 0u);
        // Anything the late copy left would show after the watch; nothing is scheduled any more.
        scheduler.advance(Duration(2));
        EXPECT_EQ(pasteboard.contents(), kUserClip);
    }
    EXPECT_EQ(notes().front(), CaptureLimitation(CaptureLimitation::Kind::clipboardOnlySelection,
                                                 QStringLiteral("Selection was captured via clipboard fallback: no "
                                                                "surrounding document text was available.")));
}

// Cancelling the caller shortens nothing: the keystroke is completed, the waits keep their
// pauses and the pasteboard is restored.
TEST_F(ClipboardSelectionExtractorTest, RunsToTheEndWhenCancelled)
{
    SimCopyBehavior late;
    late.delay = Duration(1.0);
    SimApplication& app = addEditor(kEditorText, kQuick, late);
    pasteboard.setContents(kUserClip);
    const Instant start = scheduler.now();
    auto task = extractor.readSelection(app.pid());
    task.cancel();
    EXPECT_EQ(finish(task), std::nullopt);
    EXPECT_NEAR((scheduler.now() - start).count(), 1.01, 1e-3);
    EXPECT_EQ(desktop.keyboardEvents().postedKeyEvents().size(), 2u);
    EXPECT_EQ(pasteboard.contents(), kUserClip);
}

TEST_F(ClipboardSelectionExtractorTest, SendsCommandCAloneToTheSession)
{
    SimApplication& app = addEditor(kEditorText, kQuick);
    desktop.keyboardEvents().setHeldModifiers(EventFlags::maskShift);
    EXPECT_EQ(read(app.pid()).text, QStringLiteral("quick"));
    const auto posted = desktop.keyboardEvents().postedKeyEvents();
    ASSERT_EQ(posted.size(), 2u);
    for (const auto& event : posted) {
        EXPECT_EQ(event.keyCode, 8);
        EXPECT_EQ(event.flags, EventFlags::maskCommand);
        ASSERT_TRUE(event.source);
        EXPECT_EQ(event.source->state, EventSourceState::combinedSession);
    }
    EXPECT_TRUE(posted[0].isKeyDown());
    EXPECT_FALSE(posted[1].isKeyDown());
}

// What the application puts on the pasteboard, in which format, and what is read from it.
TEST_F(ClipboardSelectionExtractorTest, ReadsPlainRichOrHtmlTextNormalised)
{
    struct Case {
        const char* name;
        QString copied;
        Format format;
        std::optional<QString> expected;
        bool noted;
    };
    const Case cases[] = {
        {"rich text only", QStringLiteral("quick"), Format::rtfOnly, QStringLiteral("quick"), true},
        {"HTML only", QStringLiteral("a < b & c"), Format::htmlOnly, QStringLiteral("a < b & c"), true},
        {"four line feeds", QStringLiteral("  one\n\n\n\ntwo \n"), Format::plain, QStringLiteral("one\n\ntwo"), true},
        {"only whitespace", QStringLiteral(" \n \n "), Format::plainAndRtf, QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimCopyBehavior copy;
        copy.source = Source::fixedText;
        copy.fixedText = c.copied;
        copy.format = c.format;
        SimApplication& app = addEditor(kEditorText, kQuick, copy);
        pasteboard.setContents({});
        const auto notesBefore = notes().size();
        EXPECT_EQ(read(app.pid()).text, c.expected);
        EXPECT_EQ(notes().size() - notesBefore, c.noted ? 1u : 0u);
        EXPECT_TRUE(pasteboard.contents().empty());
    }
}

// A change during the watch is undone only when it is our copy arriving late: another program's
// write and a copy the user made themselves stay.
TEST_F(ClipboardSelectionExtractorTest, LeavesOtherChangesDuringTheWatch)
{
    {
        SCOPED_TRACE("another program writes");
        SimCopyBehavior never;
        never.source = Source::nothing;
        addEditor(kEditorText, kQuick, never);
        pasteboard.setContents(kUserClip);
        const std::vector<Item> theirs = {{PasteboardType::string, QByteArray("from another program")}};
        scheduler.after(Duration(1.2), [&] { pasteboard.setContents(theirs, 777); });
        EXPECT_EQ(read(std::nullopt).text, std::nullopt);
        EXPECT_EQ(pasteboard.contents(), theirs);
    }
    {
        SCOPED_TRACE("the user copies");
        SimCopyBehavior late;
        late.delay = Duration(1.0);
        SimApplication& app = addEditor(kEditorText, kQuick, late);
        pasteboard.setContents(kUserClip);
        scheduler.after(Duration(0.95), [&] { desktop.keyboardEvents().pressKey(VirtualKey::c, EventFlags::maskCommand); });
        EXPECT_EQ(read(app.pid()).text, std::nullopt);
        EXPECT_EQ(pasteboard.string(), QStringLiteral("quick"));
        EXPECT_EQ(pasteboard.ownerProcessIdentifier(), app.pid());
    }
}

// During the wait only the target's copy is taken: another program's write or the user's own copy
// ends the read without a selection, and stays on the pasteboard afterwards.
TEST_F(ClipboardSelectionExtractorTest, TakesOnlyTheTargetsCopyAndLeavesAnyOtherChange)
{
    const std::vector<Item> theirs = {{PasteboardType::string, QByteArray("from another program")}};
    struct Case {
        const char* name;
        std::function<void(SimApplication&)> during; // at 0.3 s, while the reader waits
        std::vector<Item> after;
    };
    const Case cases[] = {
        {"another program writes", [&](SimApplication&) { pasteboard.setContents(theirs, 777); }, theirs},
        {"the user copies in the target",
         [&](SimApplication&) { desktop.keyboardEvents().pressKey(8, desktop.keyboardEvents().editingModifier()); },
         {{PasteboardType::string, QByteArray("quick")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimCopyBehavior never;
        never.source = Source::selection;
        never.delay = Duration(0.5); // the synthetic copy would land later
        SimApplication& app = addEditor(kEditorText, kQuick, never);
        pasteboard.setContents(kUserClip);
        scheduler.after(Duration(0.3), [&] { c.during(app); });
        EXPECT_EQ(read(app.pid()).text, std::nullopt);
        scheduler.advance(Duration(3));
        EXPECT_EQ(pasteboard.contents().front(), c.after.front());
        EXPECT_TRUE(notes().empty());
    }
}

// The target's copy landing at any point of the wait or the watch after it, with another
// program's copy before, between or after: the pasteboard ends as that program's copy or as the
// user's own contents, never as the target's copy; the selection is read only while the wait runs
// and no other copy came first.
TEST_F(ClipboardSelectionExtractorTest, NeverLeavesTheTargetsCopyWhateverTheOrderOfChanges)
{
    const std::vector<Item> theirs = {{PasteboardType::string, QByteArray("from another program")}};
    const std::optional<double> foreignTimes[] = {std::nullopt, 0.05, 0.42, 0.46, 0.95, 1.3};
    for (int tenth = 0; tenth <= 10; ++tenth) {
        const double copyAt = tenth / 10.0;
        for (const std::optional<double> foreignAt : foreignTimes) {
            SCOPED_TRACE(QStringLiteral("copy at %1 s, foreign copy at %2")
                             .arg(copyAt)
                             .arg(foreignAt ? QString::number(*foreignAt) : QStringLiteral("none"))
                             .toStdString());
            SimCopyBehavior copy;
            copy.delay = Duration(copyAt);
            SimApplication& app = addEditor(kEditorText, kQuick, copy);
            pasteboard.setContents(kUserClip);
            if (foreignAt) scheduler.after(Duration(*foreignAt), [&] { pasteboard.setContents(theirs, 777); });

            const std::optional<QString> text = read(app.pid()).text;
            scheduler.advance(Duration(3));
            const auto contents = pasteboard.contents();
            EXPECT_NE(pasteboard.ownerProcessIdentifier(), app.pid());
            EXPECT_TRUE(contents == kUserClip || (foreignAt && contents == theirs));
            // Changes closer than a poll apart are seen together: then either may decide.
            const bool inTime = copyAt <= 0.7 && (!foreignAt || *foreignAt > std::max(copyAt, 0.11) + 0.05);
            const bool tooLate = copyAt >= 1.0 || (foreignAt && *foreignAt <= copyAt - 0.1);
            EXPECT_TRUE(text == std::nullopt || text == QStringLiteral("quick"));
            EXPECT_TRUE(!inTime || text == QStringLiteral("quick"));
            EXPECT_TRUE(!tooLate || text == std::nullopt);
        }
    }
}

// No keystroke goes to another application than intended or into a password field.
TEST_F(ClipboardSelectionExtractorTest, SendsNothingWhenTheTargetIsNotInFrontOrInputIsSecure)
{
    SimApplication& behind = addEditor(kEditorText, kQuick);
    SimApplication& front = addEditor(kEditorText, kQuick);
    pasteboard.setContents(kUserClip);
    const auto changeCount = pasteboard.changeCount();

    EXPECT_EQ(read(behind.pid()).text, std::nullopt);
    desktop.keyboardEvents().setSecureEventInput(true);
    EXPECT_EQ(read(front.pid()).text, std::nullopt);

    EXPECT_TRUE(desktop.keyboardEvents().postedKeyEvents().empty());
    EXPECT_EQ(pasteboard.changeCount(), changeCount);
    EXPECT_TRUE(notes().empty());
}

// Where the desktop sends no synthetic keys, the user's pasteboard is not even cleared, and the
// capture's notes say why no copy was tried.
TEST_F(ClipboardSelectionExtractorTest, SendsNothingAndSaysWhyWhereTheDesktopRefusesSyntheticKeys)
{
    SimApplication& editor = addEditor(kEditorText, kQuick);
    pasteboard.setContents(kUserClip);
    const auto changeCount = pasteboard.changeCount();
    const QString why = QStringLiteral("This desktop sends no synthetic keys.");
    desktop.keyboardEvents().setSyntheticKeys(Availability::missing(why));

    EXPECT_EQ(read(editor.pid()).text, std::nullopt);
    EXPECT_TRUE(desktop.keyboardEvents().postedKeyEvents().empty());
    EXPECT_EQ(pasteboard.changeCount(), changeCount);
    ASSERT_EQ(notes().size(), 1u);
    EXPECT_EQ(notes().front().detail, why);
}

// Owners keep PRIMARY after a click clears their highlight. PRIMARY taken before the last
// pointer press is not the user's selection: the copy key decides (nothing copied: nothing
// selected). Taken at or after it, or with a time unknown, PRIMARY is read without a key.
TEST_F(ClipboardSelectionExtractorTest, TakesPrimaryOnlyWhenNoPressCameAfterItWasTaken)
{
    struct Case {
        const char* name;
        std::optional<std::uint32_t> takenAt; // none: the owner does not say
        std::optional<std::uint32_t> pressedAt; // none: no press seen
        bool editorHasSelection;
        std::optional<QString> expected;
        bool fromPrimary;
    };
    const QString old = QStringLiteral("the sentence selected before");
    const Case cases[] = {
        {"a click since, nothing selected", 1000u, 2000u, false, std::nullopt, false},
        {"a click since, then a selection the copy key gives", 1000u, 2000u, true, QStringLiteral("quick"), false},
        {"across the wrap of server time", 0xFFFFFF00u, 0x100u, false, std::nullopt, false},
        {"taken after the press (a drag)", 2500u, 2000u, false, old, true},
        {"taken at the press (a double click)", 2000u, 2000u, false, old, true},
        {"no time from the owner", std::nullopt, 2000u, false, old, true},
        {"no press seen", 1000u, std::nullopt, false, old, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimCopyBehavior copy;
        copy.source = c.editorHasSelection ? Source::selection : Source::nothing;
        SimApplication& app = addEditor(kEditorText, kQuick, copy);
        pasteboard.setContents(kUserClip);
        pasteboard.setPrimarySelection(old, app.pid(), c.takenAt);
        pasteboard.setLastPointerPressTime(c.pressedAt);
        const auto keysBefore = desktop.keyboardEvents().postedKeyEvents().size();
        const auto notesBefore = notes().size();

        EXPECT_EQ(read(app.pid()).text, c.expected);
        EXPECT_EQ(desktop.keyboardEvents().postedKeyEvents().size() == keysBefore, c.fromPrimary);
        const bool notedPrimary = notes().size() > notesBefore
                                  && notes().back().kind == CaptureLimitation::Kind::clipboardOnlySelection
                                  && notes().back().detail.value_or(QString()).contains(QStringLiteral("primary selection"));
        EXPECT_EQ(notedPrimary, c.fromPrimary);
        EXPECT_EQ(pasteboard.contents(), kUserClip);
    }
}

// A promised type whose owner never delivers costs its bounded wait once and is not restored.
TEST_F(ClipboardSelectionExtractorTest, APromisedTypeNotDeliveredInTimeCountsAsUnreadable)
{
    SimApplication& app = addEditor(kEditorText, kQuick);
    pasteboard.setContents({kUserClip[0]});
    pasteboard.setLazyData(QStringLiteral("com.example.promised"), QByteArray("late"), std::nullopt);
    const Read result = read(app.pid());
    EXPECT_EQ(result.text, QStringLiteral("quick"));
    EXPECT_NEAR(result.elapsed.count(), 0.2 + 0.11, 1e-3);
    EXPECT_EQ(pasteboard.contents(), std::vector<Item>{kUserClip[0]});
}

TEST(ClipboardHtmlTest, StripsTagsLikeTheExpression)
{
    struct Case {
        QString html;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("<p>one <b>two</b></p>"), QStringLiteral("one two")},
        {QStringLiteral("a <> b"), QStringLiteral("a <> b")},
        {QStringLiteral("a <<b> c"), QStringLiteral("a  c")},
        {QStringLiteral("x < y and no close"), QStringLiteral("x < y and no close")},
        {QStringLiteral("<>>"), QStringLiteral("<>>")},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClipboardSelectionExtractor::strippingTags(c.html), c.expected) << c.html.toStdString();
}

} // namespace
} // namespace lq
