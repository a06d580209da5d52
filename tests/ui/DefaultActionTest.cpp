// The window's default button: Return the focused view leaves presses it; modified Returns, a
// field that submits and a disabled button do not.

#include "ui/Button.h"
#include "ui/DefaultAction.h"
#include "ui/TextField.h"
#include "ui/ViewHost.h"
#include "ui/Views.h"

#include <gtest/gtest.h>

namespace lq::ui {
namespace {

// One scene holds a field that submits, an unrelated button and a default button whose disabled
// flag the test switches.
TEST(DefaultAction, ReturnPressesTheDefaultButtonUnlessTheFocusedFieldTakesIt)
{
    int continues = 0, others = 0, submits = 0;
    bool disabled = false;
    Observable<QString> text;
    ViewHost host([&] {
        return View(VStack({TextField(QStringLiteral("Name"), bind(text))
                                .onSubmit([&] { ++submits; })
                                .frame(200.0, std::nullopt)
                                .accessibilityIdentifier("field"),
                            Button(QStringLiteral("Other"), [&] { ++others; }),
                            defaultAction(Button(QStringLiteral("Continue"), [&] { ++continues; })).disabled(disabled)}));
    });
    host.setProposal(ProposedSize(QSizeF(300, 200)));

    EXPECT_TRUE(host.key(KeyEvent::press(Qt::Key_Return)));
    // Keypad Enter arrives as Key_Enter with the keypad modifier and presses the default button
    // just as Return does.
    EXPECT_TRUE(host.key(KeyEvent::press(Qt::Key_Enter, Qt::KeypadModifier)));
    EXPECT_EQ(continues, 2);
    // key() returns false when nothing handles the key: neither Control+Return nor Space presses
    // the button.
    EXPECT_FALSE(host.key(KeyEvent::press(Qt::Key_Return, Qt::ControlModifier)));
    EXPECT_FALSE(host.key(KeyEvent::press(Qt::Key_Space)));
    EXPECT_EQ(continues, 2);

    disabled = true;
    // invalidate() rebuilds the view, so it reads the new flag that the builder captures by
    // reference.
    host.invalidate();
    EXPECT_FALSE(host.key(KeyEvent::press(Qt::Key_Return)));
    EXPECT_EQ(continues, 2) << "a disabled default button does not react";
    disabled = false;
    host.invalidate();

    // Clicking the field focuses it, and from then on Return goes to the field's onSubmit.
    host.click(host.centerOf("field"));
    EXPECT_TRUE(host.key(KeyEvent::press(Qt::Key_Return)));
    EXPECT_EQ(submits, 1);
    EXPECT_EQ(continues, 2) << "the focused field used Return";
    EXPECT_EQ(others, 0);
}

} // namespace
} // namespace lq::ui
