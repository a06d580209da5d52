// Lifecycle callbacks and input: hover, hit testing, buttons and their styles, taps, focus, the
// text field, selectable text, tooltips and accessibility.

#include "UiTestSupport.h"

#include "ui/Button.h"
#include "ui/TextField.h"
#include "ui/Transaction.h"
#include "ui/ViewNodes.h"

using namespace lq::ui;
using namespace lq::ui::testing;

namespace {

TEST(Lifecycle, AppearOnceChangeAfterTheFirstValueDisappearWhenGone)
{
    lq::Observable<int> value(1);
    bool shown = true;
    std::vector<QString> calls;
    Scene scene([&] {
        if (!shown) return View();
        return box("b", 10, 10)
            .onAppear([&] { calls.push_back("appear"); })
            .onDisappear([&] { calls.push_back("disappear"); })
            .onChange(value.get(), [&](const int& o, const int& n) { calls.push_back(QStringLiteral("change %1>%2").arg(o).arg(n)); });
    });
    // Observing the value is what makes set() schedule a new body for the scene.
    scene.host.observe(value);
    value.set(2);
    scene.settle();
    value.set(2); // same value: no call
    scene.refresh();
    shown = false;
    scene.refresh();
    shown = true;
    scene.refresh();
    // "appear" comes once, on the first build. The change reports old and new values only when 1
    // becomes 2. Hiding and showing the view again gives "disappear" and a second "appear".
    EXPECT_EQ(calls, (std::vector<QString>{"appear", "change 1>2", "disappear", "appear"}));
}

// A card whose entrance is driven by its own onAppear, as the answer card's is.
TEST(Lifecycle, StateSetOnAppearIsShownInTheSameUpdate)
{
    // The card's state starts false, and its onAppear sets it to true.
    struct Card {
        View body(ViewContext& ctx) const
        {
            const auto appeared = ctx.state("appeared", false);
            return box("card", 40, 40)
                .opacity(*appeared ? 1.0 : 0.0)
                .animation(Animation::spring(0.32, 0.86), *appeared ? 1 : 0)
                .onAppear([appeared] { appeared.set(true); });
        }
    };
    Scene scene([] { return View(Card{}); });
    const auto changes = scene.changesOf("card", "opacity");
    // Exactly one opacity change, from 0 to 1 with the spring, shows that the state set in
    // onAppear was animated in the same update.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].from, 0);
    EXPECT_EQ(changes[0].to, 1);
    EXPECT_EQ(changes[0].animation, Animation::spring(0.32, 0.86));
}

// A rounded card tracking hover, with a button in its corner and a transparent overlay that
// takes no hits.
struct HoverCard {
    // These point at the test's locals; the hover callbacks and the button's action write through
    // them.
    bool* cardHovered;
    bool* buttonHovered;
    int* clicks;
    // Set to 0 by the test that checks transparent views.
    double controlsOpacity = 1;
    View body() const
    {
        // The corner radius is 30, so (2,2) lies inside the 200×100 frame but outside the rounded
        // shape.
        const ShapeGeometry shape = ShapeGeometry::roundedRectangle(30, RoundedCornerStyle::continuous);
        auto button = Button(box("button", 20, 20), [c = clicks] { ++*c; })
                          .onHover([b = buttonHovered](bool in) { *b = in; })
                          .opacity(controlsOpacity);
        return Rectangle().fill(Color::white())
            .frame(200.0, 100.0)
            .clipShape(shape)
            .contentShape(shape)
            .overlay(button.padding(10), Alignment::topTrailing())
            .overlay(View(Color::black().opacity(0.01)).allowsHitTesting(false))
            .onHover([h = cardHovered](bool in) { *h = in; })
            .accessibilityIdentifier("card");
    }
};

TEST(Hover, FollowsTheContentShapeAndNestedViews)
{
    bool card = false, button = false;
    int clicks = 0;
    Scene scene([&] { return View(HoverCard{&card, &button, &clicks}); });
    scene.host.hover(QPointF(2, 2)); // inside the frame, outside the rounded corner
    EXPECT_FALSE(card);
    scene.host.hover(QPointF(100, 50));
    EXPECT_TRUE(card);
    EXPECT_FALSE(button);
    // The 20×20 button, padded by 10 at the top trailing corner, spans x 170–190 and y 10–30.
    scene.host.hover(QPointF(180, 20)); // over the button: both areas hold the pointer
    EXPECT_TRUE(card);
    EXPECT_TRUE(button);
    scene.host.pointerExit();
    EXPECT_FALSE(card);
    EXPECT_FALSE(button);
    // The overlay that takes no hits does not stop the click.
    scene.host.click(QPointF(180, 20));
    EXPECT_EQ(clicks, 1);
}

TEST(Hover, TransparentViewsTakeNoPointerEvents)
{
    bool card = false, button = false;
    int clicks = 0;
    // With the button's opacity at 0, the pointer over it reaches only the card.
    Scene scene([&] { return View(HoverCard{&card, &button, &clicks, 0.0}); });
    scene.host.hover(QPointF(180, 20));
    EXPECT_TRUE(card);
    EXPECT_FALSE(button);
    scene.host.click(QPointF(180, 20));
    EXPECT_EQ(clicks, 0);
}

TEST(Hover, AreasThatMoveUnderAStillPointerAreUpdated)
{
    lq::Observable<double> x(0.0);
    bool inside = false;
    // The 20-wide box sits at the leading edge of a 100-wide frame. At offset 0 it spans x 0–20,
    // which misses x = 50; at offset 40 it spans 40–60, under the still pointer.
    Scene scene([&] { return box("b", 20, 20).onHover([&](bool in) { inside = in; }).offset(x.get(), 0).frame(100.0, 20.0, Alignment::leading()); });
    scene.host.observe(x);
    scene.host.hover(QPointF(50, 10));
    EXPECT_FALSE(inside);
    x.set(40.0);
    scene.settle();
    EXPECT_TRUE(inside);
}

// A row that counts how often hit testing or hover asks it about a point.
class CountedRowElement final : public Element {
public:
    // acceptsHits counts every question, then always accepts.
    CountedRowElement(std::shared_ptr<const Environment> env, int* asked) : Element(std::move(env)), asked_(asked) {}
    bool acceptsHits(QPointF) const override
    {
        ++*asked_;
        return true;
    }

protected:
    // A row is as wide as proposed, else 200, and always 10 high, so row i spans y 10·i to 10·i +
    // 10.
    QSizeF computeSize(const ProposedSize& p) override { return {p.width.value_or(200), 10}; }
    bool hitsSelf(QPointF p) const override { return localRect(*this).contains(p); }

private:
    int* asked_;
};

struct CountedRowNode final : ViewNode {
    int* asked = nullptr;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override
    {
        return std::make_unique<CountedRowElement>(ctx.environment(), asked);
    }
};

View countedRow(int* asked)
{
    auto node = std::make_shared<CountedRowNode>();
    node->asked = asked;
    return View(std::shared_ptr<const ViewNode>(std::move(node)));
}

// A pointer over a column of two thousand rows inside a hover area (a long settled list under
// the pointer): hover, hit testing and tooltips ask the few rows near the pointer, not all of them.
TEST(HitTesting, AColumnCostsTheRowsUnderThePointerNotAll)
{
    int asked = 0;
    bool inside = false;
    std::optional<int> tapped;
    Scene scene([&] {
        std::vector<View> rows;
        for (int i = 0; i < 2000; ++i) {
            View row = countedRow(&asked);
            rows.push_back(i == 1500 ? row.onTapGesture([&tapped] { tapped = 1500; }).help(QStringLiteral("row 1500")) : row);
        }
        return VStack(0, HorizontalAlignment::leading(), std::move(rows)).onHover([&](bool in) { inside = in; });
    });
    // y = 10005 lies in row 1000.
    scene.host.hover(QPointF(50, 10 * 1000 + 5));
    EXPECT_TRUE(inside);
    asked = 0;
    scene.host.hover(QPointF(60, 10 * 1000 + 5)); // still: the frame after a chunk of the answer
    scene.host.invalidate();
    scene.host.update();
    // y = 15005 lies in row 1500, the one with the tap and the tooltip.
    EXPECT_EQ(scene.host.tooltipAt(QPointF(50, 10 * 1500 + 5)), QStringLiteral("row 1500"));
    EXPECT_TRUE(scene.host.hasControlAt(QPointF(50, 10 * 1500 + 5)));
    scene.host.click(QPointF(50, 10 * 1500 + 5));
    EXPECT_EQ(tapped, 1500);
    EXPECT_TRUE(inside);
    // Asking all 2000 rows even once would go far past this bound.
    EXPECT_LT(asked, 60) << "rows asked by two hover refreshes, a tooltip, a control check and a click";
    // Leaving the column is told without a walk of it.
    scene.host.hover(QPointF(50, 10 * 2000 + 50));
    EXPECT_FALSE(inside);
}

// A style that shows its configuration and its own hover state through the identifier.
struct RecordingBody {
    // A copy of the configuration for each build; the identifier spells out its flags and the
    // body's own hover state.
    ButtonStyleConfiguration c;
    View body(ViewContext& ctx) const
    {
        const auto hovered = ctx.state("isHovered", false);
        return c.label.padding(4)
            .onHover([hovered](bool in) { hovered.set(in); })
            .accessibilityIdentifier(
                QStringLiteral("pressed=%1 enabled=%2 hovered=%3").arg(c.isPressed).arg(c.isEnabled).arg(*hovered));
    }
};
struct RecordingStyle {
    // Wraps each configuration in a RecordingBody so the test can read the button's states through
    // scene.has().
    View makeBody(const ButtonStyleConfiguration& c) const { return RecordingBody{c}; }
};

TEST(Buttons, StylesSeePressedAndEnabledAndActionsRunOnReleaseInside)
{
    bool enabled = true;
    int presses = 0;
    Scene scene([&] {
        return HStack(0, VerticalAlignment::center(),
                      {Button(box("label", 40, 20), [&] { ++presses; }).buttonStyle(RecordingStyle{}).disabled(!enabled),
                       box("elsewhere", 40, 20)});
    });
    const QPointF on = scene["label"].center();
    EXPECT_TRUE(scene.has("pressed=0 enabled=1 hovered=0"));
    scene.host.hover(on);
    scene.settle();
    EXPECT_TRUE(scene.has("pressed=0 enabled=1 hovered=1"));
    EXPECT_TRUE(scene.host.pointerDown(on));
    scene.settle();
    EXPECT_TRUE(scene.has("pressed=1 enabled=1 hovered=1"));
    // Dragged off, the button is no longer pressed and releasing there does nothing.
    scene.host.pointerMove(scene["elsewhere"].center());
    scene.settle();
    // Dragging off the label ends its hover as well as its press.
    EXPECT_TRUE(scene.has("pressed=0 enabled=1 hovered=0"));
    scene.host.pointerUp(scene["elsewhere"].center());
    EXPECT_EQ(presses, 0);
    scene.host.click(on);
    EXPECT_EQ(presses, 1);
    // pointerDown returns false when nothing takes the press, and the matching release does
    // nothing.
    EXPECT_FALSE(scene.host.pointerDown(QPointF(500, 500))); // nothing there
    scene.host.pointerUp(QPointF(500, 500));

    enabled = false;
    scene.refresh();
    EXPECT_TRUE(scene.has("pressed=0 enabled=0 hovered=0"));
    scene.host.pointerDown(on);
    scene.settle();
    // The disabled button still follows hover but is never shown as pressed, and its release runs
    // no action.
    EXPECT_TRUE(scene.has("pressed=0 enabled=0 hovered=1"));
    scene.host.pointerUp(on);
    EXPECT_EQ(presses, 1);
}

// The expected count of one each shows that no click reached both targets: a click on the button
// is not also a tap on the box behind it.
TEST(Buttons, TapsAndTheInnermostTargetWins)
{
    int outer = 0, inner = 0;
    Scene scene([&] {
        return ZStack({box("outer", 100, 100).onTapGesture([&] { ++outer; }),
                       Button(box("inner", 20, 20), [&] { ++inner; })});
    });
    scene.host.click(QPointF(50, 50));
    scene.host.click(QPointF(5, 5));
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(outer, 1);
}

TEST(Buttons, ABackgroundTakesOnlyWhatItsViewLeaves)
{
    // A surface behind a button (a panel background, a field's fill) must not swallow its clicks;
    // an overlay in front still takes them first.
    int button = 0, behind = 0, inFront = 0;
    bool withOverlay = false;
    Scene scene([&] {
        View v = Button(box("button", 20, 20), [&] { ++button; })
                     .frame(100.0, 100.0)
                     .background(Rectangle().fill(Color::gray(0.9)).onTapGesture([&] { ++behind; }));
        if (withOverlay) v = v.overlay(box("front", 40, 40).onTapGesture([&] { ++inFront; }));
        return v;
    });
    // One click lands on the button and the other on the background alone; each is counted once.
    scene.host.click(QPointF(50, 50));
    scene.host.click(QPointF(5, 5));
    EXPECT_EQ(button, 1);
    EXPECT_EQ(behind, 1);
    withOverlay = true;
    scene.refresh();
    // The 40×40 overlay now covers the point where the button was clicked and takes that click
    // instead.
    scene.host.click(QPointF(50, 50));
    EXPECT_EQ(inFront, 1);
    EXPECT_EQ(button, 1);
}

// A follow-up field: state-bound focus, a binding written per keystroke, submit on Return.
struct Field {
    lq::Observable<QString>* text;
    std::vector<QString>* submitted;
    bool* loading;
    // Points at a FieldScene member so the test can reach the focus state created inside body().
    std::optional<State<bool>>* focus;
    View body(ViewContext& ctx) const
    {
        const auto isFocused = ctx.state("isFocused", false);
        *focus = isFocused;
        // The submit closure captures copies of the pointers rather than the Field.
        auto model = text;
        auto out = submitted;
        return VStack(0, HorizontalAlignment::leading(),
                      {TextField(QStringLiteral("Ask a follow-up…"), bind(*text))
                           .focused(isFocused.binding())
                           .onSubmit([model, out] { out->push_back(model->get()); })
                           .disabled(*loading)
                           .frame(200.0, std::nullopt)
                           .accessibilityIdentifier("field"),
                       TextField("Other", Binding<QString>::constant({})).frame(200.0, std::nullopt).accessibilityIdentifier("other")});
    }
};

struct FieldScene {
    lq::Observable<QString> text;
    std::vector<QString> submitted;
    std::vector<QString> written;
    bool loading = false;
    std::optional<State<bool>> focus;
    QString pasteboard;
    // The builder captures this; the members it points to are declared above it, so they are built
    // before the scene.
    Scene scene{[this] { return View(Field{&text, &submitted, &loading, &focus}); }};
    // Records every value written to text, one for each keystroke.
    lq::Subscription watch = text.observe([this](const QString& v) { written.push_back(v); });

