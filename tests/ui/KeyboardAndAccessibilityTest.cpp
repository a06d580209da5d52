// What assistive technology and the keyboard reach in a view tree: Tab and Shift+Tab walk the
// controls in reading order round the window, Space and Return press the button the keyboard is
// on (drawn with a ring), a press through an item's control does what a click does wherever the
// pointer is, and the items with texts read as a screen reader reads them.

#include "base/Observable.h"
#include "ui/AccessibilityValue.h"
#include "ui/Button.h"
#include "ui/TextField.h"
#include "ui/Toggle.h"
#include "ui/ViewHost.h"
#include "ui/Views.h"

#include <gtest/gtest.h>

namespace lq::ui {
namespace {

struct Controls {
    Observable<bool> sound{false};
    Observable<QString> name{QString()};
    QStringList pressed;
    bool saveEnabled = true;
    ViewHost host{[this] {
        return View(VStack(8, HorizontalAlignment::leading(),
                           {Text("Preferences"),
                            View(Toggle{"Play sounds", bind(sound)}).accessibilityIdentifier("sound"),
                            View(TextField("Your name", bind(name))).accessibilityIdentifier("name"),
                            Button("Hidden", [this] { pressed << "hidden"; }).accessibilityHidden(true),
                            Button("Save", [this] { pressed << "save"; }).disabled(!saveEnabled).accessibilityIdentifier("save"),
                            Button("Cancel", [this] { pressed << "cancel"; }).opacity(0).accessibilityIdentifier("cancel")}))
            .frame(300, 200);
    }};

    Controls()
    {
        host.observe(sound);
        host.observe(name);
        host.update();
    }

    /// The label of the item whose control has the keyboard, or of the text field's placeholder.
    QString focused() const
    {
        for (const AccessibilityItem& item : host.accessibilityItems(AccessibilityScope::withTexts))
            if (item.focused) return item.label;
        return QStringLiteral("<none>");
    }
    QStringList walk(int steps, bool forward)
    {
        QStringList order;
        for (int i = 0; i < steps; ++i) {
            host.key(KeyEvent::press(forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier));
            host.update();
            order << focused();
        }
        return order;
    }
};

TEST(KeyboardAccessTest, TabWalksTheEnabledShownControlsInReadingOrderRoundTheWindow)
{
    Controls c;
    // The transparent button takes no clicks but is a control: the keyboard reaches it.
    EXPECT_EQ(c.walk(5, true), (QStringList{"Play sounds", "Your name", "Save", "Cancel", "Play sounds"}));
    EXPECT_EQ(c.walk(3, false), (QStringList{"Cancel", "Save", "Your name"}));
    // Typing goes to the field the keyboard reached; Tab leaves it for the next control.
    c.host.type("Ada");
    EXPECT_EQ(c.name(), "Ada");
    c.saveEnabled = false;
    c.host.invalidate();
    EXPECT_EQ(c.walk(1, true), QStringList{"Cancel"});
}

TEST(KeyboardAccessTest, SpaceAndReturnPressTheButtonTheKeyboardIsOnAndItShowsARing)
{
    Controls c;
    // Just above the switch's top edge, where the ring is drawn.
    const QRectF frame = *c.host.frameOf("sound");
    const QPoint above(int(frame.center().x()), int(frame.top()) - 2);
    const auto ringShows = [&] { return c.host.render(Qt::white).pixelColor(above) != QColor(Qt::white); };
    EXPECT_FALSE(ringShows());
    c.walk(1, true); // the switch
    EXPECT_TRUE(ringShows());
    EXPECT_TRUE(c.host.key(KeyEvent::press(Qt::Key_Space)));
    c.host.update();
    EXPECT_TRUE(c.sound());
    EXPECT_TRUE(c.host.key(KeyEvent::press(Qt::Key_Return)));
    c.host.update();
    EXPECT_FALSE(c.sound());

    // A click takes over from the keyboard: the ring goes and Space presses nothing.
    c.host.click(c.host.centerOf("sound"));
    c.host.update();
    EXPECT_TRUE(c.sound());
    EXPECT_FALSE(ringShows());
    EXPECT_EQ(c.focused(), "<none>");
    EXPECT_FALSE(c.host.key(KeyEvent::press(Qt::Key_Space)));
}

TEST(KeyboardAccessTest, APressThroughAnItemIsAClickOnItsControlWhereverThePointerIs)
{
    Controls c;
    const auto itemOf = [&](const QString& id) { return c.host.accessibilityItem(id).value_or(AccessibilityItem{}); };
    // Transparent to the pointer, yet pressed as a click on it would press it.
    EXPECT_TRUE(c.host.pressControl(itemOf("cancel").control));
    EXPECT_TRUE(c.host.pressControl(itemOf("sound").control));
    c.host.update();
    EXPECT_EQ(c.pressed, QStringList{"cancel"});
    EXPECT_TRUE(c.sound());
    // A disabled control takes nothing; a field pressed takes the keyboard.
    c.saveEnabled = false;
    c.host.invalidate();
    EXPECT_FALSE(c.host.pressControl(itemOf("save").control));
    EXPECT_TRUE(c.host.pressControl(itemOf("name").control));
    c.host.type("Grace");
    EXPECT_EQ(c.name(), "Grace");
    EXPECT_EQ(c.pressed, QStringList{"cancel"});
}

TEST(AccessibilityItemsTest, WithTextsEveryShownTextIsAnItemAndARoleReadsAsOne)
{
    ViewHost host([] {
        return View(VStack(8, HorizontalAlignment::leading(),
                           {Text("Intro"),
                            accessibilityValue(Text("HEADING"), "heading", QString()),
                            accessibilityValue(HStack(4, VerticalAlignment::center(), {Text("1."), Text("First")}), "listItem", QString())
                                .accessibilityIdentifier("row"),
                            View(Toggle{"Play sounds", Binding<bool>::constant(true)}).accessibilityIdentifier("sound"),
                            Button("Save", [] {})}));
    });
    host.update();
    QStringList read;
    for (const AccessibilityItem& item : host.accessibilityItems(AccessibilityScope::withTexts))
        read << item.role + ":" + (item.label.isEmpty() ? item.text : item.label) + (item.value.isEmpty() ? "" : "=" + item.value);
    // The switch is one item with its button; the list item's texts are its own.
    EXPECT_EQ(read, (QStringList{"staticText:Intro", "heading:HEADING", "listItem:1.\nFirst", "switch:Play sounds=on", "button:Save"}));
}

} // namespace
} // namespace lq::ui
