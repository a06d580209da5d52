// Links in an answer are styled text, not controls: a click on a link's words opens nothing and
// leaves the card as it was, whatever the address.

#include "CardScene.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using lq::testing::CardScene;

TEST(AnswerLinks, AClickOnALinksTextOpensNothingAndLeavesTheCardAsItWas)
{
    const struct {
        const char* name;
        QString answer;
    } cases[] = {
        {"the lede is a link", QStringLiteral("[Tide tables for every harbour](https://tides.example/tables)")},
        {"a link in a list item", QStringLiteral("Sources:\n\n- [Tide tables for every harbour](https://tides.example/tables)\n"
                                                  "- [Moon phases](https://tides.example/moon)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CardScene s;
        s.model.state = ExplanationState::content(c.answer);
        s.show();
        const QImage before = s.host->render();
        const QRectF answer = s.frame("answerText");
        // The first words of the answer's last line are a link's text in both answers.
        const QPointF onLink(answer.left() + 30, answer.bottom() - 8);

        s.host->click(onLink);
        s.settle();

        EXPECT_TRUE(s.desktop.workspace().openedURLs().isEmpty());
        EXPECT_EQ(s.model.state.get(), ExplanationState::content(c.answer));
        EXPECT_EQ(s.dismissals + s.pinToggles + s.retries, 0);
        EXPECT_TRUE(s.pasted.empty() && s.asked.empty());
        EXPECT_EQ(s.host->render(), before);
    }
}

} // namespace
} // namespace lq