    FieldScene()
    {
        scene.host.observe(text);
        // The host's copy and paste both go through the pasteboard member.
        scene.host.setPasteboard([this](const QString& s) { pasteboard = s; },
                                 [this]() -> std::optional<QString> { return pasteboard; });
    }
};

TEST(TextFields, TypingWritesEveryKeystrokeAndReturnSubmits)
{
    FieldScene f;
    auto& host = f.scene.host;
    EXPECT_EQ(host.accessibilityItem("field")->label, QStringLiteral("Ask a follow-up…"));
    // type() returns false while no field has focus.
    EXPECT_FALSE(host.type("x")); // not focused yet
    host.click(f.scene["field"].center());
    EXPECT_TRUE(host.isFocused("field"));
    f.scene.settle();
    EXPECT_TRUE(**f.focus);
    host.type("H");
    host.type("i");
    host.type("😀");
    EXPECT_EQ(f.written, (std::vector<QString>{"H", "Hi", "Hi😀"}));
    // The emoji is one grapheme of two UTF-16 units, and Backspace removes both.
    host.key(KeyEvent::press(Qt::Key_Backspace)); // a whole grapheme
    EXPECT_EQ(f.text.get(), "Hi");
    // Shift+Left selects the "i" before the caret.
    host.key(KeyEvent::press(Qt::Key_Left, Qt::ShiftModifier));
    host.type("o"); // replaces the selection
    EXPECT_EQ(f.text.get(), "Ho");
    EXPECT_TRUE(host.key(KeyEvent::press(Qt::Key_Return)));
    f.scene.settle();
    EXPECT_EQ(f.submitted, (std::vector<QString>{"Ho"}));
    // Escape is not handled by the field and returns false.
    EXPECT_FALSE(host.key(KeyEvent::press(Qt::Key_Escape))); // left to the window
    f.scene.settle();
    EXPECT_EQ(host.accessibilityItem("field")->value, "Ho");
}

TEST(TextFields, CopyCutAndPasteThroughTheHostsPasteboard)
{
    FieldScene f;
    auto& host = f.scene.host;
    f.text.set("one two");
    f.scene.settle();
    host.click(f.scene["field"].center());
    host.key(KeyEvent::press(Qt::Key_A, Qt::ControlModifier));
    EXPECT_EQ(host.focusedSelection(), "one two");
    host.key(KeyEvent::press(Qt::Key_C, Qt::ControlModifier));
    EXPECT_EQ(f.pasteboard, "one two");
    host.key(KeyEvent::press(Qt::Key_End));
    host.key(KeyEvent::press(Qt::Key_Left, Qt::ShiftModifier));
    host.key(KeyEvent::press(Qt::Key_Left, Qt::ShiftModifier));
    host.key(KeyEvent::press(Qt::Key_Left, Qt::ShiftModifier));
    host.key(KeyEvent::press(Qt::Key_X, Qt::ControlModifier));
    EXPECT_EQ(f.pasteboard, "two");
    EXPECT_EQ(f.text.get(), "one ");
    // The pasted newline becomes a space, as the expected text shows.
    f.pasteboard = "line\nbreak";
    host.key(KeyEvent::press(Qt::Key_V, Qt::ControlModifier));
    EXPECT_EQ(f.text.get(), "one line break"); // one line
}

TEST(TextFields, FocusFollowsItsBindingAndClicksBothWays)
{
    FieldScene f;
    auto& host = f.scene.host;
    f.focus->set(true);
    f.scene.settle();
    EXPECT_TRUE(host.isFocused("field"));
    host.click(f.scene["other"].center()); // another field takes focus and the binding follows
    f.scene.settle();
    EXPECT_TRUE(host.isFocused("other"));
    EXPECT_FALSE(**f.focus);
    f.focus->set(true);
    f.scene.settle();
    EXPECT_TRUE(host.isFocused("field"));
    f.focus->set(false);
    f.scene.settle();
    // Setting the binding to false leaves no view focused at all.
    EXPECT_FALSE(host.hasFocus());
}

TEST(TextFields, FocusLeavesWithTheField)
{
    lq::Observable<QString> text;
    bool shown = true;
    Scene scene([&] { return shown ? TextField("", bind(text)).frame(100.0, 20.0) : View(); });
    scene.host.click(QPointF(50, 10));
    EXPECT_TRUE(scene.host.hasFocus());
    shown = false;
    scene.refresh();
    EXPECT_FALSE(scene.host.hasFocus());
    EXPECT_FALSE(scene.host.type("x"));
    // The text stays empty because the keystroke had no field to go to.
    EXPECT_TRUE(text.get().isEmpty());
}

TEST(TextFields, DisabledFieldsKeepTheirTextAndIgnoreKeysAndClicks)
{
    FieldScene f;
    auto& host = f.scene.host;
    f.text.set("kept");
    host.click(f.scene["field"].center());
    // The field is disabled after it has already taken focus.
    f.loading = true;
    f.scene.refresh();
    EXPECT_FALSE(host.type("x"));
    EXPECT_FALSE(host.key(KeyEvent::press(Qt::Key_Return)));
    f.scene.settle();
    EXPECT_EQ(f.text.get(), "kept");
    EXPECT_TRUE(f.submitted.empty());
    EXPECT_FALSE(host.accessibilityItem("field")->enabled);
    // Focus moves to the other field, and clicking the disabled field does not take it back.
    host.click(f.scene["other"].center());
    host.click(f.scene["field"].center());
    EXPECT_FALSE(host.isFocused("field"));
}

TEST(SelectableText, PointerSelectsAndCopyTakesTheSelection)
{
    QString pasteboard;
    Scene scene([] {
        return VStack(0, HorizontalAlignment::leading(),
                      {Text("Hello selectable world").textSelection(true).accessibilityIdentifier("text"),
                       Text("Another").textSelection(true).accessibilityIdentifier("another"),
                       Text("Plain").accessibilityIdentifier("plain")});
    });
    // Only the writer is given; this test never pastes.
    scene.host.setPasteboard([&](const QString& s) { pasteboard = s; }, {});
    const QRectF text = scene["text"];
    scene.host.pointerDown(QPointF(text.left() + 1, text.center().y()));
    scene.host.pointerMove(QPointF(text.right() - 1, text.center().y()));
    scene.host.pointerUp(QPointF(text.right() - 1, text.center().y()));
    EXPECT_EQ(scene.host.focusedSelection(), "Hello selectable world");
    EXPECT_TRUE(scene.host.key(KeyEvent::press(Qt::Key_C, Qt::ControlModifier)));
    EXPECT_EQ(pasteboard, "Hello selectable world");
    // A click on plain text leaves the selection; selecting another text moves it there.
    scene.host.click(scene["plain"].center());
    EXPECT_EQ(scene.host.focusedSelection(), "Hello selectable world");
    scene.host.click(scene["another"].center());
    // The newly focused text has no selection yet.
    EXPECT_FALSE(scene.host.focusedSelection());
    // Control+A selects the whole of the focused text.
    scene.host.key(KeyEvent::press(Qt::Key_A, Qt::ControlModifier));
    EXPECT_EQ(scene.host.focusedSelection(), "Another");
}

TEST(Semantics, TooltipsLabelsAndHiddenViewsInTheTree)
{
    Scene scene([] {
        return VStack({Button("Paste", [] {}).help("Paste into the previous app").accessibilityIdentifier("paste"),
                       Button(box("icon", 24, 24), [] {}).help("Dismiss (Esc)").accessibilityLabel("Dismiss (Esc)"),
                       box("rim", 30, 30).accessibilityHidden(),
                       HStack({Text("esc"), Text("to stop")})
                           .accessibilityElementIgnoringChildren()
                           .accessibilityLabel("Recording, 1:15 elapsed")});
    });
    const auto items = scene.host.accessibilityItems();
    // Three items: the hidden rim is left out, and the stack that ignores its children is one
    // element with its own label.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].role, "button");
    EXPECT_EQ(items[0].label, "Paste");
    EXPECT_EQ(items[0].tooltip, "Paste into the previous app");
    EXPECT_EQ(items[1].label, "Dismiss (Esc)");
    EXPECT_EQ(items[1].tooltip, "Dismiss (Esc)");
    EXPECT_EQ(items[2].label, "Recording, 1:15 elapsed");
    EXPECT_EQ(scene.host.tooltipAt(items[1].frame.center()), "Dismiss (Esc)");
    // Hidden from assistive technology, still laid out.
    EXPECT_TRUE(scene.has("rim"));
}

} // namespace
