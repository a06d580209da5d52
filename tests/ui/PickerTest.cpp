// Pickers: the pop-up menu (open, choose, close, what the button shows) and the radio group
// (one selected, the tint, the hidden label).

#include "ui/Picker.h"

#include "base/Observable.h"
#include "ui/ViewHost.h"
#include "ui/Views.h"

#include <gtest/gtest.h>

namespace lq::ui {
namespace {

std::vector<PickerOption> fruit()
{
    return {{"a", "Apple", std::nullopt}, {"b", "Banana", std::nullopt}, {"c", "Cherry", std::nullopt}};
}

class PickerTest : public ::testing::Test {
protected:
    // Each call replaces any earlier host. The view reads chosen through bind, and observing
    // chosen makes the host re-evaluate when a choice sets it.
    void make(PickerStyle style, bool labelHidden = false)
    {
        host = std::make_unique<ViewHost>([this, style, labelHidden] {
            return View(Picker{"Fruit", fruit(), bind(chosen), style, labelHidden, "fruit"}).frame(320, std::nullopt);
        });
        host->observe(chosen);
        host->update();
    }
    // Calling update after the click lets the following accessibility and frame queries see the
    // new state.
    void click(const char* id)
    {
        host->click(host->centerOf(id));
        host->update();
    }
    std::optional<AccessibilityItem> item(const char* id) const { return host->accessibilityItem(id); }

    // Starts at tag "b", so the closed button first shows "Banana".
    Observable<QString> chosen{QStringLiteral("b")};
    std::unique_ptr<ViewHost> host;
};

TEST_F(PickerTest, MenuOpensOnClickAndChoosingSetsTheTagAndCloses)
{
    make(PickerStyle::menu);
    EXPECT_EQ(item("fruit")->value, "Banana");
    EXPECT_FALSE(item("fruit.a").has_value());
    // Recorded so the test can confirm that once the menu closes, the host returns to its closed
    // size.
    const QSizeF closed = host->size();

    click("fruit");
    ASSERT_TRUE(item("fruit.a").has_value());
    EXPECT_EQ(item("fruit.c")->label, "Cherry");
    click("fruit.c");
    EXPECT_EQ(chosen(), "c");
    EXPECT_FALSE(item("fruit.a").has_value());
    EXPECT_EQ(item("fruit")->value, "Cherry");
    EXPECT_EQ(host->size(), closed);

    click("fruit");
    click("fruit"); // a second click closes it without a choice
    EXPECT_FALSE(item("fruit.a").has_value());
    EXPECT_EQ(chosen(), "c");
}

TEST_F(PickerTest, RadioGroupSelectsOneAndCanHideItsLabel)
{
    make(PickerStyle::radioGroup, true);
    EXPECT_EQ(item("fruit.b")->value, "selected");
    // Unselected radio items report an empty value, not a distinct string.
    EXPECT_EQ(item("fruit.a")->value, "");
    click("fruit.a");
    EXPECT_EQ(chosen(), "a");
    EXPECT_EQ(item("fruit.a")->value, "selected");
    EXPECT_EQ(item("fruit.b")->value, "");
    EXPECT_EQ(host->frameOf("fruit.a")->left(), 0) << "no label before the buttons";
    EXPECT_LT(host->frameOf("fruit.a")->bottom(), host->frameOf("fruit.b")->top());

    // Rebuilding with the label shown pushes the buttons right of it.
    make(PickerStyle::radioGroup, false);
    EXPECT_GT(host->frameOf("fruit.a")->left(), 20) << "the label leads";
}

} // namespace
} // namespace lq::ui
