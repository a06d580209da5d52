// The hover capsule over a hosted card: fading with the pointer, copying (and not copying), the
// check mark's time, the pin's look and the buttons' order and texts.

#include "CardScene.h"

#include "design/DSColor.h"
#include "design/DSMotion.h"
#include "panel/HoverControls.h"

#include <gtest/gtest.h>

using namespace lq;
using lq::testing::CardScene;

// Tests the hover capsule on a hosted card through CardScene: hovering, clicking, moving virtual
// time and reading accessibility items. The capsule fades with the pointer, using DSMotion::hover
// or no animation when motion is reduced. Its copy button writes the answer and any follow-up only
// in the content state. A check mark then shows for about 1.5 s and takes about 1 s to draw off. A
// second click does not restart that time. The pin button's symbol, tint, tooltip and label follow
// isPinned. Its click only reports to the callback and never writes the model.
TEST(HoverControls, FadeInAndOutWithThePointerOverTheCard)
{
    for (bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion);
        CardScene s(reduceMotion);
        s.model.state = ExplanationState::content(QStringLiteral("An answer."));
        s.show();
        s.advance(1);
        const QRectF card = s.frame("card");
        s.host->clearAnimationLog();
        s.host->hover(card.center());
        s.settle();
        const std::optional<ui::Animation> curve = reduceMotion ? std::nullopt : std::optional(DSMotion::hover);
        auto fades = s.changesOf("hoverControls", "opacity");
        ASSERT_EQ(fades.size(), 1u);
        EXPECT_EQ(fades[0].to, 1);
        EXPECT_EQ(fades[0].animation, curve);
        // The point 20 to the left of the card is inside the host's transparent margin. Moving
        // there counts as leaving the card, so the capsule fades out.
        s.host->hover(QPointF(card.left() - 20, card.center().y())); // into the transparent margin
        s.settle();
        fades = s.changesOf("hoverControls", "opacity");
        ASSERT_EQ(fades.size(), 2u);
        EXPECT_EQ(fades[1].to, 0);
        EXPECT_EQ(fades[1].animation, curve);
    }
}

TEST(HoverControls, CopyShowsTheCheckMarkOnlyWhenTextWasCopied)
{
    struct Case {
        ExplanationState state;
        bool copies;
    } cases[] = {
        {ExplanationState::content(QStringLiteral("The **answer**.")), true},
        {ExplanationState::loading(), false},
        {ExplanationState::error(QStringLiteral("Failed.")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ExplanationView::stateCaseIndex(c.state));
        CardScene s;
        s.model.state = c.state;
        // The follow-up is set in every row. Loading and error rows show that it alone does not
        // enable copying.
        s.model.followupResponse = QStringLiteral("More."); // stored, but copied only with content
        // The pasteboard is seeded with the user's own text, so a copy that must not happen can be
        // seen to leave it alone.
        s.desktop.pasteboard().clearContents();
        s.desktop.pasteboard().setString(QStringLiteral("the user's own"));
        s.show();
        s.advance(2);
        s.host->hover(s.frame("card").center());
        s.advance(0.2); // the capsule has faded in
        s.host->click(s.host->centerOf(QStringLiteral("copyControl")));
        s.settle();
        EXPECT_EQ(s.desktop.pasteboard().string(),
                  c.copies ? QStringLiteral("The **answer**.\n\nMore.") : QStringLiteral("the user's own"));
        EXPECT_EQ(s.has("checkmark"), c.copies);
        // Timing from the click: at 0.5 s the copy icon is still replaced. At 1.49 s the check
        // mark is still there. At 1.51 s its time is over, and one more second lets the draw-off
        // finish.
        s.advance(0.5);
        EXPECT_EQ(s.has("doc.on.doc"), !c.copies);
        if (!c.copies) continue;
        s.advance(0.99);
        EXPECT_TRUE(s.has("checkmark"));
        s.advance(0.02);
        s.advance(1); // the draw-off runs
        EXPECT_FALSE(s.has("checkmark"));
        EXPECT_TRUE(s.has("doc.on.doc"));
    }
}

TEST(HoverControls, SecondCopyDoesNotExtendTheCheckMark)
{
    CardScene s;
    s.model.state = ExplanationState::content(QStringLiteral("Answer"));
    s.show();
    s.advance(2);
    s.host->hover(s.frame("card").center());
    s.advance(0.2);
    const QPointF copy = s.host->centerOf(QStringLiteral("copyControl"));
    s.host->click(copy);
    // The second click comes 1.0 s after the first. The check mark must still end on the first
    // click's timer, at 1.5 s.
    s.advance(1.0);
    s.host->click(copy);
    s.settle();
    s.advance(0.49);
    EXPECT_TRUE(s.has("checkmark"));
    s.advance(0.02); // 1.5 s after the first click
    s.advance(1);
    EXPECT_FALSE(s.has("checkmark"));
}

TEST(HoverControls, PinFollowsTheModelAndButtonsKeepTheirOrder)
{
    CardScene s;
    s.model.state = ExplanationState::content(QStringLiteral("Answer"));
    s.show();
    struct Case {
        bool pinned;
        const char* symbol;
        const char* tooltip;
        bool tinted;
    } cases[] = {{true, "pin.fill", "Unpin", true}, {false, "pin", "Pin position", false}};
    for (const Case& c : cases) {
        s.model.isPinned = c.pinned;
        s.settle();
        const auto pin = s.host->accessibilityItem(QStringLiteral("pinControl"));
        ASSERT_TRUE(pin);
        // Tooltip and accessibility label carry the same text for the pin.
        EXPECT_EQ(pin->tooltip, QString::fromUtf8(c.tooltip));
        EXPECT_EQ(pin->label, QString::fromUtf8(c.tooltip));
        EXPECT_TRUE(s.has(c.symbol));
        const HoverControls::PinLook look = HoverControls::pinLook(c.pinned);
        EXPECT_EQ(look.symbol, QString::fromUtf8(c.symbol));
        EXPECT_EQ(look.tint.has_value(), c.tinted);
        if (c.tinted) { EXPECT_EQ(*look.tint, DSColor::accent.resolve()); }

        QStringList order;
        // Only identifiers ending in "Control" are capsule buttons. Their order in the
        // accessibility list must be copy, pin, dismiss.
        for (const auto& item : s.host->accessibilityItems())
            if (item.identifier.endsWith(QStringLiteral("Control"))) order << item.identifier + u'=' + item.tooltip;
        EXPECT_EQ(order, (QStringList{QStringLiteral("copyControl=Copy answer"),
                                      QStringLiteral("pinControl=") + QString::fromUtf8(c.tooltip),
                                      QStringLiteral("dismissControl=Dismiss (Esc)")}));
    }
    s.advance(2);
    s.host->hover(s.frame("card").center());
    s.advance(0.2);
    // A pin click and a dismiss click each count once on the scene's callbacks.
    s.host->click(s.host->centerOf(QStringLiteral("pinControl")));
    s.host->click(s.host->centerOf(QStringLiteral("dismissControl")));
    EXPECT_EQ(s.pinToggles, 1);
    EXPECT_EQ(s.dismissals, 1);
    EXPECT_FALSE(s.model.isPinned()) << "the capsule never changes the pin itself";
}
