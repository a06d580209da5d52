// The focus and selection events applications send over AT-SPI, followed so that a press asks the
// element they name instead of searching the window: what they name is taken only once the element
// says itself that it holds the selection, and only for the application that sent them.

#include "AtspiSimPage.h"
#include "platform/linux/atspi/AtspiBusEvents.h"

#include <gtest/gtest.h>

#include <functional>

namespace lq::atspi {
namespace {

using Kind = FollowedEvent::Kind;

// The article's sentence inside its third paragraph, as both browsers report it: the paragraph's
// own selection, and the document's, which is the paragraph's object character.
void selectSentence(Article& article)
{
    article.page.node("p3").selection = text::Utf16Range{16, 19}; // "holds the sentence."
    article.page.node("doc").selection = text::Utf16Range{3, 1};
}

TEST(AtspiBusEvents, TheElementNamedHoldsTheSelectionOnlyOnceItSaysSo)
{
    // Each case arranges the page's selections and feeds events in an order, then asks which
    // element holds the selection; the order matters because the later of focus and selection
    // rules.
    struct Case {
        const char* name;
        std::function<void(Article&, EventFollower&)> arrange;
        std::string holder; ///< empty: none, the window is searched
    };
    // focus and moved only wrap EventFollower::take, so each case reads in the order its events
    // arrive.
    const auto focus = [](EventFollower& events, const Obj& obj) { events.take({Kind::focused, obj}); };
    const auto moved = [](EventFollower& events, const Obj& obj) { events.take({Kind::selectionMoved, obj}); };
    const Case cases[] = {
        {"the selection inside the paragraph its event named",
         [&](Article& a, EventFollower& e) {
             selectSentence(a);
             focus(e, a.document);
             moved(e, a.third);
         },
         "p3"},
        {"a selection across two paragraphs, named on the second: its part there reaches the text's start",
         [&](Article& a, EventFollower& e) {
             // p2's part of the selection starts at 0, the text's start, so p2 alone does not hold
             // it and the document, which also reports a range, is the holder.
             a.page.node("p1").selection = text::Utf16Range{6, 10};
             a.page.node("p2").selection = text::Utf16Range{0, 6};
             a.page.node("doc").selection = text::Utf16Range{1, 2};
             focus(e, a.document);
             moved(e, a.second);
         },
         "doc"},
        {"stale: the paragraph named holds no selection any more, nor does the document",
         [&](Article& a, EventFollower& e) {
             // Nothing is selected anywhere, so what the event named is not taken and no holder is
             // found.
             focus(e, a.document);
             moved(e, a.third);
         },
         ""},
        {"stale: the selection moved to another paragraph whose event has not come",
         [&](Article& a, EventFollower& e) {
             // p3 was named but holds nothing; the document's own range points elsewhere, and that
             // paragraph is the holder.
             a.page.node("p1").selection = text::Utf16Range{6, 4};
             a.page.node("doc").selection = text::Utf16Range{1, 1};
             focus(e, a.document);
             moved(e, a.third);
         },
         "p1"},
        {"the focus moved after the selection: the focused field's own selection rules",
         [&](Article& a, EventFollower& e) {
             selectSentence(a);
             // The entry holds its own selection {0, 5}; its focus came after the selection event,
             // so it wins over p3.
             a.page.add("entry", {"river herons", text::Utf16Range{0, 5}, {}});
             moved(e, a.third);
             focus(e, SimPage::obj("entry"));
         },
         "entry"},
        {"the focus moved after the selection to a field holding none: never the page's older selection",
         [&](Article& a, EventFollower& e) {
             selectSentence(a);
             // The entry has text but no selection: the result is empty rather than p3's older
             // selection.
             a.page.add("entry", {"river herons", {}, {}});
             moved(e, a.third);
             focus(e, SimPage::obj("entry"));
         },
         ""},
        {"the paragraph named is gone: the focused document says where the selection is",
         [&](Article& a, EventFollower& e) {
             a.page.node("p1").selection = text::Utf16Range{6, 4};
             a.page.node("doc").selection = text::Utf16Range{1, 1};
             focus(e, a.document);
             moved(e, a.third);
             // Removed after its event came: the named paragraph can no longer answer, so the
             // focused document's range decides.
             a.page.remove("p3");
         },
         "p1"},
        {"the paragraph named and the focused document are gone",
         [&](Article& a, EventFollower& e) {
             focus(e, a.document);
             moved(e, a.third);
             a.page.remove("p3");
             // With both gone nothing can confirm a selection, so there is no holder.
             a.page.remove("doc");
         },
         ""},
        {"the focus on the window, which holds no text: the selection shown is the one its events named",
         [&](Article& a, EventFollower& e) {
             selectSentence(a);
             // A frame holding no text: the focus moving to it does not hide the selection p3's
             // event named.
             a.page.add("frame", {"", {}, {}, {}, false});
             focus(e, a.document);
             moved(e, a.third);
             focus(e, SimPage::obj("frame"));
         },
         "p3"},
        {"the focus given back to the document that had it (its window came to the front again)",
         [&](Article& a, EventFollower& e) {
             selectSentence(a);
             focus(e, a.document);
             moved(e, a.third);
             focus(e, a.document);
         },
         "p3"},
    };
    // A fresh page and follower for each case, so no event or selection carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Article article;
        EventFollower events;
        c.arrange(article, events);
        EmbeddedText embedded(article.page, 100, text::kCharacterCap);
        // Looked up by the page's bus; followedSelectionHolder then checks the named elements
        // against the selections they report.
        const Obj holder = followedSelectionHolder(events.known(SimPage::obj("doc").bus), embedded);
        // An empty name stands for the null Obj, meaning no holder was found.
        EXPECT_EQ(holder, c.holder.empty() ? Obj{} : SimPage::obj(c.holder));
    }
}

TEST(AtspiBusEvents, ASelectionInsideTheParagraphNamedAsksThatParagraphAlone)
{
    Article article;
    selectSentence(article);
    EventFollower events;
    events.take({Kind::focused, article.document});
    events.take({Kind::selectionMoved, article.third});
    EmbeddedText embedded(article.page, 100, text::kCharacterCap);
    EXPECT_EQ(followedSelectionHolder(events.known(article.third.bus), embedded), article.third);
    // One text read and no asks for embedded objects or children: the named paragraph's own
    // selection was taken without walking the document.
    EXPECT_EQ(article.page.reads, 1);
    EXPECT_EQ(article.page.embeddedAsks + article.page.childrenAsks, 0);
}

TEST(AtspiBusEvents, EachApplicationKeepsWhatItsOwnEventsNamed)
{
    // Four objects on one application's bus and one on another's, to show knowledge is kept per
    // sender bus.
    const Obj frame{":1.7", "/frame"}, pageDocument{":1.7", "/doc"}, paragraph{":1.7", "/p3"}, addressBar{":1.7", "/entry"};
    const Obj terminal{":1.9", "/term"};
    EventFollower events;
    // A bus never seen gives an empty record, not an error.
    EXPECT_TRUE(events.known(":1.7").empty());
    events.take({Kind::focused, pageDocument});
    events.take({Kind::selectionMoved, paragraph});
    const FollowedElements selected = events.known(":1.7");
    EXPECT_EQ(selected.focused, pageDocument);
    EXPECT_EQ(selected.selection, paragraph);
    // True because the selection event came after the focus event.
    EXPECT_TRUE(selected.selectionIsNewer);

    // The focus moves to another application: the browser's knowledge stays as it was.
    events.take({Kind::focused, terminal});
    // Another application's focus changes only its own record.
    EXPECT_EQ(events.known(":1.7"), selected);
    EXPECT_EQ(events.known(":1.9").focused, terminal);
    EXPECT_TRUE(events.known(":1.9").selection.isNull());

    // A keyboard grab takes the focus to the window and gives it back to the page: as it was.
    events.take({Kind::focused, frame});
    // Focusing the window makes the focus newer than the selection.
    EXPECT_FALSE(events.known(":1.7").selectionIsNewer);
    events.take({Kind::focused, pageDocument});
    // Refocusing the document that had the focus brings the record back whole, selectionIsNewer
    // included.
    EXPECT_EQ(events.known(":1.7"), selected);

    // The focus moving on to the address bar and back: the selection is no longer the newer.
    events.take({Kind::focused, addressBar});
    events.take({Kind::selectionMoved, addressBar});
    events.take({Kind::focused, pageDocument});
    // The selection event named the address bar before the focus returned, so the focus is now the
    // newer.
    EXPECT_FALSE(events.known(":1.7").selectionIsNewer);

    // forget drops only that bus's record; the terminal's stays.
    events.forget(":1.7");
    EXPECT_TRUE(events.known(":1.7").empty());
    EXPECT_EQ(events.known(":1.9").focused, terminal);
}

TEST(AtspiBusEvents, EventsAreReadFromTheSignalsApplicationsSend)
{
    // member and iface are the signal's, body its arguments; kind is the event expected, none
    // where the signal must be ignored.
    struct Case {
        const char* member;
        GVariant* body;
        std::optional<Kind> kind;
        const char* iface = "org.a11y.atspi.Event.Object";
    };
    // The usual Event.Object body: a detail string, two integers, a variant and an empty
    // dictionary of properties.
    const auto body = [](const char* detail, int first) {
        return g_variant_new("(siiva{sv})", detail, first, 0, g_variant_new_int32(0), nullptr);
    };
    // Only focused set to 1 counts as a focus; selection and caret signals count whatever their
    // integers; a body too short or with an unsigned second member, and the Focus interface, give
    // nothing.
    Case cases[] = {
        {"StateChanged", body("focused", 1), Kind::focused},
        {"StateChanged", body("focused", 0), std::nullopt},
        {"StateChanged", body("showing", 1), std::nullopt},
        {"TextSelectionChanged", body("", 0), Kind::selectionMoved},
        {"TextCaretMoved", body("", 12), Kind::selectionMoved},
        {"TextChanged", body("insert", 3), std::nullopt},
        // An older bridge's body, its last member a reference to the application.
        {"TextCaretMoved", g_variant_new("(siiv(so))", "", 4, 0, g_variant_new_int32(0), ":1.7", "/org/a11y/atspi/accessible/root"),
         Kind::selectionMoved},
        {"StateChanged", g_variant_new("(s)", "focused"), std::nullopt},
        {"StateChanged", g_variant_new("(suiv)", "focused", 1u, 0, g_variant_new_int32(0)), std::nullopt},
        {"Focus", body("", 0), std::nullopt, "org.a11y.atspi.Event.Focus"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " " + c.iface);
        GDBusMessage* message = g_dbus_message_new_signal("/org/a11y/atspi/accessible/42", c.iface, c.member);
        g_dbus_message_set_sender(message, ":1.7");
        // The body is floating, so the message takes it over and unreffing the message frees it.
        g_dbus_message_set_body(message, c.body);
        const auto event = followedEventOf(message);
        ASSERT_EQ(event.has_value(), c.kind.has_value());
        if (event) {
            EXPECT_EQ(event->kind, *c.kind);
            // The element is the signal's sender bus with its object path.
            EXPECT_EQ(event->obj, (Obj{":1.7", "/org/a11y/atspi/accessible/42"}));
        }
        g_object_unref(message);
    }
    // A method call with the same interface, member and body is not an event: only signals are
    // followed.
    GDBusMessage* call = g_dbus_message_new_method_call(":1.7", "/p", "org.a11y.atspi.Event.Object", "StateChanged");
    g_dbus_message_set_body(call, body("focused", 1));
    EXPECT_FALSE(followedEventOf(call));
    g_object_unref(call);
}

} // namespace
} // namespace lq::atspi
